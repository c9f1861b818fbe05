// The efficacy panel driven as a user: typing an evaluation, saving it and
// reading the satisfaction trend off the chart.
#include <QLabel>
#include <QPointer>
#include <QTreeView>

#include "gui/efficacy/efficacy_panel.h"
#include "gui/kit/charts.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/widgets.h"
#include "support/workflow_fixture.h"

namespace {

// Drives the efficacy panel through its own widgets and checks the results in the database, the
// recorded dialogs, the operation log and the items drawn on the chart. The fixture pins the clock
// and selects a patient before a test opens the panel, so evaluation dates are predictable. A save
// passes from the form fields to a row in the efficacy table, and then back into the trend chart
// or, with no score to plot, the hint text. The chart helpers look the canvas up afresh, because
// redrawing or emptying the chart destroys the old one.
class EfficacyPanelTest : public WorkflowFixture<EfficacyPanel> {
 protected:
  // The base fixture goes first, since the clock, the patient and the app selection all build on
  // what it prepares. Tests that need no patient clear the selection again before opening the
  // panel.
  void SetUp() override {
    WorkflowFixture::SetUp();
    set_day(QDate(2024, 3, 20));
    patient = add_patient(1, QStringLiteral("张三"));
    app->set_patient(patient);
  }
  // Replaces the store's clock with ten o'clock on the given day. Calling it between saves gives
  // successive evaluations different eval_date values.
  static void set_day(QDate d) { store::set_fixed_time(QDateTime(d, QTime(10, 0, 0))); }
  // Types an evaluation and saves it.
  void save(const QString& period, const QString& satisfaction, const QString& conclusion = {}) {
    type(QStringLiteral("eff_period"), period);
    type(QStringLiteral("eff_satisfaction"), satisfaction);
    // An empty conclusion leaves the combo as it is rather than resetting it, so an earlier choice
    // in the same test can carry over into this save.
    if (!conclusion.isEmpty()) choose(QStringLiteral("eff_conclusion"), conclusion);
    click(QStringLiteral("btn_save_eff"));
  }
  // Null when no chart is on show. Don't hold the pointer across a save or a change of width, as
  // the canvas may have been replaced.
  ui::ChartCanvas* canvas() const { return panel->findChild<ui::ChartCanvas*>(); }
  QString hint() const {
    auto* l = panel->findChild<QLabel*>(QStringLiteral("empty_text"));
    return l ? l->text() : QString();
  }
  // The texts drawn under the plot: the x labels, left to right.
  QStringList x_labels() const {
    QStringList out;
    const ui::ChartCanvas* c = canvas();
    if (!c) return out;
    // Repeats the chart's own geometry: the plot ends 50 above the canvas bottom, with the height
    // taken as at least 260. A height of 300 gives 250 and labels at 262; a height of 200 gives
    // 210 and labels at 222. The match below is exact, so a change to the chart's layout must be
    // repeated here.
    const double bottom = c->height() < 260 ? 210 : c->height() - 50;
    for (const ui::ChartItem& it : c->items())
      if (it.kind == ui::ChartItem::Kind::Text && it.a.y() == bottom + 12) out << it.text;
    return out;
  }
  // Centres of the plotted points in drawing order. Unlike x_labels() it doesn't check for a
  // missing canvas, so call it only while a chart is shown.
  std::vector<QPointF> dots() const {
    std::vector<QPointF> out;
    for (const ui::ChartItem& it : canvas()->items())
      if (it.kind == ui::ChartItem::Kind::Circle) out.push_back(it.a);
    return out;
  }
  qint64 patient = 0;
};

}  // namespace

