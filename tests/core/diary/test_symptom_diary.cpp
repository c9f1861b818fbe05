// The symptom diary read back: which home checks are entries, in which
// order, and their index.
#include <gtest/gtest.h>

#include "core/diary/symptom_diary.h"
#include "core/followup/followup_form.h"
#include "core/store/db.h"
#include "core/store/text_rules.h"
#include "support/temp_home.h"

using namespace diary;

namespace {

// A fixed day keeps the expected dates independent of the clock.
const QDate TODAY(2024, 5, 17);

// Negative offsets lie in the past: day(-5) is 12 May 2024.
QString day(int offset) { return store::date_text(TODAY.addDays(offset)); }

class SymptomDiary : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    pid = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender) VALUES (?,?,?)"),
                         {QStringLiteral("M20240517100000"), QStringLiteral("张三"), QStringLiteral("男")});
  }
  // Adds a completed diary row whose due date, creation and completion all fall on the same day,
  // so the offset alone decides its place among other such rows.
  void entry(int offset, const QString& form_data) {
    const QString at = day(offset) + QStringLiteral(" 08:00:00");
    store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, form_data, "
                                  "created_at, completed_at) VALUES (?,?,?,?,?,?,?)"),
                   {pid, DIARY_TIER, day(offset), QStringLiteral("done"), form_data, at, at});
  }
  // A pending row of another tier without a form, used to show that the diary leaves it out.
  void followup(const QString& due) {
    store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status) VALUES (?,?,?,?)"),
                   {pid, QStringLiteral("常规随访"), due, QStringLiteral("pending")});
  }
  qint64 pid = 0;
};

}  // namespace

TEST_F(SymptomDiary, DiaryRowsKeepOnlyNumericScores) {
  entry(-5, QStringLiteral("not json {"));
  entry(-4, QStringLiteral("[1, 2, 3]"));
  // None of these is a number: not the text, not null, and not true either, which must not pass as
  // 1. With no score left, the whole row is dropped.
  entry(-3, QStringLiteral(R"({"scores": {"fall": "x", "oil": null, "itch": true}})"));
  entry(-2, QStringLiteral(R"({"scores": [1, 2]})"));
  // One bad score does not cost the row its others. The text "2.5" is read as a number and "bad"
  // is left out, so the index is (2.5 + 1) / 2 = 1.75.
  entry(-1, QStringLiteral(R"({"scores": {"fall": "2.5", "oil": 1, "itch": "bad"}, "note": "洗头后"})"));
  entry(0, QStringLiteral(R"({'scores': 'x'})"));  // a form literal has text values only
  const std::vector<DiaryEntry> entries = diary_rows(pid);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].date, day(-1));
  EXPECT_EQ(entries[0].scores, (Scores{{QStringLiteral("fall"), 2.5}, {QStringLiteral("oil"), 1.0}}));
  EXPECT_EQ(entries[0].note, QStringLiteral("洗头后"));
  EXPECT_EQ(neg_index(entries[0].scores), 1.75);
}

TEST_F(SymptomDiary, ADiaryRowPastTheFormLimitIsLeftOutWhole) {
  const QString head = QStringLiteral(R"({"scores": {"fall": 4}, "note": ")");
  // The 2 stands for the closing quote and brace. The text is plain ASCII, so characters equal
  // bytes: the first row is exactly MAX_FORM_BYTES long and the second is one byte over.
  const qsizetype room = followup_form::MAX_FORM_BYTES - head.size() - 2;
  entry(-2, head + QString(room, QLatin1Char('n')) + QStringLiteral("\"}"));  // the longest form read
  entry(-1, head + QString(room + 1, QLatin1Char('n')) + QStringLiteral("\"}"));
  entry(0, head + QString(10'000'000, QLatin1Char('n')) + QStringLiteral("\"}"));  // a damaged row of 10 MB
  const std::vector<DiaryEntry> entries = diary_rows(pid);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].date, day(-2));
  // The note comes back in full; a form is either read whole or not at all, never cut to size.
  EXPECT_EQ(entries[0].note.size(), room);
}

TEST_F(SymptomDiary, DiaryEntriesOrderedByCompletionThenCreationThenDue) {
  // This row is given no completion or creation time, and still has to land between the other two,
  // where its due date puts it. The rows go in as -3, -1, -9, so insertion order would not pass.
  store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, form_data) VALUES (?,?,?,?)"),
                 {pid, DIARY_TIER, day(-3), QStringLiteral(R"({"scores": {"fall": 3}})")});
  entry(-1, QStringLiteral(R"({"scores": {"fall": 1}})"));
  entry(-9, QStringLiteral(R"({"scores": {"fall": 2}})"));
  // Another patient's and a follow-up tier's rows are not the diary.
  followup(day(-2));
  const auto entries = diary_rows(pid);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].date, day(-9));
  EXPECT_EQ(entries[1].date, day(-3));
  EXPECT_EQ(entries[2].date, day(-1));
}

TEST(DiaryIndex, NegativeIndexMeansTheNegativeSymptomsPresent) {
  const Scores all{{QStringLiteral("fall"), 4},  {QStringLiteral("oil"), 3},    {QStringLiteral("itch"), 2},
                   {QStringLiteral("scale"), 1}, {QStringLiteral("stress"), 0}, {QStringLiteral("newhair"), 4},
                   {QStringLiteral("sleep"), 0}};
  // Five negative symptoms give (4 + 3 + 2 + 1 + 0) / 5 = 2.0. A score of 0 counts in the divisor;
  // newhair and sleep do not belong to the index.
  EXPECT_EQ(neg_index(all), 2.0);
  // A symptom that is absent is not taken as 0: 5 / 3 is rounded to 1.67, where dividing by all
  // five would give 1.0.
  EXPECT_EQ(neg_index({{QStringLiteral("fall"), 1}, {QStringLiteral("oil"), 2}, {QStringLiteral("itch"), 2}}), 1.67);
  // Without a negative symptom there is no index, rather than an index of 0.
  EXPECT_FALSE(neg_index({{QStringLiteral("newhair"), 1}, {QStringLiteral("sleep"), 4}}));
}
