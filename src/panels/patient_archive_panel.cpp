/*
 * Runs the patient page around one shared value, app.current_patient_id. Selecting a row in the
 * list sets it and then loads the forms, the gallery and the treatment history for that patient.
 * While it is empty, the base form stands for a patient not yet stored, and save_base() inserts
 * instead of updating. Etiology and diagnosis saves add a new row each time, and the forms show
 * the row with the highest id. Deleting or starting a patient resets the shared value first, so
 * that later loads don't fall back on the old one.
 */
#include "panels/patient_archive_panel.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "panels/archive_logic.h"
#include "panels/gallery_view.h"
#include "reference/reference_tables.h"
#include "store/clock.h"
#include "store/oplog.h"
#include "ui/dialogs.h"
#include "ui/guard.h"
#include "ui/pack_layout.h"
#include "ui/theme.h"
#include "ui/rows_model.h"
#include "ui/widgets.h"

namespace {

// Pairs a caption with a database column. The column name is used to read the value from a record
// and also forms part of the widget's object name.
struct Field {
  const char* label;
  const char* column;
};

// The order matters beyond the display: save_base() builds BaseData from the entries by position,
// entry 0 is the locked patient number and entry 1 the required name. The loops over this table
// count to nine.
const Field BASE_FIELDS[] = {
    {"病案号", "patient_no"},     {"姓名*", "name"},      {"性别", "gender"},
    {"出生日期", "birth_date"},   {"手机号", "phone"},    {"身份证号", "id_card"},
    {"过敏史", "allergy_history"}, {"家族脱发史*", "family_history"}, {"生活习惯", "habits"},
};

// The order is that of the columns in the INSERT of save_eti(), which appends these seven entries
// after the patient id and the date.
const Field ETI_FIELDS[] = {
    {"激素检测", "hormone_level"}, {"微量元素", "trace_elements"}, {"甲状腺功能", "thyroid"},
    {"血常规", "blood_routine"},   {"皮脂检测", "sebum"},          {"毛囊炎症记录", "follicle_inflammation"},
    {"备注", "note"},
};

// The typing form after its date field: drop-downs in this order.
const Field DX_FIELDS[] = {
    {"疾病分型*", "disease_type"}, {"病情分级", "grade"}, {"分期", "stage"},
    {"脱发区域", "alopecia_area"}, {"严重程度", "severity"},
};

// The blank first item lets an empty severity be a real choice at index 0. In a list without a
// blank item, set_combo() shows an empty value as no selection.
const QStringList SEVERITIES = {QString(), QStringLiteral("轻"), QStringLiteral("中"), QStringLiteral("重")};
const QString NO_PATIENT = QStringLiteral("请先建档并选中患者");

QString col(const Field& f) { return QString::fromLatin1(f.column); }

// The choices of the typing drop-downs, read from the reference tables now.
QStringList choices_of(int index) {
  // The index is the position in DX_FIELDS. The lists are read at each call, so changes to the
  // reference tables show up at the next reload_choices().
  switch (index) {
    case 0: return reference::DISEASE_TYPES;
    case 1: return reference::GRADE_LEVELS;
    case 2: return reference::STAGES;
    case 3: return reference::ALOPECIA_AREAS;
    default: return SEVERITIES;
  }
}

// A labelled field of a form grid: the label at size 9 above the widget.
void add_field(QGridLayout* grid, int i, const QString& label, QWidget* w) {
  auto* box = new QWidget(grid->parentWidget());
  box->setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(ui::SURF)));
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(4, 2, 4, 2);
  lay->setSpacing(2);
  auto* l = new QLabel(label, box);
  l->setFont(ui::font(9));
  l->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(QLatin1String(ui::SURF), QLatin1String(ui::TEXT)));
  l->setBuddy(w);
  // The callers create the widget without a parent; from here on the box owns it.
  w->setParent(box);
  w->setAccessibleName(label);
  lay->addWidget(l);
  lay->addWidget(w);
  // Fills two columns row by row: i = 5 lands in row 2, column 1.
  grid->addWidget(box, i / 2, i % 2);
}

