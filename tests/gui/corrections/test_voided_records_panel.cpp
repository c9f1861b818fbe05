// The restore screen driven as a director: every patient's voided records
// listed with who voided them, when and why; a record restored after the
// question and a reason, or left voided when either is declined; other
// roles see only the refusal.
#include <QLabel>
#include <QTreeView>

#include "core/corrections/record_corrections.h"
#include "core/medication/medication_logic.h"
#include "gui/corrections/voided_records_panel.h"
#include "support/workflow_fixture.h"

namespace {

using corrections::Kind;

// The account must already exist, since the first row is taken without looking at how many came
// back. The whole row is returned because both set_user and void_record take a user record.
store::Record user(const QString& name) {
  return store::query(QStringLiteral("SELECT * FROM users WHERE username=?"), {name}).at(0);
}

// Starts each test with two patients and the director signed in. The tests' SQL refers to the
// patients by number, so the ids 1 and 2 given here must stay as they are.
class VoidedRecordsPanelTest : public WorkflowFixture<VoidedRecordsPanel> {
 protected:
  void SetUp() override {
    WorkflowFixture::SetUp();
    add_patient(1, QStringLiteral("张三"));
    add_patient(2, QStringLiteral("李四"));
    app->set_user(user(QStringLiteral("director")));
  }
  // Inserts a row, voids it as the doctor and returns its id. The clock is set before the void
  // because the list shows the time of voiding.
  static qint64 voided(Kind kind, const QString& insert, const QString& reason, const QTime& at) {
    const qint64 id = store::execute(insert);
    store::set_fixed_time(QDateTime(QDate(2024, 3, 1), at));
    // The version is read from the row just inserted, so the void refers to its current state.
    corrections::void_record(kind, id, store::row_version(corrections::info(kind).table, id), reason,
                             user(QStringLiteral("doctor")));
    return id;
  }
  QTreeView* list() const { return find<QTreeView>(QStringLiteral("voided_list")); }
};

}  // namespace

TEST_F(VoidedRecordsPanelTest, ListsEveryVoidedRecordAndRestoresOneAfterAskingWhy) {
  voided(Kind::medication,
         QStringLiteral("INSERT INTO medications (patient_id, name, dose, start_date) "
                        "VALUES (1, '米诺地尔', '5%', '2024-02-01')"),
         QStringLiteral("开错患者"), QTime(10, 0));
  // Voided an hour after the medication and expected above it: the list runs from the latest void
  // to the earliest.
  const qint64 checkin = voided(Kind::checkin,
                                QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                                               "sleep_diet_done, note) VALUES (2, '2024-02-28', 1, 1, 1, '')"),
                                QStringLiteral("重复打卡"), QTime(11, 0));
  store::execute(QStringLiteral("INSERT INTO medications (patient_id, name) VALUES (1, '非那雄胺')"));  // current
  open();
  panel->refresh();  // as the main window does when it shows the panel
  EXPECT_EQ(column(list(), 0), (QStringList{QStringLiteral("打卡记录"), QStringLiteral("用药记录")}));
  EXPECT_EQ(column(list(), 1), (QStringList{QStringLiteral("李四(M2)"), QStringLiteral("张三(M1)")}));
  EXPECT_EQ(column(list(), 2), (QStringList{QStringLiteral("2024-02-28"), QStringLiteral("2024-02-01 米诺地尔 5%")}));
  EXPECT_EQ(column(list(), 3),
            (QStringList{QStringLiteral("2024-03-01 11:00:00"), QStringLiteral("2024-03-01 10:00:00")}));
  EXPECT_EQ(column(list(), 4), (QStringList{QStringLiteral("doctor"), QStringLiteral("doctor")}));
  EXPECT_EQ(column(list(), 5), (QStringList{QStringLiteral("重复打卡"), QStringLiteral("开错患者")}));
  EXPECT_EQ(find<QLabel>(QStringLiteral("voided_count"))->text(), QStringLiteral("共 2 条作废记录"));

  // Nothing has been selected yet, so the button is expected to warn.
  click(QStringLiteral("btn_restore"));
  EXPECT_TRUE(has_call(QStringLiteral("warn"), QStringLiteral("提示"), QStringLiteral("请先选择一条记录")));

  // Declining the question, or the reason, leaves it voided.
  click_row(list(), 0);
  // Answers are used up in the order given: the first click gets a no to the question, the second
  // a yes followed by an empty QVariant, which stands for a cancelled reason.
  dialogs.answer(false);
  click(QStringLiteral("btn_restore"));
  dialogs.answer(true);
  dialogs.answer(QVariant());
  click(QStringLiteral("btn_restore"));
  EXPECT_TRUE(medication::checkins_of(2).empty());
  EXPECT_EQ(ui::rows_model(list())->size(), 2);

  // Drops the calls recorded so far, so that the indexes below count from this restore: the
  // question, the reason prompt and the closing message.
  dialogs.clear();
  dialogs.answer(true);
  dialogs.answer(QStringLiteral("误作废"));
  click(QStringLiteral("btn_restore"));
  ASSERT_EQ(dialogs.calls().size(), 3u);
  EXPECT_EQ(dialogs.calls()[0].kind, QStringLiteral("confirm"));
  EXPECT_TRUE(dialogs.calls()[0].text.startsWith(QStringLiteral("确定恢复打卡记录「2024-02-28」（患者 李四(M2)）？")));
  EXPECT_EQ(dialogs.calls()[1].text, QStringLiteral("恢复原因"));
  EXPECT_EQ(dialogs.calls()[2].text, QStringLiteral("打卡记录已恢复"));
  EXPECT_EQ(medication::checkins_of(2).size(), 1u);
  EXPECT_EQ(column(list(), 0), QStringList{QStringLiteral("用药记录")});
  // The restore is expected at index 0 although the void came before it, so the history is read
  // newest first.
  EXPECT_EQ(corrections::history(Kind::checkin, checkin).at(0).text(QStringLiteral("action")),
            QStringLiteral("restore"));
  const store::Records log = store::query(
      QStringLiteral("SELECT username, target, detail FROM operation_logs WHERE action='修改记录' ORDER BY id DESC"));
  EXPECT_EQ(log.at(0).text(QStringLiteral("username")), QStringLiteral("director"));
  EXPECT_EQ(log.at(0).text(QStringLiteral("target")), QStringLiteral("checkin #%1").arg(checkin));
  EXPECT_EQ(log.at(0).text(QStringLiteral("detail")), QStringLiteral("恢复：误作废"));

  // With the check-in restored, row 0 is now the medication, whose void reason the history dialog
  // must show.
  click_row(list(), 0);
  dialogs.clear();
  click(QStringLiteral("btn_voided_history"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("修改历史"));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("作废：开错患者")));
}

TEST_F(VoidedRecordsPanelTest, OnlyADirectorOrSuperAdministratorMayRestore) {
  // open() follows each set_user so that the panel is built for the role now signed in.
  for (const char* name : {"doctor", "nurse"}) {
    app->set_user(user(QString::fromLatin1(name)));
    open();
    EXPECT_EQ(panel->findChild<QTreeView*>(), nullptr) << name;
    EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("voided_refusal")), nullptr) << name;
  }
  app->set_user(user(QStringLiteral("admin")));
  open();
  EXPECT_NE(panel->findChild<QTreeView*>(QStringLiteral("voided_list")), nullptr);
}
