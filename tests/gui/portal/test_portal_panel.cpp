// The patient portal page, driven as a user would: ticking boxes, choosing
// ratings, clicking buttons, typing messages; boxes answered by the script.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>
#include <memory>

#include "app/panel_factory.h"
#include "core/dictionary/dictionary_edit.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "gui/kit/charts.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/pictures/picture.h"
#include "gui/portal/patient_portal_panel.h"
#include "gui/shell/app_state.h"
#include "support/faults.h"
#include "support/find_child.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

namespace {

// SetUp() freezes the store's clock at 10:00 on this date, so day(0) is the date the page writes
// and the "2024-05-17 10:00:00" stamps expected below follow from it. Changing it means changing
// those literals too.
const QDate TODAY(2024, 5, 17);
// Offsets count days from TODAY, so day(-1) is "2024-05-16" and day(-30) is "2024-04-17". The text
// form is the one the date columns hold, so it can be bound and compared directly.
QString day(int offset) { return TODAY.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }

// The argument is whatever follows FROM: a bare table name or a table with a WHERE clause, whose
// question marks are bound from params. COUNT(*) without grouping gives one non-null row even for
// an empty table, which is why at(0) and the dereference need no check.
qint64 count(const QString& sql, const store::Params& params = {}) {
  return *store::query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + sql, params).at(0).integer(QStringLiteral("n"));
}

// topLevelWidgets() returns its list by value, so deleting a window does not disturb the loop.
// Deleting, unlike closing, removes the widget at once, and a later window_named() cannot find it.
void close_windows(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name) delete w;
}

// A hidden window counts as absent. Null therefore means that no such window is showing, which the
// failed comparison of pictures relies on.
QWidget* window_named(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

// Reads the texts from the canvas's list of drawn items instead of from pixels. A frame without a
// ChartCanvas gives an empty list, not a failure.
QStringList chart_texts(QWidget* frame) {
  QStringList out;
  if (auto* c = frame->findChild<ui::ChartCanvas*>())
    for (const ui::ChartItem& i : c->items())
      if (i.kind == ui::ChartItem::Kind::Text) out << i.text;
  return out;
}

}  // namespace

// Drives a real panel in a real window over the seeded database. A test normally inserts rows,
// calls open(), acts through click(), type() and choose(), then checks the widgets, the tables and
// the dialogs that ScriptedDialogs recorded. Rows inserted after open() reach the page only when
// it is refreshed, so tests call panel->refresh() themselves wherever they change the database
// behind its back.
class PortalPanelTest : public SeededHome {
 protected:
  // The base class comes first because the queries below need its database, and the clock is fixed
  // before the application state and the panel exist. The new patient starts with no check-ins,
  // diary entries, messages or images, so tests can count whole tables from zero.
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(TODAY, QTime(10, 0, 0)));
    app = std::make_unique<AppState>(qobject_cast<QApplication*>(QCoreApplication::instance()));
    // The signed-in doctor matters to the message test: a reply is stored and shown under this
    // user's name. at(0) needs the seed to contain a doctor.
    app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE role='doctor' ORDER BY id LIMIT 1")).at(0));
    pid = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender) VALUES (?,?,?)"),
                         {QStringLiteral("M20240517100000"), QStringLiteral("张三"), QStringLiteral("男")});
  }
  // The picture windows are top-level, so they are removed by name. The test window goes before
  // the application state because the panel in it was built with a reference to that state, and
  // the base class's home is taken down last.
  void TearDown() override {
    close_windows(QStringLiteral("image_viewer"));
    close_windows(QStringLiteral("image_compare"));
    panel = nullptr;
    window.reset();
    app.reset();
    SeededHome::TearDown();
  }
  // The patient is set before the panel is built, and the window is shown and its events processed
  // before the refresh, so geometry checks see a finished layout. A test may call this repeatedly:
  // the old window is destroyed, and panel points at the new one from then on, so widgets found
  // earlier must not be used again.
  PatientPortalPanel* open(std::optional<qint64> patient, QSize size = {1600, 900}) {
    app->set_patient(patient);
    window = std::make_unique<QWidget>();
    window->resize(size);
    // The cast is unchecked, so the name given to build_panel() has to stay the one that yields
    // this class.
    panel = static_cast<PatientPortalPanel*>(build_panel(QStringLiteral("PatientPortalPanel"), window.get(), *app));
    window->show();
    QApplication::processEvents();
    panel->refresh();
    QApplication::processEvents();
    settle_preview();
    return panel;
  }
  // Waits until the preview's picture, decoded on a worker thread, is shown.
  void settle_preview() const {
    // qWaitFor keeps processing events while it waits, so a result coming from the worker thread
    // can be delivered. A plain sleep would block that. After 10 seconds the expectation fails,
    // but the test goes on.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panel->preview_pending(); }, 10000));
  }
  template <typename W>
  W* find(const QString& name) const {
    return find_child<W>(panel, name);
  }
  void click(const QString& button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
  QString text(const QString& area) const { return find<QPlainTextEdit>(area)->toPlainText(); }
  // Sends one key press per character with key code 0 and the character as its text, which is what
  // QLineEdit inserts. This lets Chinese text be typed although it has no key codes. Text goes in
  // at the cursor and replaces nothing, so a field that is already filled must be cleared first.
  void type(QLineEdit* e, const QString& s) {
    e->setFocus();
    for (const QChar ch : s) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(e, &press);
    }
  }
  // Starts from index 0 whatever was chosen before, then presses Down index times: index 4 takes
  // four presses. The assertion leaves only this helper when it fails, not the calling test.
  void choose(const QString& combo, int index) {
    auto* box = find<QComboBox>(combo);
    box->setFocus();
    box->setCurrentIndex(0);
    for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentIndex(), index);
  }
  // The value label has the same object name in each tile, so the search has to start at the
  // tile's own frame. Tile 3 shows the check-in days and tile 5 the symptom index.
  QString tile_value(int i) const {
    return find<QFrame>(QStringLiteral("tile_%1").arg(i))->findChild<QLabel*>(QStringLiteral("tile_value"))->text();
  }
  QString image_path(const QString& name) const { return QDir(store::image_dir()).filePath(name); }
  // With write set to false only the row is stored, its path pointing at a file that does not
  // exist, and size is ignored. Returns the result of the insert.
  qint64 add_image(const QString& date, const QString& name, QSize size = {640, 480}, bool write = true) {
    const QString path = image_path(name);
    if (write) {
      QDir().mkpath(store::image_dir());
      QImage img(size, QImage::Format_RGB32);
      img.fill(QColor(180, 120, 90));
      EXPECT_TRUE(img.save(path, "JPG"));
    }
    return store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                                         "VALUES (?,?,?,?,?)"),
                          {pid, date, QStringLiteral("皮肤镜"), path, QStringLiteral("备注")});
  }
  // The sender name is the same doctor's name whatever the sender, and the time is the morning
  // before TODAY. A read value of 0 stores the message as unread.
  void message(const char* sender, const char* content, int read) {
    store::execute(QStringLiteral("INSERT INTO patient_messages (patient_id, sender, sender_name, content, created_at, "
                                  "read_flag) VALUES (?,?,?,?,?,?)"),
                   {pid, QLatin1String(sender), QStringLiteral("李医生"), QString::fromUtf8(content),
                    QStringLiteral("2024-05-16 09:00:00"), read});
  }

  // Declared before window on purpose or not, the order counts: members are destroyed in reverse,
  // so the window still goes before the state its panel refers to if TearDown() has not reset
  // them.
  std::unique_ptr<AppState> app;
  std::unique_ptr<QWidget> window;
  PatientPortalPanel* panel = nullptr;
  ScriptedDialogs dialogs;
  qint64 pid = 0;
};