ui::Row list_row(QStringList cells, QVariant key) {
  ui::Row row;
  row.cells = std::move(cells);
  row.key = std::move(key);
  return row;
}

QFrame* hrule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::BORDER)));
  return line;
}

}  // namespace

PatientArchivePanel::PatientArchivePanel(QWidget* container, AppState& app) : BasePanel(container, app) {
  setObjectName(QStringLiteral("PatientArchivePanel"));
  ui::page_header(this, QStringLiteral("患者建档与全周期档案管理"),
                  QStringLiteral("左侧维护患者列表，右侧单页呈现基础档案 / 病因筛查 / 分型分级 / 影像 / 诊疗记录"));

  auto* body = new QWidget(this);
  auto* body_lay = new QHBoxLayout(body);
  body_lay->setContentsMargins(0, 0, 0, 0);
  body_lay->setSpacing(6);
  ui::place(this, body, {}, 1);

  // Left: the patient list.
  auto* left = new QWidget(body);
  left->setObjectName(QStringLiteral("patient_column"));
  auto* left_lay = new QVBoxLayout(left);
  left_lay->setContentsMargins(8, 0, 0, 6);
  left_lay->setSpacing(4);
  ui::section(left, QStringLiteral("患者列表"));
  ui::TreeOptions list_opts;
  list_opts.name = QStringLiteral("患者列表");
  list_opts.margins = {0, 4, 0, 4};
  list_opts.height_rows = 22;
  patient_tree_ = ui::scrollable_tree(
      left, {QStringLiteral("病案号"), QStringLiteral("姓名"), QStringLiteral("性别")}, list_opts);
  patient_tree_->setObjectName(QStringLiteral("patient_tree"));
  patient_model_ = ui::rows_model(patient_tree_);
  patient_tree_->setColumnWidth(0, 90);
  patient_tree_->setColumnWidth(1, 70);
  patient_tree_->setColumnWidth(2, 40);
  auto* buttons = new QWidget(left);
  auto* btn_lay = new QHBoxLayout(buttons);
  btn_lay->setContentsMargins(0, 4, 0, 0);
  btn_lay->setSpacing(4);
  auto add_button = [&](QPushButton* b, const char* name) {
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(b->text());
    btn_lay->addWidget(b);
  };
  add_button(ui::btn_ghost(buttons, QStringLiteral("刷新"), [this] { load_list(); }), "btn_refresh");
  btn_lay->addStretch(1);
  add_button(ui::btn_primary(buttons, QStringLiteral("新建患者"), [this] { new_patient(); }), "btn_new_patient");
  add_button(ui::btn_danger(buttons, QStringLiteral("删除患者"), [this] { del_patient(); }), "btn_del_patient");
  left_lay->addWidget(buttons);
  // As wide as its content: the list's columns share its width equally, so
  // each gets room for a whole case number.
  const int column = patient_tree_->fontMetrics().horizontalAdvance(QStringLiteral("M00000000000000")) + 20;
  left->setFixedWidth(3 * column + patient_tree_->verticalScrollBar()->sizeHint().width() + 12);
  body_lay->addWidget(left, 0);
  // Connected before the first load_list(), because the patient selected there fills the rest of
  // the page through this handler.
  connect(patient_tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          ui::guarded([this] { on_select(); }));

  // Right: one scrolling page with the forms, the images and the history.
  auto* right = new QWidget(body);
  body_lay->addWidget(right, 1);
  QWidget* page = ui::add_scroll(right, false);
  page->setObjectName(QStringLiteral("archive_page"));
  QBoxLayout* page_lay = ui::vbox(page);
  page_lay->setContentsMargins(4, 0, 8, 8);
  page_lay->setSpacing(8);

  auto* forms = new QWidget(page);
  build_forms(forms);
  page_lay->addWidget(forms);
  page_lay->addWidget(hrule(page));

  auto* images = new QWidget(page);
  ui::section(images, QStringLiteral("影像档案"));
  // The gallery gets the upload and the recovery as callbacks into this panel. It has to exist
  // before the first patient is selected, as on_select() loads it.
  gallery_ = new ImageGallery(images, app, [this] { upload_img(); }, [this] { recover_orphans(); });
  ui::place(images, gallery_);
  page_lay->addWidget(images);
  page_lay->addWidget(hrule(page));

  auto* history = new QWidget(page);
  ui::section(history, QStringLiteral("诊疗记录"));
  ui::TreeOptions hist_opts;
  hist_opts.name = QStringLiteral("诊疗记录");
  hist_opts.margins = {0, 4, 0, 4};
  hist_opts.fill = false;
  hist_opts.height_rows = 14;
  hist_tree_ = ui::scrollable_tree(
      history, {QStringLiteral("开始日期"), QStringLiteral("方案"), QStringLiteral("分期")}, hist_opts);
  hist_tree_->setObjectName(QStringLiteral("history_tree"));
  hist_model_ = ui::rows_model(hist_tree_);
  page_lay->addWidget(history);
  page_lay->addStretch(1);

  // The choices come before the list. Selecting a patient sets the drop-downs, and a value missing
  // from a still empty box would be appended as an extra item.
  reload_choices();
  load_list();
  // Without a patient the selection handler doesn't run, so the gallery and the history are
  // brought to their empty state here.
  if (!pid()) {
    load_img_gallery();
    load_hist_tree();
  }
}

