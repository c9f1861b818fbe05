// The follow-up panel driven as a doctor would: creating tasks, reading the
// three lists, completing tasks through the form window, calling lost ones back.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "core/followup/followup_form.h"
#include "gui/followup/followup_panel.h"
#include "gui/kit/scroll_page.h"
#include "gui/kit/theme.h"
#include "support/find_child.h"
#include "support/workflow_fixture.h"

namespace {

// Shared lookups and row builders for the tests. The widget helpers search by object name at each
// call, so they work after open() has run. The row helpers go straight to the store, past the
// panel: a row they add shows up when the panel next reads its lists, at open() or refresh(), and
// they add no operation log entry of their own.
class FollowupPanelTest : public WorkflowFixture<FollowupPanel> {
 protected:
  QTreeView* open_list() const { return find<QTreeView>(QStringLiteral("open_list")); }
  QTreeView* done_list() const { return find<QTreeView>(QStringLiteral("done_list")); }
  QTreeView* lost_list() const { return find<QTreeView>(QStringLiteral("lost_list")); }
  QComboBox* tier() const { return find<QComboBox>(QStringLiteral("tier")); }
  QComboBox* cycle() const { return find<QComboBox>(QStringLiteral("cycle")); }
  // findText gives -1 for a name the drop-down does not offer, and setting -1 clears the choice. A
  // misspelt tier therefore shows up as the panel's refusal for a missing tier, not as an error
  // here.
  void choose_tier(const QString& name) { tier()->setCurrentIndex(tier()->findText(name)); }
  void type_cycle(const QString& text) { type_into(cycle()->lineEdit(), text); }
  // The due date is a QVariant so that a test can store NULL with QVariant() as well as an empty
  // string; the sweep treats the two differently. The status is stored as given, with no check
  // against the date, and the result is used as the new row's id.
  static qint64 add_task(qint64 pid, const QVariant& due, const QString& status,
                         const QString& tier = QStringLiteral("常规随访"), const QString& form = {}) {
    return store::execute(
        QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, form_data) VALUES (?,?,?,?,?)"),
        {pid, tier, due, status, form});
  }
  // The row must exist, since at(0) takes the first record without looking at the size.
  static store::Record task(qint64 id) {
    return store::query(QStringLiteral("SELECT * FROM followups WHERE id=?"), {id}).at(0);
  }
  // Ordered by id, so back() is the task created last.
  static store::Records tasks() { return store::query(QStringLiteral("SELECT * FROM followups ORDER BY id")); }
  // The list row showing the task.
  static int row_of(QTreeView* list, qint64 id) { return ui::rows_model(list)->find_key(QVariant(id)); }
  // Form windows are found as children of the panel although each is a window of its own. A closed
  // one still counts until its deferred deletion has been handled.
  QList<FollowupFormWindow*> forms() const { return panel->findChildren<FollowupFormWindow*>(); }
  // Goes the doctor's way: select the row, press complete, take the form found last. When the
  // panel refuses while other forms are open, this returns one of those older forms and not null,
  // so a refusal has to be checked by comparing the number of forms.
  FollowupFormWindow* open_form(qint64 id) {
    click_row(open_list(), row_of(open_list(), id));
    click(QStringLiteral("btn_complete"));
    const auto all = forms();
    return all.empty() ? nullptr : all.back();
  }
  // Inserts the text at the cursor in one piece, so newlines, tabs and unusual spaces reach the
  // field unchanged. ASSERT_NE returns from this helper alone; the calling test carries on after a
  // missing field.
  static void write_field(FollowupFormWindow* form, const QString& key, const QString& text) {
    auto* f = form->findChild<QPlainTextEdit*>(QStringLiteral("form_") + key);
    ASSERT_NE(f, nullptr) << key.toStdString();
    f->setFocus();
    f->insertPlainText(text);
  }
};

}  // namespace