TEST_F(PortalPanelTest, SixSectionsInTwoEqualColumnsAtEveryWidth) {
  const char* titles[] = {"我的健康", "症状日记", "进展影像", "健康周报", "分型科普", "联系医生"};
  for (QSize size : {QSize(810, 600), QSize(1066, 560), QSize(1700, 950)}) {
    open(pid, size);
    for (int i = 0; i < 6; ++i) {
      auto* box = find<QGroupBox>(QStringLiteral("portal_section_%1").arg(i));
      EXPECT_EQ(box->title(), QString::fromUtf8(titles[i]));
      // Flipping the lowest bit gives the neighbour in the same row: 0 with 1, 2 with 3, 4 with 5.
      // Even sections must be on the left, so for an odd i the comparison of x below is expected
      // to be false.
      const auto* pair = find<QGroupBox>(QStringLiteral("portal_section_%1").arg(i ^ 1));
      EXPECT_EQ(box->width(), pair->width()) << size.width();
      EXPECT_EQ(box->y(), pair->y());
      EXPECT_EQ(box->x() < pair->x(), i % 2 == 0);
    }
    // Nothing wider than its column: tiles and buttons keep their whole size.
    const QWidget* column = find<QGroupBox>(QStringLiteral("portal_section_0"));
    for (int i = 0; i < 6; ++i) {
      const QFrame* tile = find<QFrame>(QStringLiteral("tile_%1").arg(i));
      // The tile's right edge is mapped into the section's coordinates, because the tile's own x
      // is relative to its direct parent and could not be compared with the section's width.
      EXPECT_LE(tile->mapTo(column, QPoint(tile->width(), 0)).x(), column->width()) << size.width() << " tile " << i;
    }
    // A button narrower than its size hint would cut off its text, so this covers the whole panel
    // at each of the three window sizes.
    for (QPushButton* b : panel->findChildren<QPushButton*>())
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " at " << size.width();
    const QWidget* chart = find<QWidget>(QStringLiteral("diary_chart"));
    EXPECT_GE(chart->width(), 360) << size.width();
  }
}