void PatientArchivePanel::build_forms(QWidget* band) {
  auto* lay = new QHBoxLayout(band);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(8);

  // Makes a card with a title and a two-column grid, and returns both: the fields go into the
  // grid, the save button into the card below it. The equal stretch gives the cards the same share
  // of the width.
  auto make_card = [&](const QString& title) {
    auto* holder = new QWidget(band);
    lay->addWidget(holder, 1);
    QFrame* c = ui::card(holder, 0, 0);
    ui::section(c, title, ui::SURF);
    auto* grid_host = new QWidget(c);
    grid_host->setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(ui::SURF)));
    auto* grid = new QGridLayout(grid_host);
    grid->setContentsMargins(6, 0, 6, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    ui::place(c, grid_host);
    return std::pair{c, grid};
  };
  auto add_save = [&](QFrame* c, const QString& text, const char* name, std::function<void()> fn) {
    QPushButton* b = ui::btn_primary(c, text, std::move(fn));
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(text);
    ui::place(c, b, {0, 8, 0, 10}, 0, Qt::AlignHCenter);
  };

  auto [base_card, base_grid] = make_card(QStringLiteral("基础档案"));
  for (int i = 0; i < 9; ++i) {
    auto* e = new QLineEdit;
    e->setObjectName(QStringLiteral("base_%1").arg(col(BASE_FIELDS[i])));
    add_field(base_grid, i, QString::fromUtf8(BASE_FIELDS[i].label), e);
    // Appended in table order, so base_[i] belongs to BASE_FIELDS[i]; filling and saving rely on
    // that.
    base_ << e;
  }
  // The patient number is not typed: new_patient() proposes one and save_base() shows the stored
  // one.
  base_[0]->setReadOnly(true);
  add_save(base_card, QStringLiteral("保存基础档案"), "btn_save_base", [this] { save_base(); });

  auto [eti_card, eti_grid] = make_card(QStringLiteral("病因筛查"));
  for (int i = 0; i < 7; ++i) {
    auto* e = new QLineEdit;
    e->setObjectName(QStringLiteral("eti_%1").arg(col(ETI_FIELDS[i])));
    add_field(eti_grid, i, QString::fromUtf8(ETI_FIELDS[i].label), e);
    eti_ << e;
  }
  add_save(eti_card, QStringLiteral("保存病因筛查"), "btn_save_eti", [this] { save_eti(); });

  auto [dx_card, dx_grid] = make_card(QStringLiteral("分型分级"));
  dx_date_ = new QLineEdit;
  dx_date_->setObjectName(QStringLiteral("dx_diagnosed_at"));
  // The date takes cell 0, which is why the drop-downs below are placed at i + 1 while their index
  // in dx_ remains i.
  add_field(dx_grid, 0, QStringLiteral("诊断日期"), dx_date_);
  for (int i = 0; i < 5; ++i) {
    auto* cb = new QComboBox;
    cb->setEditable(false);
    cb->setObjectName(QStringLiteral("dx_%1").arg(col(DX_FIELDS[i])));
    add_field(dx_grid, i + 1, QString::fromUtf8(DX_FIELDS[i].label), cb);
    dx_ << cb;
  }
  add_save(dx_card, QStringLiteral("保存分型分级"), "btn_save_dx", [this] { save_dx(); });
}