TEST_F(FollowupPanelTest, CreatesATaskForTheCurrentPatientFromTierAndCycle) {
  // Late December makes the cycle cross the year: 28 December plus 7 days is day 35, which less
  // the 31 days of December is 4 January 2025.
  store::set_fixed_time(QDateTime(QDate(2024, 12, 28), QTime(8, 5, 0)));
  app->set_patient(add_patient(3, QStringLiteral("王五")));
  open();
  QStringList tiers;
  // This reads the core table, not the drop-down. That the drop-down offers the names is shown by
  // choose_tier below, since an unknown name would leave no tier chosen and no task created.
  for (const auto& [name, cycles] : followup_form::FOLLOWUP_TIERS) tiers << name;
  EXPECT_EQ(tiers, (QStringList{QStringLiteral("密集随访"), QStringLiteral("常规随访"), QStringLiteral("维持随访")}));
  QStringList offered;
  for (int i = 0; i < cycle()->count(); ++i) offered << cycle()->itemText(i);
  EXPECT_EQ(offered, (QStringList{QStringLiteral("7"), QStringLiteral("14"), QStringLiteral("30"), QStringLiteral("90"),
                                  QStringLiteral("180")}));

  choose_tier(QStringLiteral("密集随访"));
  cycle()->setCurrentIndex(0);
  click(QStringLiteral("btn_create_task"));
  const store::Records rows = tasks();
  // ASSERT, because rows[0] below must not be read from an empty result.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].integer(QStringLiteral("patient_id")), 3);
  EXPECT_EQ(rows[0].text(QStringLiteral("tier")), QStringLiteral("密集随访"));
  EXPECT_EQ(rows[0].text(QStringLiteral("due_date")), QStringLiteral("2025-01-04"));
  EXPECT_EQ(rows[0].text(QStringLiteral("status")), QStringLiteral("pending"));
  EXPECT_EQ(rows[0].text(QStringLiteral("created_at")), QStringLiteral("2024-12-28 08:05:00"));
  EXPECT_EQ(rows[0].integer(QStringLiteral("relapse_recorded")), 0);
  // A new task holds NULL here, not an empty text; an empty form that was submitted is stored
  // differently, with each key present.
  EXPECT_TRUE(rows[0].value(QStringLiteral("form_data")).isNull());
  EXPECT_TRUE(rows[0].value(QStringLiteral("completed_at")).isNull());
  EXPECT_TRUE(
      has_call(QStringLiteral("info"), QStringLiteral("创建"), QStringLiteral("随访任务已创建，到期日 2025-01-04")));
  EXPECT_EQ(log_entries(QStringLiteral("创建随访")),
            (std::vector<LogEntry>{
                {QStringLiteral("创建随访"), QStringLiteral("患者"), QStringLiteral("id=3 密集随访 到期2025-01-04")}}));
  // Listed at once; the drop-downs keep their choices.
  EXPECT_EQ(column(open_list(), 0), QStringList{QStringLiteral("2025-01-04")});
  EXPECT_EQ(column(open_list(), 1), QStringList{QStringLiteral("王五")});
  EXPECT_EQ(tier()->currentText(), QStringLiteral("密集随访"));
  EXPECT_EQ(cycle()->currentText(), QStringLiteral("7"));
}

