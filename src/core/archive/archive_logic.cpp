/*
 * Names and stores a patient's archived pictures, adds and removes patient rows, and works out the
 * gallery, viewer and comparison layouts. A picture's file name carries the patient's id, which
 * ties the copying to the recovery: archive_copy() writes a file under such a name, and
 * recover_orphans() finds the files that have such a name but no image row. Adding and deleting a
 * patient both tell PatientIndex, so that its shared index is read again. The layout functions are
 * plain arithmetic on their arguments and share no state.
 */
#include "core/archive/archive_logic.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/archive/patient_search.h"
#include "core/pictures/picture_rules.h"
#include "core/store/clock.h"
#include "core/store/files.h"
#include "core/store/paths.h"

namespace archive {

const QStringList IMAGE_EXTENSIONS = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                      QStringLiteral(".bmp"), QStringLiteral(".gif"),  QStringLiteral(".tiff")};

// delete_patient() builds the same DELETE for each name here, so a table can be listed only if it
// has a patient_id column.
const QStringList PATIENT_TABLES = {
    QStringLiteral("report_images"),     QStringLiteral("treatments"),  QStringLiteral("detections"),
    QStringLiteral("efficacy"),          QStringLiteral("medications"), QStringLiteral("adherence"),
    QStringLiteral("adverse_reactions"), QStringLiteral("images"),      QStringLiteral("etiology_screening"),
    QStringLiteral("diagnosis"),         QStringLiteral("followups"),   QStringLiteral("patient_messages"),
    QStringLiteral("patient_tags"),      QStringLiteral("cards"),       QStringLiteral("record_amendments")};

QString archive_file_name(qint64 patient_id, const QString& stamp, const QString& ext, int n) {
  QString name = QStringLiteral("p%1_%2").arg(patient_id).arg(stamp);
  // Any n below 2 gives the plain name: patient 7 with stamp S gets p7_S.jpg for n = 1 and
  // p7_S_2.jpg for n = 2.
  if (n >= 2) name += QStringLiteral("_%1").arg(n);
  return name + ext;
}

QString free_archive_path(const QString& dir, qint64 patient_id, const QString& stamp, const QString& ext) {
  for (int n = 1;; ++n) {
    const QString path = QDir(dir).filePath(archive_file_name(patient_id, stamp, ext, n));
    // Nothing reserves the path found here. archive_copy() therefore opens it with NewOnly, which
    // fails if the file has appeared in the meantime.
    if (!QFileInfo::exists(path)) return path;
  }
}

bool is_archive_name_of(const QString& file_name, qint64 patient_id) {
  // The underscore ends the id: without it, patient 1 would also claim the files of patient 12.
  // The prefix is matched with its case, the extension without.
  if (!file_name.startsWith(QStringLiteral("p%1_").arg(patient_id))) return false;
  const QString lower = file_name.toLower();
  return std::any_of(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(),
                     [&](const QString& ext) { return lower.endsWith(ext); });
}

QStringList orphan_paths(const QStringList& names, QSet<QString> registered, const QString& dir, qint64 patient_id) {
  QStringList out;
  for (const QString& name : names) {
    if (!is_archive_name_of(name, patient_id)) continue;
    const QString path = QDir(dir).filePath(name);
    // Paths are compared as exact text, so `registered` has to hold them in the form
    // QDir::filePath() gives for `dir`.
    if (registered.contains(path)) continue;
    out << path;
    // `registered` is this function's own copy. Adding the path to it drops a name that comes
    // twice without touching the caller's set.
    registered.insert(path);
  }
  return out;
}