// Empty when nobody is logged in; save_dx() then passes a null variant as the doctor's id.
std::optional<qint64> PatientArchivePanel::user_id() const {
  if (!app.user) return std::nullopt;
  return app.user->integer(QStringLiteral("id"));
}

// Returns an empty string both for no selection and for a blank item, so callers need not tell the
// two apart.
QString PatientArchivePanel::combo_value(int index) const {
  QComboBox* cb = dx_[index];
  return cb->currentIndex() < 0 ? QString() : cb->currentText();
}

// Shows a value in a drop-down, whatever the list offers. An empty value selects the blank item if
// there is one and otherwise clears the selection; an unknown value is appended and selected.
void PatientArchivePanel::set_combo(int index, const QString& value) {
  QComboBox* cb = dx_[index];
  if (value.isEmpty() && cb->findText(QString()) < 0) {
    cb->setCurrentIndex(-1);
    return;
  }
  int at = cb->findText(value, Qt::MatchExactly);
  if (at < 0) {
    // A stored value that is no longer offered (a disease removed from the
    // dictionary) is still shown as it is.
    cb->addItem(value);
    at = cb->count() - 1;
  }
  cb->setCurrentIndex(at);
}

void PatientArchivePanel::reload_choices() {
  // Clearing a box drops its choice, so the text is kept and set again afterwards. If the
  // reference table no longer offers it, set_combo() appends it and the unsaved choice survives.
  // The severity at index 4 is a fixed list and is left out of this loop.
  for (int i = 0; i < 4; ++i) {
    const QString keep = combo_value(i);
    dx_[i]->clear();
    dx_[i]->addItems(choices_of(i));
    set_combo(i, keep);
  }
  // Holds on the first call only; later calls leave the severity and its choice alone.
  if (dx_[4]->count() == 0) {
    dx_[4]->addItems(SEVERITIES);
    dx_[4]->setCurrentIndex(0);
  }
}

// Selecting the row sets off on_select(), which loads the page. False means the patient is not in
// the list, and the selection stays as it was.
bool PatientArchivePanel::select_patient_row(qint64 patient_id) {
  const int row = patient_model_->find_key(QVariant(patient_id));
  if (row < 0) return false;
  ui::select_row(patient_tree_, row);
  return true;
}

void PatientArchivePanel::refresh() {
  reload_choices();
  load_list();
  // The current patient may differ from the selected row, for example after being chosen elsewhere
  // in the program. In that case the row is selected, and the handler loads the page for it.
  if (const PatientId p = pid()) {
    const int row = ui::selected_row(patient_tree_);
    if (row >= 0 && patient_model_->key(row).toLongLong() == *p) return;  // load_list has just shown it
    select_patient_row(*p);
  }
}

void PatientArchivePanel::load_list() {
  const store::Records rows =
      store::query(QStringLiteral("SELECT id, patient_no, name, gender FROM patients ORDER BY id DESC"));
  std::vector<ui::Row> table;
  table.reserve(rows.size());
  for (const auto& r : rows)
    table.push_back(list_row(
        {r.text(QStringLiteral("patient_no")), r.text(QStringLiteral("name")), r.text(QStringLiteral("gender"))},
        r.value(QStringLiteral("id"))));
  patient_model_->set_rows(std::move(table));
  // The newest patient is picked only when none is current. A patient already chosen is left
  // alone, so reading the list again doesn't switch the page to another one.
  if (!rows.empty() && !pid()) {
    app.current_patient_id = *rows.front().integer(QStringLiteral("id"));
    select_patient_row(*app.current_patient_id);
  }
}

void PatientArchivePanel::on_select() {
  const int row = ui::selected_row(patient_tree_);
  // Losing the selection is not a change of patient: the current one and the page stay as they
  // are.
  if (row < 0) return;
  const qint64 id = patient_model_->key(row).toLongLong();
  // Set before the loads below, because the history and the file recovery take the patient from
  // this shared value and not from an argument.
  app.current_patient_id = id;
  fill_forms(id);
  load_img_gallery();
  load_hist_tree();
}