TEST_F(EfficacyPanelTest, SavesTrimmedTextsTodayAndLogsTheConclusion) {
  open();
  type(QStringLiteral("eff_regrowth"), QStringLiteral("  新发生长 "));
  type(QStringLiteral("eff_inflammation"), QStringLiteral("红斑减轻"));
  // The leading character is an ideographic space, U+3000, which trimming has to remove just like
  // an ASCII blank.
  type(QStringLiteral("eff_symptom"), QStringLiteral("\u3000瘙痒消失"));
  save(QStringLiteral(" 第3个月 "), QStringLiteral(" 7 "), QStringLiteral("有效"));

  const auto rows = store::query(QStringLiteral("SELECT * FROM efficacy"));
  // An assertion rather than an expectation, because rows[0] below must not be read from an empty
  // result.
  ASSERT_EQ(rows.size(), 1u);
  const store::Record& r = rows[0];
  EXPECT_EQ(r.integer(QStringLiteral("patient_id")), patient);
  EXPECT_EQ(r.text(QStringLiteral("period")), QStringLiteral("第3个月"));
  EXPECT_EQ(r.text(QStringLiteral("regrowth")), QStringLiteral("新发生长"));
  EXPECT_EQ(r.text(QStringLiteral("inflammation_improve")), QStringLiteral("红斑减轻"));
  EXPECT_EQ(r.text(QStringLiteral("symptom_improve")), QStringLiteral("瘙痒消失"));
  EXPECT_EQ(r.integer(QStringLiteral("satisfaction")), 7);
  EXPECT_EQ(r.text(QStringLiteral("conclusion")), QStringLiteral("有效"));
  EXPECT_EQ(r.text(QStringLiteral("eval_date")), QStringLiteral("2024-03-20"));
  EXPECT_TRUE(r.value(QStringLiteral("follicle_density")).isNull());
  EXPECT_EQ(log_entries(QStringLiteral("疗效评估")).back(),
            (LogEntry{QStringLiteral("疗效评估"), QStringLiteral("患者"), QStringLiteral("id=%1 有效").arg(patient)}));
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("保存"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("疗效评估已保存"));
  // The form keeps what was typed, and the chart shows the new point.
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("eff_period"))->text(), QStringLiteral(" 第3个月 "));
  // The label comes out trimmed although the field still holds the blanks, so the chart shows the
  // stored text and not the typed one.
  EXPECT_EQ(x_labels(), QStringList{QStringLiteral("第3个月")});
}

TEST_F(EfficacyPanelTest, SatisfactionIsStoredAsAWholeNumberOrNull) {
  open();
  // Full-width and Arabic-Indic digits count as digits, so "８" is stored as 8 and "٣" as 3.
  // Numbers above 10, fractions, negatives, trailing text and empty input become null.
  const std::pair<QString, QVariant> cases[] = {
      {QStringLiteral("８"), 8},           {QStringLiteral("٣"), 3},
      {QStringLiteral("10"), 10},          {QStringLiteral("15"), QVariant()},
      {QStringLiteral("7.5"), QVariant()}, {QStringLiteral("-3"), QVariant()},
      {QStringLiteral("7分"), QVariant()}, {QString(), QVariant()},
  };
  // No answer is queued for the confirmation that invalid scores raise, so this relies on the
  // dialog double accepting by default; a refusal would leave fewer rows than cases.
  for (const auto& [text, value] : cases) save(QStringLiteral("p"), text);
  const auto rows = store::query(QStringLiteral("SELECT satisfaction FROM efficacy ORDER BY id"));
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    const QVariant stored = rows[i].value(QStringLiteral("satisfaction"));
    // Nullness is compared first because toLongLong() turns a null into 0, which would pass for a
    // real score.
    EXPECT_EQ(stored.isNull(), cases[i].second.isNull()) << cases[i].first.toStdString();
    if (!cases[i].second.isNull()) {
      EXPECT_EQ(stored.toLongLong(), cases[i].second.toLongLong());
    }
  }
}

TEST_F(EfficacyPanelTest, ATypedSatisfactionThatIsNoScoreIsAskedAboutAndNoKeepsTheForm) {
  open();
  // The answer has to be queued before the save, as the question is asked while the click is being
  // handled.
  dialogs.answer(false);
  save(QStringLiteral("第3个月"), QStringLiteral(" 7分 "));
  EXPECT_TRUE(store::query(QStringLiteral("SELECT id FROM efficacy")).empty());
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("confirm"));
  // The question quotes the trimmed text, while the field checked below keeps its surrounding
  // blanks.
  EXPECT_EQ(dialogs.last().text, QStringLiteral("患者满意度「7分」不是 0-10 的整数，将不记录满意度。是否继续保存？"));
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("eff_period"))->text(), QStringLiteral("第3个月"));
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("eff_satisfaction"))->text(), QStringLiteral(" 7分 "));

  // Forgets the refused attempt, so the count of one below covers the second save alone.
  dialogs.clear();
  save(QStringLiteral("第4个月"), QStringLiteral("7"));  // a score asks nothing
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("info"));
  EXPECT_EQ(dialogs.calls().size(), 1u);
}