int recover_orphans(std::optional<qint64> patient_id) {
  if (!patient_id) return 0;
  QSet<QString> registered;
  QStringList names;
  // The closing slash keeps a sibling folder whose name merely begins the same from passing as
  // this one.
  const QString folder = store::image_dir() + QLatin1Char('/');
  try {
    for (const auto& r :
         store::query(QStringLiteral("SELECT image_path FROM images WHERE patient_id=?"), {*patient_id})) {
      const QString stored = r.text(QStringLiteral("image_path"));
      registered.insert(stored);
      // A row of a moved or restored folder registers the file it is read
      // from. A row naming a file of the folder itself needs no resolving,
      // which spares a patient with many pictures a path lookup per row.
      if (!stored.startsWith(folder) || stored.indexOf(QLatin1Char('/'), folder.size()) >= 0)
        registered.insert(store::image_file(stored, *patient_id));
    }
    const QDir dir(store::image_dir());
    if (!dir.exists()) return 0;
    // Sorting by name fixes the order in which the recovered rows are inserted, and so the order
    // of their ids.
    names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  } catch (const std::exception&) {
    return 0;
  }
  const QStringList paths = orphan_paths(names, registered, store::image_dir(), *patient_id);
  // These inserts stand outside the try, so a database error here reaches the caller, unlike one
  // while reading. Once its row is stored, a file counts as registered on the next run and is not
  // added twice.
  for (const QString& path : paths)
    store::execute(
        QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                       "VALUES (?,?,?,?,?)"),
        {*patient_id, store::today(), QStringLiteral("影像(自动恢复)"), path, QStringLiteral("恢复未登记的归档文件")});
  return static_cast<int>(paths.size());
}

ArchivedPicture archive_picture(const QString& source, qint64 patient_id, const store::ThumbnailMaker& thumbnail) {
  if (!store::pictures_in_database()) return {archive_copy(source, patient_id), {}};
  // With the pictures in the database no file is written, so the name is not looked up in the
  // folder and takes no number.
  return {archive_file_name(patient_id, store::compact_stamp(), store::file_extension(source), 1),
          store::read_upload(source, thumbnail)};
}

QString archive_copy(const QString& source, qint64 patient_id) {
  const QString dir = store::image_dir();
  if (!store::make_private_dir(dir)) throw std::runtime_error(QStringLiteral("无法创建目录 %1").arg(dir).toStdString());
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("%1: %2").arg(source, in.errorString()).toStdString());
  const QByteArray bytes = in.readAll();
  in.close();
  const QString target = free_archive_path(dir, patient_id, store::compact_stamp(), store::file_extension(source));
  QFile out(target);
  // NewOnly makes the open fail rather than overwrite another picture, and the permissions let
  // only the owner read and write the copy.
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw std::runtime_error(QStringLiteral("%1: %2").arg(target, out.errorString()).toStdString());
  // The order matters: write() may leave bytes in QFile's buffer, flush() hands them to the
  // system, and fsync() waits until they are on the disk. The first step that fails stops the
  // chain.
  if (out.write(bytes) != bytes.size() || !out.flush() || ::fsync(out.handle()) != 0) {
    // A failed fsync() is unknown to QFile, so its reason comes from errno. It is read before
    // close() and remove(), which may change errno.
    const QString why =
        out.error() != QFileDevice::NoError ? out.errorString() : QString::fromLocal8Bit(std::strerror(errno));
    out.close();
    // A partial file left here would have a valid archive name, and recover_orphans() would
    // register it as a picture.
    out.remove();
    throw std::runtime_error(QStringLiteral("%1: %2").arg(target, why).toStdString());
  }
  out.close();
  store::sync_to_disk(dir);  // the new name is on the disk before the row names it
  return target;
}

namespace {

// The first case number from the second `t` on that no patient has.
QString free_patient_no_from(QDateTime t) {
  // Each taken number moves the time on by one second, carrying into minutes, hours and days:
  // after a number ending in 235959 comes the next day's 000000.
  for (;;) {
    const QString no = QStringLiteral("M") + t.toString(QStringLiteral("yyyyMMddHHmmss"));
    if (store::query(QStringLiteral("SELECT 1 FROM patients WHERE patient_no=?"), {no}).empty()) return no;
    t = t.addSecs(1);
  }
}

// The free number after `taken`: from the second after the one it names,
// or from now when it names none.
QString free_patient_no_after(const QString& taken) {
  // mid(1) drops the leading letter; the rest must parse as a full date and time, or `t` is
  // invalid and the current time is used.
  const QDateTime t = QDateTime::fromString(taken.mid(1), QStringLiteral("yyyyMMddHHmmss"));
  return free_patient_no_from(taken.startsWith(QLatin1Char('M')) && t.isValid() ? t.addSecs(1) : store::current_time());
}

}  // namespace

QString free_patient_no() { return free_patient_no_from(store::current_time()); }