void PatientArchivePanel::fill_forms(qint64 patient_id) {
  const store::Records p = store::query(QStringLiteral("SELECT * FROM patients WHERE id=?"), {patient_id});
  if (!p.empty())
    for (int i = 0; i < 9; ++i) {
      // The number is shown only: unlocked, filled and locked again.
      base_[i]->setReadOnly(false);
      base_[i]->setText(p[0].text(col(BASE_FIELDS[i])));
    }
  // The number is locked again even if no patient row was found.
  base_[0]->setReadOnly(true);

  // Screenings are added and not overwritten, so the highest id is the one saved last. Without a
  // row the entries are emptied, or the values of the patient shown before would remain and could
  // be saved for this one.
  const store::Records eti = store::query(
      QStringLiteral("SELECT * FROM etiology_screening WHERE patient_id=? ORDER BY id DESC LIMIT 1"), {patient_id});
  for (int i = 0; i < 7; ++i) eti_[i]->setText(eti.empty() ? QString() : eti[0].text(col(ETI_FIELDS[i])));

  // Chosen by id as well and not by diagnosis date: a diagnosis entered later with an earlier date
  // is the one shown.
  const store::Records dx = store::query(
      QStringLiteral("SELECT * FROM diagnosis WHERE patient_id=? ORDER BY id DESC LIMIT 1"), {patient_id});
  dx_date_->setText(dx.empty() ? QString() : dx[0].text(QStringLiteral("diagnosed_at")));
  for (int i = 0; i < 5; ++i) set_combo(i, dx.empty() ? QString() : dx[0].text(col(DX_FIELDS[i])));
}

void PatientArchivePanel::clear_forms() {
  // Read-only blocks typing but not clear(), so the patient number is emptied too.
  for (QLineEdit* e : base_) e->clear();
  for (QLineEdit* e : eti_) e->clear();
  dx_date_->clear();
  for (int i = 0; i < 5; ++i) set_combo(i, QString());
}

void PatientArchivePanel::new_patient() {
  for (QLineEdit* e : base_) {
    e->setReadOnly(false);
    e->clear();
  }
  // A proposal at this stage: nothing is stored yet, and save_base() reads the final number back
  // after the insert.
  base_[0]->setText(archive::free_patient_no());
  base_[0]->setReadOnly(true);
  // With no current patient, save_base() takes its insert branch. Left set, the cleared form would
  // be written over the patient selected before.
  app.current_patient_id.reset();
  for (QLineEdit* e : eti_) e->clear();
  dx_date_->clear();
  for (int i = 0; i < 5; ++i) set_combo(i, QString());
  // Nothing of the previously selected patient stays on the page.
  load_img_gallery();
  load_hist_tree();
  ui::info(QStringLiteral("新建"), QStringLiteral("已生成新病案号，填写后点保存基础档案。"), this);
}