// Due dates are counted from the fixture's clock, which stands at 2024-03-01. As 2024 is a leap
// year, -2 days passes 29 February and lands on 28 February, and 30 days gives 31 March.
TEST_F(FollowupPanelTest, TypedCyclesAreWholeNumbersOfDaysOrNothingIsWritten) {
  app->set_patient(add_patient(1, QStringLiteral("甲")));
  open();
  choose_tier(QStringLiteral("常规随访"));
  // Accepted are zero, a minus or plus sign and surrounding spaces. Refused are a unit after the
  // number, a decimal, and a number of days that leads out of the date range. Blanks alone count
  // as no cycle chosen and get the message for a missing choice. Title and message are left empty
  // for accepted input, where they are not compared.
  const struct {
    const char* typed;
    const char* due;  // empty: refused
    const char* title;
    const char* message;
  } cases[] = {
      {"0", "2024-03-01", "", ""},
      {"-2", "2024-02-28", "", ""},
      {" 30 ", "2024-03-31", "", ""},
      {"+14", "2024-03-15", "", ""},
      {"7天", "", "必填", "周期须为整数天数"},
      {"3.5", "", "必填", "周期须为整数天数"},
      {"   ", "", "必填", "请选择分层与周期"},
      {"99999999", "", "必填", "周期天数超出有效日期范围"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Counted anew in each pass, since the accepted cases leave their tasks in the table.
    const qint64 before = count(QStringLiteral("followups"));
    // Cleared so that the size check below counts the dialogs of this click alone.
    dialogs.clear();
    type_cycle(QString::fromUtf8(c.typed));
    click(QStringLiteral("btn_create_task"));
    // A first character other than the terminating zero means a due date is expected, so the input
    // has to be accepted.
    if (*c.due) {
      ASSERT_EQ(count(QStringLiteral("followups")), before + 1);
      EXPECT_EQ(tasks().back().text(QStringLiteral("due_date")), QString::fromLatin1(c.due));
    } else {
      EXPECT_EQ(count(QStringLiteral("followups")), before);
      ASSERT_EQ(dialogs.calls().size(), 1u);
      EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
      EXPECT_EQ(dialogs.last().title, QString::fromUtf8(c.title));
      EXPECT_EQ(dialogs.last().text, QString::fromUtf8(c.message));
    }
  }
  // The negative cycle's task lies in the past and is listed overdue at once.
  EXPECT_EQ(task(tasks()[1].integer(QStringLiteral("id")).value()).text(QStringLiteral("status")),
            QStringLiteral("overdue"));
  // One entry for each accepted case, 0, -2, 30 and +14; the four refused ones leave no trace in
  // the log.
  EXPECT_EQ(log_entries(QStringLiteral("创建随访")).size(), 4u);

  // Without a tier, without a patient, with a deleted patient: nothing written.
  const qint64 before = count(QStringLiteral("followups"));
  type_cycle(QStringLiteral("7"));
  // The cycle is valid by now, so the missing tier is the sole reason for the refusal. The next
  // steps likewise restore the tier first and then take away the patient.
  tier()->setCurrentIndex(-1);
  click(QStringLiteral("btn_create_task"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请选择分层与周期"));
  choose_tier(QStringLiteral("常规随访"));
  app->set_patient(std::nullopt);
  click(QStringLiteral("btn_create_task"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先建档并选中患者"));
  // No patient 42 was added, so this id stands for one deleted after being selected. The panel has
  // to look the patient up when the button is pressed instead of relying on the id being set.
  app->set_patient(42);
  click(QStringLiteral("btn_create_task"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("该患者已不存在，请重新选择患者"));
  // One count covers all three refusals above.
  EXPECT_EQ(count(QStringLiteral("followups")), before);
}

// Seven tasks of two patients, added in an order unlike the one expected in the lists, so that the
// sorting is really exercised.
TEST_F(FollowupPanelTest, ListsShowEveryPatientsTasksWithTheirTrueStatusAndColours) {
  add_patient(1, QStringLiteral("甲"));
  add_patient(2, QStringLiteral("乙"));
  // Due on the day of the clock, this task stays pending; the sweep takes a task once its due date
  // lies before today.
  const qint64 today = add_task(1, QStringLiteral("2024-03-01"), QStringLiteral("pending"));
  const qint64 yesterday = add_task(2, QStringLiteral("2024-02-29"), QStringLiteral("pending"));
  // As text an empty string is less than a date, so this task sorts before the dated ones and is
  // swept to overdue. The NULL below sorts before it and stays pending, since comparing NULL with
  // a date is not true in SQL.
  const qint64 empty = add_task(1, QString(""), QStringLiteral("pending"));
  const qint64 null_due = add_task(1, QVariant(), QStringLiteral("pending"));
  const qint64 done = add_task(2, QStringLiteral("2024-02-01"), QStringLiteral("done"));
  // This tier is not among the three that can be chosen, and the form text is JSON instead of the
  // quoted literal the form window writes. The done list must show such a row all the same.
  const qint64 diary = add_task(1, QStringLiteral("2024-02-20"), QStringLiteral("done"), QStringLiteral("居家自查"),
                                QStringLiteral(R"({"scores": {"itch": 2}, "note": ""})"));
  const qint64 lost = add_task(2, QStringLiteral("2024-01-15"), QStringLiteral("lost"));
  // Patient 1 is current, yet the tasks of patient 2 are expected below: without a filter the
  // lists do not depend on the current patient.
  app->set_patient(1);
  open();
  // Swept before listing: the task due yesterday shows overdue at once.
  const auto* model = ui::rows_model(open_list());
  // ASSERT, so that the row numbers 0 to 3 used below exist.
  ASSERT_EQ(model->size(), 4);
  EXPECT_EQ(model->key(0), QVariant(null_due));  // no due date sorts first, never swept
  EXPECT_EQ(model->key(1), QVariant(empty));
  EXPECT_EQ(model->key(2), QVariant(yesterday));
  EXPECT_EQ(model->key(3), QVariant(today));
  EXPECT_EQ(column(open_list(), 4), (QStringList{QStringLiteral("pending"), QStringLiteral("overdue"),
                                                 QStringLiteral("overdue"), QStringLiteral("pending")}));
  // This column carries the patient's id: row 2 is the task of patient 2 due yesterday, the other
  // three belong to patient 1.
  EXPECT_EQ(column(open_list(), 5),
            (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")}));
  EXPECT_EQ(column(open_list(), 0).at(2), QStringLiteral("2024-02-29"));
  EXPECT_EQ(column(open_list(), 1).at(2), QStringLiteral("乙"));
  EXPECT_EQ(column(open_list(), 2).at(2), QStringLiteral("M2"));
  EXPECT_EQ(column(open_list(), 3).at(2), QStringLiteral("常规随访"));

  // Colour and font are read from the model's roles, so the checks do not depend on how the style
  // paints a row. An invalid font role, as on the pending row, leaves the view's own font in use.
  const auto fg = [](const QTreeView* t, int row) {
    return t->model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>();
  };
  const auto font = [](const QTreeView* t, int row) { return t->model()->index(row, 4).data(Qt::FontRole); };
  EXPECT_EQ(fg(open_list(), 3), QColor(QLatin1String(ui::MUTED)));
  EXPECT_FALSE(font(open_list(), 3).isValid());
  EXPECT_EQ(fg(open_list(), 2), QColor(QLatin1String(ui::DANGER)));
  EXPECT_TRUE(font(open_list(), 2).value<QFont>().bold());
  EXPECT_EQ(font(open_list(), 2).value<QFont>().pointSize(), 9);
  // Done tasks are ordered by due date as well, 1 February before 20 February.
  EXPECT_EQ(ui::rows_model(done_list())->key(0), QVariant(done));
  EXPECT_EQ(ui::rows_model(done_list())->key(1), QVariant(diary));
  EXPECT_EQ(column(done_list(), 3).at(1), QStringLiteral("居家自查"));
  EXPECT_EQ(fg(done_list(), 0), QColor(QLatin1String(ui::SUCCESS)));
  EXPECT_TRUE(font(done_list(), 0).value<QFont>().bold());
  EXPECT_EQ(column(lost_list(), 4), QStringList{QStringLiteral("lost")});
  EXPECT_EQ(fg(lost_list(), 0), QColor(QLatin1String(ui::ACCENT)));
  EXPECT_EQ(ui::rows_model(lost_list())->key(0), QVariant(lost));

  // A patient deleted with its tasks leaves the lists at the next refresh.
  store::execute(QStringLiteral("DELETE FROM followups WHERE patient_id=2"));
  store::execute(QStringLiteral("DELETE FROM patients WHERE id=2"));
  panel->refresh();
  // Of the four open tasks one belonged to patient 2, which leaves three; the only lost task was
  // that patient's too.
  EXPECT_EQ(ui::rows_model(open_list())->size(), 3);
  EXPECT_EQ(ui::rows_model(lost_list())->size(), 0);
}

TEST_F(FollowupPanelTest, CompletingOpensABoundFormAndRecordsItOnce) {
  app->set_patient(add_patient(1, QStringLiteral("甲")));
  const qint64 first = add_task(1, QStringLiteral("2024-03-05"), QStringLiteral("pending"));
  const qint64 second = add_task(1, QStringLiteral("2024-03-09"), QStringLiteral("pending"));
  open();
  click(QStringLiteral("btn_complete"));
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("请选择一条随访任务")));
  EXPECT_TRUE(forms().empty());

  FollowupFormWindow* a = open_form(first);
  ASSERT_NE(a, nullptr);
  FollowupFormWindow* b = open_form(first);  // a second window for the same task
  FollowupFormWindow* c = open_form(second);
  // The panel does not prevent two windows for one task. What keeps the task from being completed
  // twice is the check made on submitting, tested further down with b.
  ASSERT_EQ(forms().size(), 3u);
  EXPECT_TRUE(a->isWindow());
  EXPECT_FALSE(a->isModal());
  EXPECT_EQ(a->windowTitle(), QStringLiteral("标准化随访表单 - 甲（2024-03-05）"));
  EXPECT_EQ(a->size(), QSize(460, 420));
  {
    // Every field shows at that size: the page has nothing to scroll.
    a->show();
    // Layout and scroll bar range are worked out while events are processed; before that the
    // maximum would say nothing about the shown page.
    QApplication::processEvents();
    auto* page = a->findChild<ui::ScrollPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(page->verticalScrollBar()->isVisible());
  }
  // The form keeps the id it was opened with, so a later selection in the list does not change
  // which task it completes.
  EXPECT_EQ(c->followup_id(), second);

  // Spaces at both ends are to be trimmed while the newline and the tab inside stay. The next
  // field has both kinds of quotes and a backslash, which must survive the quoting of the stored
  // text.
  write_field(a, QStringLiteral("symptom_selfcheck"), QStringLiteral("  掉发减少\n瘙痒\t轻 "));
  write_field(a, QStringLiteral("scalp_status"), QStringLiteral("it's \"ok\" C:\\x"));
  // The ideographic space U+3000 is trimmed at the ends like an ordinary one.
  write_field(a, QStringLiteral("lifestyle"), QStringLiteral("\u3000作息规律\u3000"));
  // Characters pasted from web pages and office documents are kept as typed.
  write_field(a, QStringLiteral("med_adherence"), QStringLiteral("不\u00a0换行"));
  write_field(a, QStringLiteral("adverse_event"), QStringLiteral("行\u2028分"));
  // The relapse answers go into columns of their own, not into form_data, and are trimmed too.
  find_child<QCheckBox>(a, QStringLiteral("relapse_recorded"))->setChecked(true);
  type_into(a->findChild<QLineEdit*>(QStringLiteral("relapse_cause")), QStringLiteral(" 熬夜 "));
  type_into(a->findChild<QLineEdit*>(QStringLiteral("relapse_plan")), QStringLiteral("调整作息"));
  // A QPointer turns null when its object is destroyed, so it can still be asked after the submit,
  // when the plain pointer a may no longer be used.
  QPointer<FollowupFormWindow> a_alive(a);
  click(QStringLiteral("btn_submit"), a);
  QApplication::processEvents();
  // Deferred deletions can stay queued through processEvents when no event loop is running, so
  // they are sent explicitly here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(a_alive.isNull());  // closed

  const QString literal = QStringLiteral(
      "{'symptom_selfcheck': '掉发减少\\n瘙痒\\t轻', 'scalp_status': 'it\\'s \"ok\" C:\\\\x', 'med_adherence': "
      "'不\\xa0换行', "
      "'adverse_event': '行\\u2028分', 'lifestyle': '作息规律'}");
  store::Record r = task(first);
  EXPECT_EQ(r.text(QStringLiteral("status")), QStringLiteral("done"));
  EXPECT_EQ(r.text(QStringLiteral("form_data")), literal);
  EXPECT_EQ(r.text(QStringLiteral("completed_at")), QStringLiteral("2024-03-01 09:30:15"));
  EXPECT_EQ(r.integer(QStringLiteral("relapse_recorded")), 1);
  EXPECT_EQ(r.text(QStringLiteral("relapse_cause")), QStringLiteral("熬夜"));
  EXPECT_EQ(r.text(QStringLiteral("relapse_plan")), QStringLiteral("调整作息"));
  // The reverse way: parsing the literal gives back the quotes and the backslash as they were
  // typed.
  EXPECT_EQ(followup_form::parse_form(literal).at("scalp_status"), "it's \"ok\" C:\\x");
  EXPECT_TRUE(has_call(QStringLiteral("info"), QStringLiteral("完成"), QStringLiteral("随访已记录")));
  EXPECT_EQ(log_entries(QStringLiteral("完成随访")),
            (std::vector<LogEntry>{
                {QStringLiteral("完成随访"), QStringLiteral("患者"), QStringLiteral("followup=%1").arg(first)}}));
  EXPECT_EQ(row_of(done_list(), first), 0);
  EXPECT_EQ(row_of(open_list(), first), -1);

  // The second window, opened before the task was done, is refused and
  // stays open with what was typed into it.
  dialogs.clear();
  write_field(b, QStringLiteral("adverse_event"), QStringLiteral("后写的"));
  // Window b was opened while the task was pending. The submit finds it changed since then and
  // writes nothing, so neither the answers of the first window nor the single log entry may differ
  // afterwards.
  click(QStringLiteral("btn_submit"), b);
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("保存失败"),
                       QStringLiteral("该记录已被其他工作站修改，请刷新后再保存")));
  EXPECT_TRUE(b->isVisible());
  // Index 3 is adverse_event: the entries come in form order, after symptom_selfcheck,
  // scalp_status and med_adherence.
  EXPECT_EQ(b->entries().at(3).second, QStringLiteral("后写的"));
  EXPECT_EQ(task(first).text(QStringLiteral("form_data")), literal);
  EXPECT_EQ(log_entries(QStringLiteral("完成随访")).size(), 1u);
  // The done task can no longer be opened from a list read before it was done.
  ui::rows_model(open_list())->set_rows({{{QStringLiteral("2024-03-05")}, QVariant(first), {}, {}}});
  dialogs.clear();
  // The windows b and c are still open, so open_form returns one of them even though the panel
  // refuses. The unchanged count is what shows that no form was added.
  const qsizetype open_forms = forms().size();
  open_form(first);
  EXPECT_EQ(forms().size(), open_forms);
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("该随访任务已完成或已不存在")));
  EXPECT_EQ(row_of(open_list(), first), -1);  // read again

  // A form left empty stores every key with an empty value.
  click(QStringLiteral("btn_submit"), c);
  r = task(second);
  EXPECT_EQ(r.text(QStringLiteral("form_data")),
            QStringLiteral("{'symptom_selfcheck': '', 'scalp_status': '', 'med_adherence': '', 'adverse_event': '', "
                           "'lifestyle': ''}"));
  EXPECT_EQ(r.integer(QStringLiteral("relapse_recorded")), 0);
  EXPECT_EQ(r.text(QStringLiteral("relapse_cause")), QString());
  // A null and an empty QString compare equal, so the check above cannot tell whether the column
  // holds an empty text or NULL; this one can.
  EXPECT_FALSE(r.value(QStringLiteral("relapse_cause")).isNull());

  // A form for a task whose patient was deleted is refused too.
  const qint64 third = add_task(1, QStringLiteral("2024-03-10"), QStringLiteral("pending"));
  // add_task bypasses the panel, so without this refresh the new task would have no row to click.
  panel->refresh();
  FollowupFormWindow* d = open_form(third);
  ASSERT_NE(d, nullptr);
  store::execute(QStringLiteral("DELETE FROM followups WHERE patient_id=1"));
  store::execute(QStringLiteral("DELETE FROM patients WHERE id=1"));
  dialogs.clear();
  click(QStringLiteral("btn_submit"), d);
  // The message differs from the one window b got: there the task still existed but had changed,
  // here its row is gone.
  EXPECT_EQ(dialogs.last().text, QStringLiteral("该随访任务已完成或已不存在"));
  EXPECT_EQ(count(QStringLiteral("followups")), 0);
}

TEST_F(FollowupPanelTest, CallBackReturnsALostTaskToTheOverdueList) {
  add_patient(1, QStringLiteral("甲"));
  // The due date lies a month after the fixture's clock. The task still becomes overdue below, so
  // calling back sets that status directly and does not derive it from the date.
  const qint64 lost = add_task(1, QStringLiteral("2024-04-01"), QStringLiteral("lost"));
  open();
  click(QStringLiteral("btn_call_back"));
  // With no row selected this button does nothing and shows no message, unlike the button that
  // completes a task.
  EXPECT_TRUE(dialogs.calls().empty());
  EXPECT_EQ(task(lost).text(QStringLiteral("status")), QStringLiteral("lost"));

  click_row(lost_list(), 0);
  click(QStringLiteral("btn_call_back"));
  EXPECT_EQ(task(lost).text(QStringLiteral("status")), QStringLiteral("overdue"));
  EXPECT_TRUE(has_call(QStringLiteral("info"), QStringLiteral("回访"), QStringLiteral("已标记人工回访登记")));
  EXPECT_EQ(row_of(open_list(), lost), 0);
  EXPECT_EQ(ui::rows_model(lost_list())->size(), 0);
  // Calling back is not entered in the operation log, whereas creating and completing a task are.
  EXPECT_EQ(count(QStringLiteral("operation_logs")), 0);
}

// The lists a nurse works from: a due date always whole, a filter bar,
// either order by due date, a row's patient made current and shown.
TEST_F(FollowupPanelTest, FilterBarOrderAndDoubleClickToThePatient) {
  // The week of this Wednesday runs from Monday the 21st to Sunday the 27th, so the week filter
  // has to look back as well as ahead. The task of 10 January lies outside it and in the next
  // year.
  store::set_fixed_time(QDateTime(QDate(2026, 12, 23), QTime(9, 0)));  // a Wednesday
  add_patient(1, QStringLiteral("甲"));
  add_patient(2, QStringLiteral("乙"));
  const qint64 monday = add_task(2, QStringLiteral("2026-12-21"), QStringLiteral("overdue"));
  const qint64 today = add_task(1, QStringLiteral("2026-12-23"), QStringLiteral("pending"));
  const qint64 later = add_task(2, QStringLiteral("2027-01-10"), QStringLiteral("pending"));
  app->set_patient(1);
  open();
  // Collects the task ids row by row, so a comparison checks the order along with the content.
  const auto keys = [](QTreeView* t) {
    std::vector<qint64> out;
    for (int i = 0; i < ui::rows_model(t)->size(); ++i) out.push_back(ui::rows_model(t)->key(i).toLongLong());
    return out;
  };
  EXPECT_EQ(keys(open_list()), (std::vector<qint64>{monday, today, later}));
  // The due-date column holds a whole date in the bold of overdue rows.
  const QFontMetrics bold(ui::font(9, true));
  // Bold text is wider than regular, so the column is measured against the bold font, with 8
  // pixels to spare.
  EXPECT_GE(open_list()->columnWidth(0), bold.horizontalAdvance(QStringLiteral("2026-12-21")) + 8);

  // Due today leaves out the overdue Monday task, and the week keeps Monday and Wednesday. The
  // current patient is 1, who owns just the task of today. The filter that shows everything comes
  // last, so the order checks below start with all three rows.
  const struct {
    const char* button;
    std::vector<qint64> expected;
  } filters[] = {
      {"filter_1", {today}},          // 今日到期
      {"filter_2", {monday, today}},  // 本周
      {"filter_3", {today}},          // 当前患者
      {"filter_0", {monday, today, later}},
  };
  for (const auto& f : filters) {
    click(QString::fromLatin1(f.button));
    EXPECT_EQ(keys(open_list()), f.expected) << f.button;
  }
  EXPECT_EQ(find<QPushButton>(QStringLiteral("filter_1"))->text(), QStringLiteral("今日到期"));

  // The list starts with the earliest date first; this button turns the order round, and the
  // header's arrow has to follow.
  click(QStringLiteral("btn_due_order"));
  EXPECT_EQ(keys(open_list()), (std::vector<qint64>{later, today, monday}));
  EXPECT_EQ(open_list()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  // A click on the due-date header turns the order back. It goes to the viewport, which receives a
  // header's mouse events, 5 pixels inside the first section.
  QTest::mouseClick(open_list()->header()->viewport(), Qt::LeftButton, {},
                    QPoint(open_list()->header()->sectionViewportPosition(0) + 5, 5));
  EXPECT_EQ(keys(open_list()), (std::vector<qint64>{monday, today, later}));

  QStringList requested;
  // Connected before the double click, so that the request it causes is caught.
  QObject::connect(app.get(), &AppState::panel_requested, [&](const QString& name) { requested << name; });
  // Row 0 is the Monday task again after the second change of order. It belongs to patient 2 while
  // patient 1 is current, so the checks below show that the patient really changed.
  click_row(open_list(), 0, true);
  EXPECT_EQ(app->current_patient_id(), 2);
  EXPECT_EQ(requested, QStringList{QStringLiteral("建档")});
}

// A done task's answers and relapse record are read back in the pane; the
// form window closes on Escape, asking first when something was typed.
TEST_F(FollowupPanelTest, DoneTasksReadBackAndEscapeClosesTheForm) {
  add_patient(1, QStringLiteral("甲"));
  const qint64 open_task = add_task(1, QStringLiteral("2024-03-05"), QStringLiteral("pending"));
  const qint64 done = add_task(1, QStringLiteral("2024-02-05"), QStringLiteral("done"), QStringLiteral("常规随访"),
                               QStringLiteral("{'symptom_selfcheck': '少量掉发', 'scalp_status': '', 'med_adherence': "
                                              "'按时', 'adverse_event': '', 'lifestyle': ''}"));
  // add_task does not set these columns. They are filled in before open(), so the panel reads them
  // with its first listing.
  store::execute(
      QStringLiteral("UPDATE followups SET relapse_recorded=1, relapse_cause='熬夜', relapse_plan='调整作息', "
                     "completed_at='2024-02-06 10:00:00' WHERE id=?"),
      {done});
  app->set_patient(1);
  open();
  auto* pane = find<QPlainTextEdit>(QStringLiteral("done_record"));
  EXPECT_TRUE(pane->isReadOnly());
  // The pane stays empty until a done task is selected.
  EXPECT_EQ(pane->toPlainText(), QString());
  click_row(done_list(), row_of(done_list(), done));
  // The stored keys are shown under their question texts, and an empty answer is shown as a dash.
  // So scalp_status, stored as '', gives a line with a dash instead of being left out.
  EXPECT_EQ(pane->toPlainText(), QStringLiteral("甲（M1） · 常规随访 · 到期 2024-02-05 · 完成于 2024-02-06 10:00:00\n"
                                                "症状自查（掉发/瘙痒/出油）：少量掉发\n头皮状态：—\n用药依从性：按时\n"
                                                "不良反应：—\n生活习惯核查（作息/饮食）：—\n复发记录：有\n"
                                                "复发诱因：熬夜\n复发干预方案：调整作息"));

  FollowupFormWindow* form = open_form(open_task);
  ASSERT_NE(form, nullptr);
  QPointer<FollowupFormWindow> alive(form);
  // One typed character is enough to make the form ask before it closes.
  write_field(form, QStringLiteral("scalp_status"), QStringLiteral("油"));
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  // Answers are queued before the key press, because the question is asked while the key is being
  // handled. The first answer keeps the window open, the second lets it close.
  dialogs.answer(false);
  QTest::keyClick(form, Qt::Key_Escape);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("confirm"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("关闭表单"));
  EXPECT_TRUE(form->isVisible());
  dialogs.answer(true);
  QTest::keyClick(form, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  // Nothing typed: Escape closes without asking.
  form = open_form(open_task);
  alive = form;
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  // Cleared so that the empty call list below proves no question was asked this time.
  dialogs.clear();
  QTest::keyClick(form, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(dialogs.calls().empty());
  // Closing the form both ways, with and without typed text, has left the task as it was.
  EXPECT_EQ(task(open_task).text(QStringLiteral("status")), QStringLiteral("pending"));
}

// The open list's corrections: a new due date, a cancelled task, a task
// marked lost after failed calls, each with its reason asked first.
TEST_F(FollowupPanelTest, OpenTasksAreRescheduledCancelledAndMarkedLost) {
  add_patient(1, QStringLiteral("甲"));
  app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='nurse'")).at(0));
  // One overdue task for each of the three actions, so that the result of one does not disturb the
  // next.
  const qint64 later = add_task(1, QStringLiteral("2024-03-01"), QStringLiteral("overdue"));
  const qint64 wrong = add_task(1, QStringLiteral("2024-03-02"), QStringLiteral("overdue"));
  const qint64 silent = add_task(1, QStringLiteral("2024-03-03"), QStringLiteral("overdue"));
  open();

  click(QStringLiteral("btn_reschedule"));  // nothing selected
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("请选择一条随访任务")));

  dialogs.clear();
  click_row(open_list(), row_of(open_list(), later));
  // The answers are used in the order they are queued: first the new date, then the reason.
  dialogs.answer(QStringLiteral("2099-01-15"));
  dialogs.answer(QStringLiteral("患者出差"));
  click(QStringLiteral("btn_reschedule"));
  ASSERT_GE(dialogs.calls().size(), 2u);
  // The date question starts with the present due date, so that it can be corrected rather than
  // typed again.
  EXPECT_EQ(dialogs.calls()[0].initial, QStringLiteral("2024-03-01"));
  EXPECT_EQ(dialogs.calls()[1].text, QStringLiteral("修改原因"));
  EXPECT_EQ(task(later).text(QStringLiteral("due_date")), QStringLiteral("2099-01-15"));
  // With its due date in the future the task is no longer overdue, so rescheduling has to set the
  // status along with the date.
  EXPECT_EQ(task(later).text(QStringLiteral("status")), QStringLiteral("pending"));

  // An empty reason changes nothing.
  dialogs.clear();
  click_row(open_list(), row_of(open_list(), wrong));
  // A reason of spaces alone counts as empty.
  dialogs.answer(QStringLiteral("  "));
  click(QStringLiteral("btn_cancel_task"));
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("请填写修改原因")));
  EXPECT_GE(row_of(open_list(), wrong), 0);
  click_row(open_list(), row_of(open_list(), wrong));
  dialogs.answer(QStringLiteral("建错患者"));
  click(QStringLiteral("btn_cancel_task"));
  EXPECT_LT(row_of(open_list(), wrong), 0);
  // A cancelled task is not deleted: its row stays with voided_at set, and the open list leaves it
  // out.
  EXPECT_FALSE(task(wrong).value(QStringLiteral("voided_at")).isNull());

  // Attempts must be a count; then the task moves to the call-back list.
  dialogs.clear();
  click_row(open_list(), row_of(open_list(), silent));
  // The number is written as a word and not in digits, so it is refused at the first question.
  // That is why no reason is queued after it.
  dialogs.answer(QStringLiteral("三"));
  click(QStringLiteral("btn_mark_lost"));
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("回访尝试次数应为 1-99 的整数")));
  EXPECT_EQ(task(silent).text(QStringLiteral("status")), QStringLiteral("overdue"));
  click_row(open_list(), row_of(open_list(), silent));
  dialogs.answer(QStringLiteral("3"));
  dialogs.answer(QStringLiteral("三次无人接听"));
  click(QStringLiteral("btn_mark_lost"));
  EXPECT_EQ(task(silent).text(QStringLiteral("status")), QStringLiteral("lost"));
  EXPECT_EQ(row_of(lost_list(), silent), 0);
  EXPECT_LT(row_of(open_list(), silent), 0);

  // A pending task is not lost yet: the refusal is shown.
  dialogs.clear();
  // This task became pending when it was rescheduled above, which is the wrong status for marking
  // it lost.
  click_row(open_list(), row_of(open_list(), later));
  dialogs.answer(QStringLiteral("1"));
  dialogs.answer(QStringLiteral("未接"));
  click(QStringLiteral("btn_mark_lost"));
  EXPECT_TRUE(
      has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("只有已逾期的随访任务可标记失访")));
  EXPECT_EQ(task(later).text(QStringLiteral("status")), QStringLiteral("pending"));

  // The history of the task chosen last, in whichever list: the old due
  // date of the rescheduled one, the attempts of the lost one.
  dialogs.clear();
  click_row(open_list(), row_of(open_list(), later));
  click(QStringLiteral("btn_followup_history"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("修改历史"));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("改期：患者出差"))) << dialogs.last().text.toStdString();
  // The history also shows the values from before the change, as compact JSON without spaces, so
  // the old due date can be found in it as text.
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("\"due_date\":\"2024-03-01\"")));
  click_row(lost_list(), row_of(lost_list(), silent));
  click(QStringLiteral("btn_followup_history"));
  // The number of attempts is kept as part of the reason: the answers 3 and the free text come
  // together in one line.
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("标记失访：回访 3 次未果：三次无人接听")));
  // The history follows the row clicked last, here in another list, so nothing of the rescheduled
  // task may appear.
  EXPECT_FALSE(dialogs.last().text.contains(QStringLiteral("改期")));
}