TEST_F(EfficacyPanelTest, WithoutAConclusionEmptyTextIsStoredAndLogged) {
  open();
  click(QStringLiteral("btn_save_eff"));  // every field empty is stored too
  const auto r = store::query(QStringLiteral("SELECT * FROM efficacy")).at(0);
  // Checked apart from the text, since a null QString compares equal to an empty one and the next
  // line alone couldn't tell NULL from ''.
  EXPECT_FALSE(r.value(QStringLiteral("conclusion")).isNull());
  EXPECT_EQ(r.text(QStringLiteral("conclusion")), QString());
  EXPECT_FALSE(r.value(QStringLiteral("period")).isNull());
  EXPECT_TRUE(r.value(QStringLiteral("satisfaction")).isNull());
  // The blank after the id remains even though no conclusion follows it.
  EXPECT_EQ(log_entries(QStringLiteral("疗效评估")).back().detail, QStringLiteral("id=%1 ").arg(patient));
}

TEST_F(EfficacyPanelTest, TrendHasOnePointPerSatisfactionInDateOrder) {
  open();
  set_day(QDate(2024, 1, 10));
  save(QStringLiteral("第1个月"), QStringLiteral("8"), QStringLiteral("有效"));
  set_day(QDate(2024, 2, 10));
  // This evaluation is stored without a score, so it adds neither a point nor a label: three saves
  // give two dots.
  save(QStringLiteral("第2个月"), QString());
  set_day(QDate(2024, 3, 10));
  save(QStringLiteral("第3个月"), QStringLiteral("6"));
  EXPECT_EQ(x_labels(), (QStringList{QStringLiteral("第1个月"), QStringLiteral("第3个月")}));
  ASSERT_EQ(dots().size(), 2u);
  // Canvas y grows downwards, so the higher score has the smaller y.
  EXPECT_LT(dots()[0].y(), dots()[1].y());  // 8 above 6
  EXPECT_EQ(canvas()->accessibleName(), QStringLiteral("患者满意度趋势"));
  EXPECT_EQ(canvas()->accessibleDescription(), QStringLiteral("满意度：8、6"));

  // An empty period is labelled with its evaluation date; an evaluation
  // saved later but dated earlier takes its place by date.
  store::execute(QStringLiteral("INSERT INTO efficacy (patient_id, period, satisfaction, eval_date) "
                                "VALUES (?, '', 9, '2023-12-01')"),
                 {patient});
  // The row was inserted behind the panel's back, so the chart must be told to reload.
  panel->refresh();
  EXPECT_EQ(x_labels(),
            (QStringList{QStringLiteral("2023-12-01"), QStringLiteral("第1个月"), QStringLiteral("第3个月")}));
}

TEST_F(EfficacyPanelTest, ValuesBeyondTheScaleStayInsideThePlot) {
  // Rows saved before scores were checked may hold any whole number.
  store::execute(QStringLiteral("INSERT INTO efficacy (patient_id, period, satisfaction, eval_date) "
                                "VALUES (?, 'a', 15, '2024-03-01')"),
                 {patient});
  open();
  save(QStringLiteral("b"), QStringLiteral("4"));
  const ui::ChartCanvas* c = canvas();
  ASSERT_NE(c, nullptr);
  QStringList ticks;
  // Text anchored East is taken to be the value axis labels; the last one drawn is the top of the
  // scale, which has stretched to the stored 15.
  for (const ui::ChartItem& it : c->items())
    if (it.kind == ui::ChartItem::Kind::Text && it.anchor == ui::ChartItem::Anchor::East) ticks << it.text;
  EXPECT_EQ(ticks.last(), QStringLiteral("15.00"));
  for (const QPointF& p : dots()) {
    EXPECT_GE(p.y(), 44);
    // The same lower edge as in x_labels(), including the minimum height of 260.
    EXPECT_LE(p.y(), std::max(c->height(), 260) - 50);
  }
}

TEST_F(EfficacyPanelTest, NoSatisfactionOrNoPatientShowsTheHintOnly) {
  open();
  save(QStringLiteral("第1个月"), QStringLiteral("好"));
  EXPECT_EQ(canvas(), nullptr);
  EXPECT_EQ(hint(), QStringLiteral("暂无疗效数据"));

  save(QStringLiteral("第2个月"), QStringLiteral("9"));
  // Proves that a chart exists first; otherwise its absence after deselecting the patient would
  // show nothing.
  ASSERT_NE(canvas(), nullptr);
  // Another patient's trend never stays on show.
  select(std::nullopt);
  EXPECT_EQ(canvas(), nullptr);
  EXPECT_EQ(hint(), QStringLiteral("暂无疗效数据"));
  select(add_patient(2, QStringLiteral("李四")));
  EXPECT_EQ(canvas(), nullptr);
}