void PatientArchivePanel::save_base() {
  if (base_[1]->text().trimmed().isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("请填写姓名"), this);
    return;
  }
  // A chosen patient is updated, and must still exist; without one a new
  // patient is created.
  PatientId p;
  // The patient is checked only if one is chosen. For a new one p stays empty, and that decides
  // between insert and update below.
  if (pid() && !(p = require_patient(NO_PATIENT))) return;
  QStringList v;
  for (QLineEdit* e : base_) v << e->text().trimmed();
  // Filled by position, so the entries have to follow the member order of BaseData; v[0] is the
  // patient number.
  const archive::BaseData d{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
  const bool saved = db_write(
      [&] {
        if (p) {
          // The patient number is not among the updated columns, so it stays fixed once the
          // patient exists.
          store::execute(QStringLiteral("UPDATE patients SET name=?, gender=?, birth_date=?, phone=?, id_card=?, "
                                        "allergy_history=?, family_history=?, habits=? WHERE id=?"),
                         {d.name, d.gender, d.birth_date, d.phone, d.id_card, d.allergy_history, d.family_history,
                          d.habits, *p});
          store::log_action(app.user, QStringLiteral("更新档案"), QStringLiteral("患者"),
                            QStringLiteral("id=%1").arg(*p));
        } else {
          const qint64 id = archive::insert_patient(d, user_id());
          // From now on the patient counts as chosen, and a second click on save updates this row
          // instead of inserting another.
          app.current_patient_id = id;
          // Read back from the database, so that the form and the log show the number actually
          // stored.
          const QString no = store::query(QStringLiteral("SELECT patient_no FROM patients WHERE id=?"), {id})
                                 .at(0)
                                 .text(QStringLiteral("patient_no"));
          base_[0]->setText(no);
          store::log_action(app.user, QStringLiteral("建档"), QStringLiteral("患者"),
                            QStringLiteral("%1 (%2)").arg(d.name, no));
        }
      },
      QStringLiteral("保存失败"), QStringLiteral("基础档案未能保存："));
  if (!saved) return;
  ui::info(QStringLiteral("保存"), QStringLiteral("基础档案已保存"), this);
  // Brings a new or renamed patient into the list. As a patient is current by now, load_list()
  // doesn't pick another.
  load_list();
}

void PatientArchivePanel::save_eti() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  // Starts the nine values of the INSERT: the patient, today's date and then the seven entries in
  // the order of ETI_FIELDS.
  store::Params params{*p, store::today()};
  for (QLineEdit* e : eti_) params << e->text().trimmed();
  if (!db_write([&] {
        store::execute(QStringLiteral("INSERT INTO etiology_screening (patient_id, exam_date, hormone_level, "
                                      "trace_elements, thyroid, blood_routine, sebum, follicle_inflammation, note) "
                                      "VALUES (?,?,?,?,?,?,?,?,?)"),
                       params);
      }))
    return;
  store::log_action(app.user, QStringLiteral("病因筛查"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
  ui::info(QStringLiteral("保存"), QStringLiteral("病因筛查已保存"), this);
}

// Adds a diagnosis row and leaves earlier ones in place. The disease type is the one required
// field; the other drop-downs may be empty and are then saved as empty text.
void PatientArchivePanel::save_dx() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString disease = combo_value(0);
  if (disease.isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("请选择疾病分型"), this);
    return;
  }
  const QString typed = dx_date_->text().trimmed();
  // An empty date means today. A typed one is stored as written, without being parsed here.
  const QString date = typed.isEmpty() ? store::today() : typed;
  if (!db_write([&] {
        store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade, stage, alopecia_area, "
                                      "severity, diagnosed_at, doctor_id) VALUES (?,?,?,?,?,?,?,?)"),
                       {*p, disease, combo_value(1), combo_value(2), combo_value(3), combo_value(4), date,
                        user_id() ? QVariant(*user_id()) : QVariant()});
      }))
    return;
  store::log_action(app.user, QStringLiteral("分型分级"), QStringLiteral("患者"),
                    QStringLiteral("id=%1 %2").arg(*p).arg(disease));
  ui::info(QStringLiteral("保存"), QStringLiteral("分型分级已保存"), this);
}

void PatientArchivePanel::upload_img() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString source =
      ui::open_file(QStringLiteral("选择影像文件"), QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tiff)"), this);
  if (source.isEmpty()) return;
  if (!QImageReader(source).canRead()) {  // an empty or mislabelled file is no picture
    ui::warn(QStringLiteral("上传失败"), QStringLiteral("所选文件不是可识别的图像"), this);
    return;
  }
  // One handler covers the copy, the insert and the log entry, so an exception from one of them
  // ends in a warning and not in a crash of the click handler.
  try {
    // The file is copied before the two questions are asked. Cancelling them doesn't undo the
    // upload: the defaults below are used and the picture is registered.
    const QString target = archive::archive_copy(source, *p);
    const std::optional<QString> typed = ui::ask_text(
        QStringLiteral("影像类型"), QStringLiteral("请输入影像类型(如:皮肤镜/头皮全景)"), QStringLiteral("皮肤镜"), this);
    // A cancelled or blank answer becomes "影像". The suggested "皮肤镜" is stored only if the user
    // confirms it.
    const QString type = (typed && !typed->trimmed().isEmpty()) ? *typed : QStringLiteral("影像");
    const QString note = ui::ask_text(QStringLiteral("备注"), QStringLiteral("备注(可选)"), QString(), this).value_or(QString());
    // The record holds the path returned by archive_copy(), not that of the file the user picked.
    store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                                  "VALUES (?,?,?,?,?)"),
                   {*p, store::today(), type, target, note});
    store::log_action(app.user, QStringLiteral("上传影像"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
    // Follows the insert, since the gallery is built from the stored rows.
    load_img_gallery();
    ui::info(QStringLiteral("上传"), QStringLiteral("影像已归档"), this);
  } catch (const std::exception& e) {
    ui::warn(QStringLiteral("上传失败"), QStringLiteral("影像上传出现错误：%1").arg(QString::fromUtf8(e.what())), this);
  }
}