// An action writes over the task as it was when the action opened: a task
// another desk completed or rescheduled while its dialogs were open is left
// as that desk wrote it.
TEST_F(FollowupPanelTest, ActionsOnATaskChangedMeanwhileWriteNothing) {
  add_patient(1, QStringLiteral("甲"));
  app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='nurse'")).at(0));
  open();
  // Each case names the button, the answers its dialogs need and the update made meanwhile. The
  // first two tasks are completed elsewhere, the third is rescheduled and set back to pending.
  const struct {
    const char* button;
    QStringList answers;  // the first is given while the other desk writes
    const char* elsewhere;
  } cases[] = {
      {"btn_reschedule",
       {QStringLiteral("2099-01-15"), QStringLiteral("患者出差")},
       "UPDATE followups SET status='done', completed_at='2024-03-01 09:00:00' WHERE id=?"},
      {"btn_cancel_task",
       {QStringLiteral("建错患者")},
       "UPDATE followups SET status='done', completed_at='2024-03-01 09:00:00' WHERE id=?"},
      {"btn_mark_lost",
       {QStringLiteral("3"), QStringLiteral("无人接听")},
       "UPDATE followups SET due_date='2024-03-20', status='pending' WHERE id=?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const qint64 id = add_task(1, QStringLiteral("2024-02-20"), QStringLiteral("overdue"));
    // Brings the task just added into the open list, so that the click below finds its row.
    panel->refresh();
    click_row(open_list(), row_of(open_list(), id));
    dialogs.clear();
    QVariantList elsewhere;  // the row as the other desk left it
    // The function runs while the first question is open, after the action has started and before
    // it writes. The row is copied right after the foreign update, to be compared with what the
    // action leaves.
    dialogs.answer(c.answers.front(), [&] {
      store::execute(QString::fromUtf8(c.elsewhere), {id});
      elsewhere = task(id).values();
    });
    // The remaining questions are answered too, so the action is not ended early by a missing
    // answer and gets as far as saving.
    for (qsizetype i = 1; i < c.answers.size(); ++i) dialogs.answer(c.answers[i]);
    click(QLatin1String(c.button));
    // In the third case the task is pending by now, yet the message is that it was changed
    // elsewhere, not that only overdue tasks can be marked lost.
    EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("保存失败"),
                         QStringLiteral("该记录已被其他工作站修改，请刷新后再保存")));
    // All columns are compared, so a write to a single one of them would be noticed.
    EXPECT_EQ(task(id).values(), elsewhere);
    // The refused action must not leave an entry in the change history either.
    EXPECT_EQ(count(QStringLiteral("record_amendments")), 0);
  }
}
// The three lists stay equal at every width: the buttons under the first
// wrap rather than widen it, and none of them is cut.
TEST_F(FollowupPanelTest, ColumnsStayEqualAtEveryWidth) {
  for (int w : {820, 1000, 1100, 1700}) {
    SCOPED_TRACE(w);
    open({w, 600});
    // Lets the layout settle at the new width before sizes are read.
    QApplication::processEvents();
    // One pixel of tolerance, since a width that three columns cannot share evenly leaves a
    // remainder.
    EXPECT_NEAR(done_list()->width(), open_list()->width(), 1);
    EXPECT_NEAR(lost_list()->width(), open_list()->width(), 1);
    // The bar is reached through one of its buttons, so a button added to it later is checked as
    // well.
    QWidget* bar = find<QPushButton>(QStringLiteral("btn_complete"))->parentWidget();
    for (QPushButton* b : bar->findChildren<QPushButton*>()) {
      // A button narrower than its size hint would have its text cut.
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
      // The right edge is measured within the bar and counts the last pixel inside: a button at 0
      // with a width of 100 ends at 99. A button that was not wrapped to the next line would reach
      // past the width of the list.
      EXPECT_LE(b->geometry().right(), open_list()->width()) << b->objectName().toStdString();
    }
  }
}