TEST_F(EfficacyPanelTest, SavingWithoutAPatientWarnsAndWritesNothing) {
  app->set_patient(std::nullopt);
  open();
  // Compared as a difference, so log entries written during setup don't matter.
  const qint64 logs_before = count(QStringLiteral("operation_logs"));
  click(QStringLiteral("btn_save_eff"));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().title, QStringLiteral("提示"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("请先建档并选中患者"));
  EXPECT_EQ(count(QStringLiteral("efficacy")), 0);
  EXPECT_EQ(count(QStringLiteral("operation_logs")), logs_before);
}

TEST_F(EfficacyPanelTest, ChartIsRedrawnOnlyWhenItsWidthChanges) {
  open({1024, 700});
  save(QStringLiteral("第1个月"), QStringLiteral("8"));
  const ui::ChartCanvas* first = canvas();
  ASSERT_NE(first, nullptr);
  // Read now, because the first canvas is gone by the time the two positions are compared.
  const double title_x = first->items().front().a.x();

  // A new canvas may be allocated where the old one was: whether the old one
  // still lives tells them apart.
  const QPointer<const ui::ChartCanvas> kept(first);
  window->resize(1024, 900);  // taller only
  // Lets the resize reach the panel before the canvas is looked at.
  QApplication::processEvents();
  EXPECT_FALSE(kept.isNull());
  EXPECT_EQ(canvas(), first);

  window->resize(1600, 900);
  QApplication::processEvents();
  ASSERT_TRUE(kept.isNull());
  ASSERT_NE(canvas(), nullptr);
  EXPECT_GT(canvas()->items().front().a.x(), title_x);  // the title centred on the wider canvas
  // Dividing by 2.0 keeps the half pixel of an odd width: 1001 gives 500.5, not 500.
  EXPECT_EQ(canvas()->items().front().a.x(), canvas()->width() / 2.0);
}

TEST_F(EfficacyPanelTest, ASavedEvaluationIsAmendedWithAReasonAndVoided) {
  app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='doctor'")).at(0));
  open();
  save(QStringLiteral("第1个月"), QStringLiteral("6"), QStringLiteral("有效"));
  auto* list = find<QTreeView>(QStringLiteral("eff_list"));
  ASSERT_EQ(ui::rows_model(list)->size(), 1);

  click_row(list, 0);
  click(QStringLiteral("btn_amend_eff"));
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("eff_period"))->text(), QStringLiteral("第1个月"));
  EXPECT_EQ(find<QLineEdit>(QStringLiteral("eff_satisfaction"))->text(), QStringLiteral("6"));
  EXPECT_EQ(find<QPushButton>(QStringLiteral("btn_save_eff"))->text(), QStringLiteral("保存修改"));
  type(QStringLiteral("eff_satisfaction"), QStringLiteral("8"));
  // Empties the record so that the first call seen afterwards is the prompt for the reason.
  dialogs.clear();
  dialogs.answer(QStringLiteral("满意度录错"));
  click(QStringLiteral("btn_save_eff"));
  const store::Records rows = store::query(QStringLiteral("SELECT * FROM efficacy"));
  ASSERT_EQ(rows.size(), 1u);  // amended, not added
  EXPECT_EQ(rows[0].integer(QStringLiteral("satisfaction")), 8);
  // The conclusion wasn't touched while amending, so it must survive the update.
  EXPECT_EQ(rows[0].text(QStringLiteral("conclusion")), QStringLiteral("有效"));
  EXPECT_EQ(dialogs.calls().at(0).text, QStringLiteral("修改原因"));
  EXPECT_TRUE(has_call(QStringLiteral("info"), QStringLiteral("修改"), QStringLiteral("疗效评估已修改")));
  // The button's normal caption is back, which shows that the form has left amending and the next
  // save would add a row.
  EXPECT_EQ(find<QPushButton>(QStringLiteral("btn_save_eff"))->text(), QStringLiteral("保存疗效评估"));
  EXPECT_EQ(canvas()->accessibleDescription(), QStringLiteral("满意度：8"));

  dialogs.clear();
  click_row(list, 0);
  click(QStringLiteral("btn_eff_history"));
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("修改：满意度录错")));
  // The history keeps the values from before the change, hence the old score 6 and not 8.
  EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("\"satisfaction\":6")));

  click_row(list, 0);
  dialogs.answer(QStringLiteral("评估对象错误"));
  click(QStringLiteral("btn_void_eff"));
  // Voiding takes the evaluation out of both the list and the trend; as it was the only one, the
  // hint replaces the chart.
  EXPECT_EQ(ui::rows_model(list)->size(), 0);
  EXPECT_EQ(canvas(), nullptr);
  EXPECT_EQ(hint(), QStringLiteral("暂无疗效数据"));
}