qint64 insert_patient(BaseData d, std::optional<qint64> created_by, CaseNumber number) {
  if (d.patient_no.isEmpty()) {
    d.patient_no = free_patient_no();
    number = CaseNumber::proposed;
  }
  // Told before the insert: the index is reread from a zero timer, which fires only after control
  // is back in the event loop. If the insert fails, the cost is one needless reread.
  PatientIndex::patients_changed();
  const QString columns = QStringLiteral(
      "INSERT INTO patients (patient_no, name, gender, birth_date, phone, id_card, "
      "allergy_history, family_history, habits, created_by, created_at, status) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  // A lambda, because `d` is captured by reference: each call picks up the number the loop below
  // has just changed, and a new creation time.
  const auto params = [&] {
    return store::Params{d.patient_no,      d.name,
                         d.gender,          d.birth_date,
                         d.phone,           d.id_card,
                         d.allergy_history, d.family_history,
                         d.habits,          created_by ? QVariant(*created_by) : QVariant(),
                         store::now(),      QStringLiteral("active")};
  };
  if (number == CaseNumber::exact) return store::execute(columns, params());
  // The check for a free number and the insert are two statements, so two
  // desks registering in the same second can both find one free: the second
  // insert then adds nothing, and takes the next free number after it.
  for (;;) {
    // Only a clash on patient_no is passed over, and it shows as an empty result because RETURNING
    // yields no row. Any other refusal still throws.
    const store::Records added =
        store::query(columns + QStringLiteral(" ON CONFLICT (patient_no) DO NOTHING RETURNING id"), params());
    if (!added.empty()) return added.front().integer(QStringLiteral("id")).value_or(0);
    // Counting on from the refused number keeps close to what the form showed: a number ending in
    // 10 becomes 11 if that is free. One not in the M form, such as A-17, gives way to a number
    // for now.
    d.patient_no = free_patient_no_after(d.patient_no);
  }
}

void delete_patient(qint64 patient_id) {
  store::transaction([&](store::Connection& c) {
    // Redemptions are found through the patient's cards, so they must go while the card rows still
    // exist.
    c.execute(QStringLiteral("DELETE FROM card_verifications WHERE card_id IN "
                             "(SELECT id FROM cards WHERE patient_id=?)"),
              {patient_id});
    // Table names come from the constant list above, never from input.
    for (const QString& table : PATIENT_TABLES)
      c.execute(QStringLiteral("DELETE FROM %1 WHERE patient_id=?").arg(table), {patient_id});
    c.execute(QStringLiteral("DELETE FROM patients WHERE id=?"), {patient_id});
  });
  // Reached only when the transaction has succeeded; if it throws, the patients are unchanged and
  // the index stays valid.
  PatientIndex::patients_changed();
}

// Rounds up: with 40 per page, 40 images fill one page and 41 fill two. No images would give 0,
// which max() lifts to 1.
int page_count(int images, int per_page) { return std::max(1, (images + per_page - 1) / per_page); }

GridPos grid_pos(int index, int columns) { return {index / columns, index % columns}; }

int thumb_width(std::optional<int> gallery_width) {
  if (!gallery_width || *gallery_width <= 80) return DEFAULT_THUMB_WIDTH;
  // What a quarter of the gallery leaves beside the cell's 24 pixels; no
  // floor of its own, since a thumbnail wider than its column is cut (the
  // gallery of a 1024-pixel main window is about 370 pixels wide).
  const double column = *gallery_width / 4.0;
  // A width of 370 gives 92.5 − 24 = 68.5, so 68. The lower limit matters only for widths from 81
  // to 99, where the result would be zero or negative.
  return std::max(1, static_cast<int>(std::floor(column - 24)));
}

std::vector<int> decode_order(int count, int row_height, int top, int columns) {
  const int rows = (count + columns - 1) / columns;
  const int h = std::max(row_height, 1);
  // The upper bound is `rows`, not the last row: when scrolled past the grid the first loop adds
  // nothing and the second starts at the last row. With 10 cells, rows of 100 pixels and top 150,
  // `first` is 1 and the order is 4 to 9, then 0 to 3.
  const int first = std::clamp(top / h, 0, rows);
  std::vector<int> order;
  order.reserve(size_t(std::max(count, 0)));
  auto add_row = [&](int r) {
    for (int i = r * columns; i < std::min(count, (r + 1) * columns); ++i) order.push_back(i);
  };
  for (int r = first; r < rows; ++r) add_row(r);
  for (int r = first - 1; r >= 0; --r) add_row(r);
  return order;
}

int cells_on_screen(int count, int row_height, int top, int view_height, int columns) {
  if (count <= 0) return 0;
  const int rows = (count + columns - 1) / columns;
  const int h = std::max(row_height, 1);
  const int first = std::clamp(top / h, 0, rows);
  // Scrolled past the grid: the order begins with its last row.
  if (first == rows) return count - (rows - 1) * columns;
  // Row `end` is counted while its upper edge lies above the screen's bottom. With 10 cells in
  // fours, rows of 100, top 150 and height 200, row 2 starts at 50 and is counted, giving 10 − 4 =
  // 6 cells.
  int end = first + 1;
  while (end < rows && end * h - top < view_height) ++end;
  return std::min(count, end * columns) - first * columns;
}

QSize viewer_box(std::optional<QSize> main_window) {
  if (!main_window || main_window->width() <= 0 || main_window->height() <= 0) return {900, 700};
  // The minimums can exceed the main window itself: 800 × 600 gives 640 × 510, raised to 720 ×
  // 540.
  return {std::max(720, static_cast<int>(0.8 * main_window->width())),
          std::max(540, static_cast<int>(0.85 * main_window->height()))};
}

ViewerGeometry viewer_geometry(QSize image, std::optional<QSize> main_window) {
  const QSize box = viewer_box(main_window);
  ViewerGeometry g{box.width(), box.height(), 1.0, image, {}};
  // An empty image keeps scale 1.0, which avoids dividing by zero. The 1.0 in the minimum keeps
  // small pictures from being enlarged.
  if (image.width() > 0 && image.height() > 0)
    g.scale = std::min({double(g.max_width) / image.width(), double(g.max_height) / image.height(), 1.0});
  g.shown = pictures::fit_within(image, box);
  // The window adds 20 pixels across and 60 down but never exceeds the box: a picture shown at 400
  // × 300 gets 420 × 360.
  g.window = {std::min(g.shown.width() + 20, g.max_width), std::min(g.shown.height() + 60, g.max_height)};
  return g;
}

std::vector<GridPos> compare_positions(int n) {
  // Three images get the four-cell layout too, so the list can be longer than n.
  if (n > 2) return {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  return {{0, 0}, {0, 1}};
}

// The first grid row below the cells of compare_positions(), and so tied to its number of rows.
int compare_count_row(int n) { return n > 2 ? 2 : 1; }

QSize compare_window_size(int n) { return n > 2 ? QSize(720, 660) : QSize(700, 360); }

QSize compare_box(int n, QSize room, int caption, int footer) {
  // The window's margin is 10 pixels, a cell's 6, a sunken picture's frame 1,
  // and 4 pixels stand between a picture and its caption.
  constexpr int columns = 2, window_margin = 2 * 10, cell = 2 * 6 + 2 * 1;
  const int rows = n > 2 ? 2 : 1;
  // For two images in 700 × 360 with caption 20 and footer 30, w is (700 − 20 − 28) / 2 = 326 and
  // h is 360 − 20 − 30 − 38 = 272.
  const int w = (room.width() - window_margin - columns * cell) / columns;
  const int h = (room.height() - window_margin - footer - rows * (cell + 4 + caption)) / rows;
  return QSize(w, h).expandedTo(MIN_COMPARE_BOX);
}

std::optional<QString> compare_refusal(int n) {
  if (n == 0) return QStringLiteral("请先单击选择 2~4 张往期图像（Ctrl/Shift 多选）");
  if (n == 1) return QStringLiteral("对比至少需要 2 张图像，请多选几张（最多 4 张）");
  if (n > 4) return QStringLiteral("最多支持 4 张并列对比，请取消多余选择（当前已选 %1 张）").arg(n);
  return std::nullopt;
}

store::Records sort_by_visit_date(store::Records rows) {
  // The sort must be stable to keep rows of one date in their given order. Text order matches time
  // order only for dates written year first with padded digits.
  std::stable_sort(rows.begin(), rows.end(), [](const store::Record& a, const store::Record& b) {
    return a.text(QStringLiteral("visit_date")) < b.text(QStringLiteral("visit_date"));
  });
  return rows;
}

QSet<QString> pick(QSet<QString> selection, const QString& id, bool toggle) {
  // A plain click ignores the old selection, so clicking the only selected image leaves it
  // selected.
  if (!toggle) return {id};
  if (selection.contains(id))
    selection.remove(id);
  else
    selection.insert(id);
  return selection;
}

}  // namespace archive