TEST_F(PortalPanelTest, WithoutAPatientEverySectionShowsItsPlaceholderAndNothingIsWritten) {
  open(std::nullopt);
  EXPECT_EQ(find<QLabel>(QStringLiteral("tiles_hint"))->text(),
            QStringLiteral("请先在「建档」模块选择患者，本页将模拟其移动端视图"));
  EXPECT_TRUE(panel->findChildren<QCheckBox*>().isEmpty());
  EXPECT_EQ(text(QStringLiteral("home_text")),
            QStringLiteral("请先在「建档」模块选择患者，本页将模拟该患者的移动端视图。"));
  EXPECT_EQ(text(QStringLiteral("report_text")), QStringLiteral("请先选择患者。"));
  EXPECT_EQ(text(QStringLiteral("msg_text")), QStringLiteral("请先选择患者。"));
  EXPECT_TRUE(text(QStringLiteral("edu_text")).startsWith(QStringLiteral("分型精准科普\n")));
  EXPECT_EQ(find<QLabel>(QStringLiteral("photo_preview"))->text(),
            QStringLiteral("暂无影像记录（请到院复查由医生归档）"));

  // Clearing before each click makes sure that last() is this button's warning and not the
  // previous one's, since all four show the same text.
  for (const char* b : {"btn_checkin", "btn_diary", "btn_send", "btn_reply"}) {
    dialogs.clear();
    click(QLatin1String(b));
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn")) << b;
    EXPECT_EQ(dialogs.last().text, QStringLiteral("请先选择患者")) << b;
  }
  // Comparing has no patient check of its own to show here: the user is told that there are 0
  // usable images.
  click(QStringLiteral("btn_compare"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("至少需要 2 张有效影像才能对比（当前 0 张）"));
  // Counts cannot be negative, so a sum of 0 proves that all three tables are empty.
  EXPECT_EQ(count(QStringLiteral("adherence")) + count(QStringLiteral("followups")) +
                count(QStringLiteral("patient_messages")),
            0);
}

TEST_F(PortalPanelTest, CheckInInsertsThenUpdatesTheDaysFirstRow) {
  open(pid);
  EXPECT_EQ(find<QLabel>(QStringLiteral("todo_tip"))->text(),
            QStringLiteral("坚持每日打卡，医生可据此判断疗效与依从性"));
  // Medication is ticked here and sleep and diet through its label below, while care is left
  // alone, so the stored flags must read 1, 0, 1.
  QTest::mouseClick(find<QCheckBox>(QStringLiteral("todo_med")), Qt::LeftButton);
  // A click on the text beside a box ticks it too.
  auto* life_text = find_child<QLabel>(find<QCheckBox>(QStringLiteral("todo_life"))->parentWidget());
  QTest::mouseClick(life_text, Qt::LeftButton);
  click(QStringLiteral("btn_checkin"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("打卡成功"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("打卡成功，从今天开始坚持。"));
  store::Records rows = store::query(QStringLiteral("SELECT * FROM adherence"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(QStringLiteral("date")), day(0));
  EXPECT_EQ(*rows[0].integer(QStringLiteral("medication_done")), 1);
  EXPECT_EQ(*rows[0].integer(QStringLiteral("care_done")), 0);
  EXPECT_EQ(*rows[0].integer(QStringLiteral("sleep_diet_done")), 1);
  EXPECT_EQ(rows[0].text(QStringLiteral("note")), QStringLiteral("患者端打卡"));
  // The patient's id is part of the log entry's detail, so this checks both that one entry was
  // written and whom it names.
  EXPECT_EQ(
      count(QStringLiteral("operation_logs WHERE action='患者打卡' AND detail=?"), {QStringLiteral("id=%1").arg(pid)}),
      1);
  // Refreshed from the row: the boxes show it, the tip says so.
  EXPECT_TRUE(find<QCheckBox>(QStringLiteral("todo_med"))->isChecked());
  EXPECT_FALSE(find<QCheckBox>(QStringLiteral("todo_care"))->isChecked());
  EXPECT_EQ(find<QLabel>(QStringLiteral("todo_tip"))->text(),
            QStringLiteral("今日已打卡，可修改后再次提交（覆盖当日记录）"));
  EXPECT_EQ(tile_value(3), QStringLiteral("1天"));

  // A doctor-side row of today and one of yesterday; the portal's own row is updated.
  store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done) VALUES (?,?,1)"),
                 {pid, day(0)});
  store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done) VALUES (?,?,1)"),
                 {pid, day(-1)});
  // The refresh is required: a check-in is refused when the day's rows differ from those the boxes
  // were filled from, and the row just inserted for today is such a difference.
  panel->refresh();
  QApplication::processEvents();
  QTest::mouseClick(find<QCheckBox>(QStringLiteral("todo_med")), Qt::LeftButton);   // untick
  QTest::mouseClick(find<QCheckBox>(QStringLiteral("todo_care")), Qt::LeftButton);  // tick
  click(QStringLiteral("btn_checkin"));
  // Yesterday's row and today's make a streak of two days. The second row of today does not add a
  // third.
  EXPECT_EQ(dialogs.last().text, QStringLiteral("已连续打卡 2 天，坚持是疗效的前提。"));
  // Sorted by id, the portal's own row comes first. Its flags must follow the new ticks, with
  // medication back to 0, while the later row keeps its medication flag of 1.
  rows = store::query(QStringLiteral("SELECT * FROM adherence WHERE date=? ORDER BY id"), {day(0)});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0].integer(QStringLiteral("medication_done")), 0);
  EXPECT_EQ(*rows[0].integer(QStringLiteral("care_done")), 1);
  EXPECT_EQ(*rows[1].integer(QStringLiteral("medication_done")), 1);
}