// Handed to the gallery as its recovery callback. Exceptions end here, so a failed recovery leaves
// the pictures already registered on show.
void PatientArchivePanel::recover_orphans() {
  try {
    archive::recover_orphans(pid());
  } catch (const std::exception&) {
    // The recovery never stands in the way of showing the gallery.
  }
}

void PatientArchivePanel::load_img_gallery() { gallery_->load_img_gallery(); }

void PatientArchivePanel::load_hist_tree() {
  // Stays empty when no patient is chosen, and setting the empty table removes the rows of the
  // patient shown before.
  std::vector<ui::Row> table;
  if (const PatientId p = pid()) {
    for (const auto& r : store::query(
             QStringLiteral("SELECT id, start_date, plan_name, stage FROM treatments WHERE patient_id=? ORDER BY id DESC"),
             {*p}))
      table.push_back(list_row({r.text(QStringLiteral("start_date")), r.text(QStringLiteral("plan_name")),
                                r.text(QStringLiteral("stage"))},
                               r.value(QStringLiteral("id"))));
  }
  hist_model_->set_rows(std::move(table));
}

void PatientArchivePanel::del_patient() {
  const PatientId p = pid();
  if (!p) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先在左侧选择要删除的患者"), this);
    return;
  }
  // The name and number are read from the database, as the form may hold unsaved edits. They are
  // fetched before the deletion because the messages and the log need them afterwards. An empty
  // result means the patient is already gone.
  const store::Records rows = store::query(QStringLiteral("SELECT name, patient_no FROM patients WHERE id=?"), {*p});
  if (rows.empty()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("该患者不存在或已删除"), this);
    return;
  }
  const QString name = rows[0].text(QStringLiteral("name"));
  const QString no = rows[0].text(QStringLiteral("patient_no"));
  if (!ui::confirm(QStringLiteral("确认删除"),
                   QStringLiteral("确定删除患者「%1」（病案号 %2）及其全部档案\n"
                                  "（影像 / 报告影像 / 病因筛查 / 诊断 / 检测 / 诊疗 / 随访 / 疗效 / 用药 / 不良反應 / "
                                  "卡 / 标签 / 留言）？\n\n此操作不可恢复！")
                       .arg(name, no),
                   this))
    return;
  // On a database error the method returns before the current patient is reset, so the page still
  // shows the patient and nothing is logged as deleted.
  try {
    archive::delete_patient(*p);
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("删除失败"),
             QStringLiteral("患者「%1」未被删除，档案保持原样：%2").arg(name, QString::fromUtf8(e.what())), this);
    return;
  }
  store::log_action(app.user, QStringLiteral("删除患者"), QStringLiteral("患者"), QStringLiteral("%1 (%2)").arg(name, no));
  // Has to come before load_list(), which picks the newest remaining patient only when none is
  // current. Otherwise the deleted id would stay in use.
  app.current_patient_id.reset();
  ui::info(QStringLiteral("已删除"), QStringLiteral("患者「%1」及其全部档案已删除").arg(name), this);
  load_list();
  if (!pid()) {
    // The last patient is gone: nothing of it may stay on the page to be
    // saved again as a new patient.
    clear_forms();
    load_img_gallery();
    load_hist_tree();
  }
}