// Unlike the portal's own row, which a second check-in overwrites, a row recorded by the clinic
// only gains ticks. It starts at 0, 1, 0. The patient unticks care and ticks medication, and the
// result is 1, 1, 0, with the portal's note appended to the nurse's.
TEST_F(PortalPanelTest, CheckInJoinsTheRowTheClinicRecordedThatDay) {
  store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                                "sleep_diet_done, note) VALUES (?,?,0,1,0,'护士电话随访')"),
                 {pid, day(0)});
  open(pid);
  QTest::mouseClick(find<QCheckBox>(QStringLiteral("todo_care")), Qt::LeftButton);  // untick what the nurse ticked
  QTest::mouseClick(find<QCheckBox>(QStringLiteral("todo_med")), Qt::LeftButton);
  click(QStringLiteral("btn_checkin"));
  const store::Records rows = store::query(QStringLiteral("SELECT * FROM adherence"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0].integer(QStringLiteral("medication_done")), 1);
  EXPECT_EQ(*rows[0].integer(QStringLiteral("care_done")), 1);  // the nurse's record stays
  EXPECT_EQ(*rows[0].integer(QStringLiteral("sleep_diet_done")), 0);
  EXPECT_EQ(rows[0].text(QStringLiteral("note")), QStringLiteral("护士电话随访；患者端打卡"));
}

// The check-in writes over the day's record the to-do was ticked from: once
// another desk has added a check-in of the day, changed or voided it, the
// check-in is refused, nothing is written and the ticks stay; shown again,
// the to-do checks in.
TEST_F(PortalPanelTest, ACheckInOverADayChangedElsewhereIsRefusedAndKeepsTheTicks) {
  const QString insert = QStringLiteral(
      "INSERT INTO adherence (patient_id, date, medication_done, care_done, sleep_diet_done, note) "
      "VALUES (?, ?, 0, 1, 0, '护士电话随访')");
  // Each statement takes the patient and then the date, in that order, because the loop binds the
  // same two values to all of them.
  const struct {
    const char* what;
    bool clinic_row;        // the day has the clinic's row when the to-do is shown
    const char* elsewhere;  // then another desk runs this (patient, today)
  } cases[] = {
      {"a check-in added", false,
       "INSERT INTO adherence (patient_id, date, medication_done, note) VALUES (?, ?, 1, '护士补录')"},
      {"the clinic's row changed", true, "UPDATE adherence SET sleep_diet_done=1 WHERE patient_id=? AND date=?"},
      {"the clinic's row voided", true,
       "UPDATE adherence SET voided_at='2024-05-17 09:00:00', void_reason='重复' WHERE patient_id=? AND date=?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty table, so the check-in that ends one case cannot affect the
    // next.
    store::execute(QStringLiteral("DELETE FROM adherence"));
    if (c.clinic_row) store::execute(insert, {pid, day(0)});
    open(pid);
    QTest::mouseClick(find<QCheckBox>(QStringLiteral("todo_med")), Qt::LeftButton);
    // This must run after open() and the tick: the page has then read the old state of the day,
    // and the click on the button is what meets the new one.
    store::execute(QString::fromUtf8(c.elsewhere), {pid, day(0)});
    // Taken after the other desk's change, so a difference found later can only come from the
    // refused check-in.
    const store::Records before = store::query(QStringLiteral("SELECT * FROM adherence ORDER BY id"));
    // Log entries are not deleted between cases, and each case ends with a successful check-in, so
    // the number is compared with its value before the click and not with 0.
    const qint64 logged = count(QStringLiteral("operation_logs WHERE action='患者打卡'"));
    dialogs.clear();
    click(QStringLiteral("btn_checkin"));
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("保存失败"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("该记录已被其他工作站修改，请刷新后再保存"));
    const store::Records after = store::query(QStringLiteral("SELECT * FROM adherence ORDER BY id"));
    ASSERT_EQ(after.size(), before.size());
    // Compares all columns, so a changed note or void mark would be noticed as well as a changed
    // flag.
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].values(), before[i].values());
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("todo_med"))->isChecked());
    EXPECT_EQ(count(QStringLiteral("operation_logs WHERE action='患者打卡'")), logged);

    panel->refresh();
    QApplication::processEvents();
    // After the refresh the box shows the stored row. In the first case the added row already has
    // medication done, and a click would untick it.
    if (!find<QCheckBox>(QStringLiteral("todo_med"))->isChecked())
      QTest::mouseClick(find<QCheckBox>(QStringLiteral("todo_med")), Qt::LeftButton);
    click(QStringLiteral("btn_checkin"));
    EXPECT_EQ(dialogs.last().title, QStringLiteral("打卡成功"));
    // Voided rows are left out, so the last case also needs a live row for the day beside the
    // voided one.
    EXPECT_EQ(count(QStringLiteral("adherence WHERE date=? AND voided_at IS NULL AND medication_done=1"), {day(0)}), 1);
  }
}

TEST_F(PortalPanelTest, AFailingWriteIsShownAndNothingReportedAsDone) {
  open(pid);
  // Inserts into the three tables now fail with the given reason, which the warnings must pass on
  // to the user.
  for (const char* table : {"adherence", "followups", "patient_messages"})
    refuse_writes(QLatin1String(table), QStringLiteral("INSERT"), QStringLiteral("磁盘已满"));
  // Without text the send button would stop at its warning about an empty message and never reach
  // the failing write.
  type(find<QLineEdit>(QStringLiteral("msg_entry")), QStringLiteral("你好"));
  for (const char* b : {"btn_checkin", "btn_diary", "btn_send"}) {
    dialogs.clear();
    click(QLatin1String(b));
    ASSERT_EQ(dialogs.calls().size(), 1u) << b;
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn")) << b;
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("磁盘已满"))) << b;
  }
  EXPECT_EQ(count(QStringLiteral("operation_logs WHERE action IN ('患者打卡','症状日记','医患留言')")), 0);
  // The draft must survive the failure, so the patient can send it again without retyping.
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("msg_entry"))->text(), QStringLiteral("你好"));
}

TEST_F(PortalPanelTest, DiarySubmissionStoresThePayloadAndShowsTheEntry) {
  open(pid);
  // Nothing has been chosen yet, so the first entry is stored with 0 for all seven ratings.
  click(QStringLiteral("btn_diary"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("提交成功"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("症状日记已提交，症状指数 0.0（越低越好），医生端可查看。"));
  store::Records rows = store::query(QStringLiteral("SELECT * FROM followups"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(QStringLiteral("tier")), QStringLiteral("居家自查"));
  EXPECT_EQ(rows[0].text(QStringLiteral("status")), QStringLiteral("done"));
  EXPECT_EQ(rows[0].text(QStringLiteral("due_date")), day(0));
  EXPECT_EQ(rows[0].text(QStringLiteral("created_at")), QStringLiteral("2024-05-17 10:00:00"));
  EXPECT_EQ(rows[0].text(QStringLiteral("completed_at")), QStringLiteral("2024-05-17 10:00:00"));
  EXPECT_EQ(*rows[0].integer(QStringLiteral("relapse_recorded")), 0);
  // The payload is compared as one string, which fixes the order of the keys, the spaces after
  // colons and commas, and unescaped Chinese text. The adjacent raw strings join into a single
  // line.
  EXPECT_EQ(
      rows[0].text(QStringLiteral("form_data")),
      QStringLiteral(R"({"type": "symptom_diary", "scores": {"fall": 0, "oil": 0, "itch": 0, "scale": 0, )"
                     R"("newhair": 0, "sleep": 0, "stress": 0}, "labels": {"fall": "0 几乎不掉", "oil": "0 清爽", )"
                     R"("itch": "0 无", "scale": "0 无", "newhair": "0 未见", "sleep": "0 很差", "stress": "0 无"}, )"
                     R"("note": "", "submitted_at": "2024-05-17 10:00:00"})"));
  EXPECT_EQ(count(QStringLiteral("operation_logs WHERE action='症状日记'")), 1);

  choose(QStringLiteral("symptom_fall"), 4);
  choose(QStringLiteral("symptom_oil"), 3);
  choose(QStringLiteral("symptom_itch"), 2);
  choose(QStringLiteral("symptom_scale"), 1);
  choose(QStringLiteral("symptom_newhair"), 3);
  type(find<QLineEdit>(QStringLiteral("diary_note")), QStringLiteral("  掉发多  "));
  click(QStringLiteral("btn_diary"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("症状日记已提交，症状指数 2.0（越低越好），医生端可查看。"));
  // The form keeps what was entered.
  EXPECT_EQ(find<QComboBox>(QStringLiteral("symptom_fall"))->currentText(), QStringLiteral("4 大量"));
  const ui::RowsModel* table = ui::rows_model(find<QTreeView>(QStringLiteral("diary_table")));
  // A second diary of the same day adds a row, unlike a check-in, which updates one. With the
  // clock frozen both entries carry the same time, and the later one must still come first.
  ASSERT_EQ(table->size(), 2);
  // After the date come the ratings for hair fall, oil, itch and new hair, then the symptom index
  // and the note, with the typed spaces around it trimmed. Scale, sleep and stress have no column.
  EXPECT_EQ(table->row(0).cells,
            (QStringList{day(0), QStringLiteral("4.0"), QStringLiteral("3.0"), QStringLiteral("2.0"),
                         QStringLiteral("3.0"), QStringLiteral("2.0"), QStringLiteral("掉发多")}));
  const QStringList chart = chart_texts(find<QWidget>(QStringLiteral("diary_chart")));
  for (const char* name : {"症状自评趋势", "掉发量", "头皮出油", "瘙痒/刺痛", "新生毛发", "症状指数"})
    EXPECT_TRUE(chart.contains(QString::fromUtf8(name))) << name;
  // The tiles and the report see the new entry at once.
  EXPECT_EQ(tile_value(5), QStringLiteral("2.0"));
  // The two entries of this week have the indexes 0.0 and 2.0, so their mean is 1.00.
  EXPECT_TRUE(text(QStringLiteral("report_text")).contains(QStringLiteral("症状指数：本周均值 1.00")));
}

TEST_F(PortalPanelTest, DiaryChartDropsASeriesAnEntryLacksAndSkipsUnreadableRows) {
  // Stores the form text exactly as given, dated yesterday, so malformed content can be put in
  // that the page itself would not write.
  auto diary = [this](const char* form) {
    store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, form_data, created_at, "
                                  "completed_at) VALUES (?,'居家自查',?,'done',?,?,?)"),
                   {pid, day(-1), QString::fromUtf8(form), day(-1), day(-1)});
  };
  // The new-hair rating is in this entry but not in the next, so that series is dropped from the
  // chart while hair fall, present in both, stays.
  diary(R"({"scores": {"fall": 1, "oil": 1, "itch": 1, "newhair": 2}})");
  diary(R"({"scores": {"fall": 2, "oil": 1, "itch": 0}})");
  // Three kinds of unreadable form follow: text that is not JSON, JSON that is not an object, and
  // a rating that is not a number. None gets a table row, so two of the five entries remain.
  diary("garbage");
  diary(R"("not an object")");
  diary(R"({"scores": {"fall": "many"}})");
  open(pid);
  EXPECT_EQ(ui::rows_model(find<QTreeView>(QStringLiteral("diary_table")))->size(), 2);
  const QStringList chart = chart_texts(find<QWidget>(QStringLiteral("diary_chart")));
  EXPECT_TRUE(chart.contains(QStringLiteral("掉发量")));
  EXPECT_FALSE(chart.contains(QStringLiteral("新生毛发")));

  store::execute(QStringLiteral("DELETE FROM followups"));
  panel->refresh();
  EXPECT_EQ(find<QLabel>(QStringLiteral("diary_chart_hint"))->text(),
            QStringLiteral("暂无量化症状日记，请在左侧提交首次自评（建议每周 1-2 次）"));
  diary(R"({"scores": {"sleep": 1}})");  // an entry, but nothing to chart
  panel->refresh();
  EXPECT_EQ(find<QLabel>(QStringLiteral("diary_chart_hint"))->text(), QStringLiteral("数据不足，无法绘制趋势"));
}

TEST_F(PortalPanelTest, PhotosNewestFirstWithPreviewMissingAndUnreadableFiles) {
  // The proportions are chosen for the checks below. This image is 1800 × 1400, the newest is 1200
  // × 300, exactly four to one.
  const qint64 first = add_image(day(-30), QStringLiteral("p1_a.jpg"), {1800, 1400});
  add_image(day(-10), QStringLiteral("p1_b.jpg"), {}, false);  // the middle file is missing
  add_image(day(0), QStringLiteral("p1_c.jpg"), {1200, 300});
  open(pid);
  auto* table = find<QTreeView>(QStringLiteral("photo_table"));
  const ui::RowsModel* model = ui::rows_model(table);
  ASSERT_EQ(model->size(), 3);
  EXPECT_EQ(model->row(0).cells.at(0), day(0));
  EXPECT_EQ(model->row(2).cells.at(0), day(-30));
  auto* preview = find<QLabel>(QStringLiteral("photo_preview"));
  ASSERT_FALSE(preview->pixmap().isNull());
  EXPECT_LE(preview->pixmap().width(), 520);
  // A height of a quarter of the width shows that the proportions were kept and that the newest
  // image, the only one of that shape, is previewed without a click.
  EXPECT_EQ(preview->pixmap().height(), preview->pixmap().width() / 4);

  // The rows are painted on the view's viewport, so the click goes there, at the centre of the
  // row's rectangle in viewport coordinates.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 0)).center());
  settle_preview();
  EXPECT_TRUE(preview->pixmap().isNull());
  EXPECT_EQ(preview->text(), QStringLiteral("图像文件缺失：\n%1").arg(image_path(QStringLiteral("p1_b.jpg"))));
  click(QStringLiteral("btn_view"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("图像文件不存在"));

  // Chosen while the picture chosen before it still decodes: the earlier
  // picture never reaches the preview.
  ui::select_row(table, 2);
  ui::select_row(table, 1);
  pictures::decode_pool().waitForDone();
  QApplication::processEvents();
  EXPECT_FALSE(panel->preview_pending());
  EXPECT_TRUE(preview->pixmap().isNull());
  EXPECT_EQ(preview->text(), QStringLiteral("图像文件缺失：\n%1").arg(image_path(QStringLiteral("p1_b.jpg"))));

  // The comparison leaves out the missing file and ignores the selection.
  click(QStringLiteral("btn_compare"));
  QWidget* cmp = window_named(QStringLiteral("image_compare"));
  ASSERT_NE(cmp, nullptr);
  EXPECT_EQ(cmp->windowTitle(), QStringLiteral("治疗进展对比"));
  // 920 × 560 where the screen has room (the test screen is narrower).
  EXPECT_EQ(cmp->size(),
            QSize(920, 560).boundedTo(cmp->screen()->availableGeometry().marginsRemoved(ui::FRAME_GUESS).size()));
  const auto captions = cmp->findChildren<QLabel*>(QStringLiteral("compare_caption"));
  ASSERT_EQ(captions.size(), 2);
  EXPECT_EQ(captions[0]->text(), QStringLiteral("治疗前 / 最早\n%1  皮肤镜").arg(day(-30)));
  EXPECT_EQ(captions[1]->text(), QStringLiteral("最近\n%1  皮肤镜").arg(day(0)));
  const auto pictures = cmp->findChildren<QLabel*>(QStringLiteral("compare_picture"));
  // Scaled to a width of 420, the height is 1400 × 420 / 1800 = 326.67, cut down to 326.
  EXPECT_EQ(pictures[0]->pixmap().size(), QSize(420, 326));
  EXPECT_EQ(find_child<QLabel>(cmp, QStringLiteral("compare_footer"))->text(),
            QStringLiteral("共 2 张影像，间隔 30 天。建议固定光照与角度拍摄，便于客观对比。"));

  // The 1800 × 1400 image opens at 900 × 700 in a 920 × 720 window.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(2, 0)).center());
  click(QStringLiteral("btn_view"));
  QWidget* viewer = window_named(QStringLiteral("image_viewer"));
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("影像查看 - %1 皮肤镜").arg(day(-30)));
  EXPECT_EQ(find_child<QLabel>(viewer, QStringLiteral("viewer_picture"))->pixmap().size(), QSize(900, 700));
  // The window is the 900 × 700 picture plus 20 pixels each way.
  EXPECT_EQ(viewer->size(), QSize(920, 720));
  (void)first;

  // A file that is not a picture: the preview says why, the comparison fails
  // before any window is left open.
  close_windows(QStringLiteral("image_compare"));
  // The file is overwritten in place, so it exists and passes as present. Only decoding it can
  // fail, which is a different case from the missing file above.
  QFile bad(image_path(QStringLiteral("p1_c.jpg")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a picture");
  bad.close();
  panel->refresh();
  settle_preview();
  EXPECT_TRUE(preview->text().startsWith(QStringLiteral("无法预览：")));
  dialogs.clear();
  click(QStringLiteral("btn_compare"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("对比失败"));
  EXPECT_FALSE(dialogs.last().text.isEmpty());
  EXPECT_EQ(window_named(QStringLiteral("image_compare")), nullptr);
}

TEST_F(PortalPanelTest, ViewWithoutSelectionAndCompareWithOneImage) {
  add_image(day(0), QStringLiteral("p1_a.jpg"));
  open(pid);
  // The page selects a row by itself when it has images, so the selection must be removed to reach
  // the warning.
  find<QTreeView>(QStringLiteral("photo_table"))->clearSelection();
  click(QStringLiteral("btn_view"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先在列表中选择一条影像"));
  click(QStringLiteral("btn_compare"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("至少需要 2 张有效影像才能对比（当前 1 张）"));
}

TEST_F(PortalPanelTest, MessagesSendAsPatientOrDoctorAndMarkRepliesRead) {
  open(pid);
  message("doctor", "请按时复诊", 0);  // a reply written elsewhere, not yet read
  // The home text is built before replies are marked as read, so this refresh still announces the
  // message although the table has no unread one afterwards. The next refresh finds nothing to
  // announce.
  panel->refresh();
  // Counted before this refresh marked it read.
  EXPECT_TRUE(text(QStringLiteral("home_text")).contains(QStringLiteral("您有 1 条医生回复未读，见「联系医生」。")));
  EXPECT_EQ(count(QStringLiteral("patient_messages WHERE read_flag=0")), 0);
  panel->refresh();
  EXPECT_FALSE(text(QStringLiteral("home_text")).contains(QStringLiteral("未读")));

  auto* entry = find<QLineEdit>(QStringLiteral("msg_entry"));
  type(entry, QStringLiteral("   "));
  click(QStringLiteral("btn_send"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请输入消息内容"));
  // The one message is the doctor's from above; the entry of spaces was not stored.
  EXPECT_EQ(count(QStringLiteral("patient_messages")), 1);

  // type() adds to what is there, and the rejected spaces are still in the field.
  entry->clear();
  type(entry, QStringLiteral(" 药吃完了 "));
  QTest::keyClick(entry, Qt::Key_Return);  // Enter sends as the patient
  // No clearing is needed this time because a successful send empties the field.
  type(entry, QStringLiteral("请来院复查"));
  click(QStringLiteral("btn_reply"));
  const store::Records rows = store::query(QStringLiteral("SELECT * FROM patient_messages ORDER BY id"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].text(QStringLiteral("sender")), QStringLiteral("patient"));
  // The patient's message has no sender name, and its read flag stays 0. The reply carries the
  // signed-in doctor's name and ends up as read.
  EXPECT_EQ(rows[1].text(QStringLiteral("sender_name")), QString());
  EXPECT_EQ(rows[1].text(QStringLiteral("content")), QStringLiteral("药吃完了"));
  EXPECT_EQ(*rows[1].integer(QStringLiteral("read_flag")), 0);
  EXPECT_EQ(rows[2].text(QStringLiteral("sender")), QStringLiteral("doctor"));
  EXPECT_EQ(rows[2].text(QStringLiteral("sender_name")), app->user->text(QStringLiteral("name")));
  EXPECT_EQ(*rows[2].integer(QStringLiteral("read_flag")), 1);
  EXPECT_EQ(count(QStringLiteral("operation_logs WHERE action='医患留言' AND detail=?"),
                  {QStringLiteral("id=%1 doctor").arg(pid)}),
            1);
  EXPECT_TRUE(entry->text().isEmpty());
  const QString shown = text(QStringLiteral("msg_text"));
  EXPECT_TRUE(shown.contains(QStringLiteral("我（患者）  2024-05-17 10:00:00\n药吃完了\n")));
  EXPECT_TRUE(shown.contains(
      QStringLiteral("医生 %1  2024-05-17 10:00:00\n请来院复查").arg(app->user->text(QStringLiteral("name")))));
}

TEST_F(PortalPanelTest, AThousandMessagesAreScrolledToTheEnd) {
  // One transaction commits all thousand inserts together, which is far quicker than a commit for
  // each.
  store::transaction([this](store::Connection& c) {
    for (int i = 0; i < 1000; ++i)
      c.execute(QStringLiteral("INSERT INTO patient_messages (patient_id, sender, content, created_at, read_flag) "
                               "VALUES (?,?,?,?,0)"),
                {pid, i % 2 ? QStringLiteral("doctor") : QStringLiteral("patient"), QStringLiteral("消息 %1").arg(i),
                 QStringLiteral("2024-05-16 09:00:00")});
  });
  open(pid);
  QScrollBar* bar = find<QPlainTextEdit>(QStringLiteral("msg_text"))->verticalScrollBar();
  // Without this the next check would prove nothing: if all the text fitted, value and maximum
  // would both be 0.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  // All messages have the same time, so the last one inserted must still be shown last.
  EXPECT_TRUE(text(QStringLiteral("msg_text")).endsWith(QStringLiteral("消息 999\n\n")));
}

TEST_F(PortalPanelTest, EducationFollowsTheDictionaryOnTheNextRefresh) {
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?,?)"),
                 {pid, QStringLiteral("头癣")});
  open(pid);
  EXPECT_TRUE(text(QStringLiteral("edu_text")).startsWith(QStringLiteral("为您定制：头癣（感染相关脱发）\n")));
  const QString before = reference::category_of(QStringLiteral("头癣"));
  // This edits the shared tables in memory, not the test's database, so it is not undone with the
  // test's home. The old category is put back before the expectation; the page's text was already
  // drawn by the refresh in between.
  dictionary::edit_tables().disease_category.insert_or_assign(QStringLiteral("头癣"), QStringLiteral("瘢痕性"));
  panel->refresh();
  dictionary::edit_tables().disease_category.insert_or_assign(QStringLiteral("头癣"), before);
  EXPECT_TRUE(
      text(QStringLiteral("edu_text")).startsWith(QStringLiteral("为您定制：头癣（瘢痕性脱发）\n\n疾病认知\n")));
}

TEST_F(PortalPanelTest, WeeklyReportButtonRedrawsTextAndFourteenBars) {
  open(pid);
  // Inserted after the page was drawn, so the report can only know of it through the button.
  store::execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, sleep_diet_done) "
                                "VALUES (?,?,1,1,1)"),
                 {pid, day(0)});
  click(QStringLiteral("btn_report"));
  EXPECT_TRUE(text(QStringLiteral("report_text")).contains(QStringLiteral("打卡：本周 1/7 天，上周 0/7 天（上升）")));
  auto* canvas = find<QWidget>(QStringLiteral("report_chart"))->findChild<ui::ChartCanvas*>();
  ASSERT_NE(canvas, nullptr);
  int bars = 0;
  // The comparison adds 1 for each rectangle and 0 for other items. Only one day has a check-in,
  // so all fourteen bars are there only if empty days are drawn too.
  for (const ui::ChartItem& i : canvas->items()) bars += i.kind == ui::ChartItem::Kind::Rect;
  EXPECT_EQ(bars, 14);
  EXPECT_TRUE(chart_texts(find<QWidget>(QStringLiteral("report_chart"))).contains(QStringLiteral("05-17")));
}
