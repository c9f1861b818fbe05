// Finding patients by typing: which patients a query matches, and in which
// order, and the index read from the database.
#include <gtest/gtest.h>

#include "core/archive/patient_search.h"
#include "core/store/db.h"
#include "support/temp_home.h"

using namespace archive;

namespace {

// Newest first, as the index lists them.
std::vector<PatientEntry> sample() {
  return {
      {5, QStringLiteral("李雪"), QStringLiteral("M20240307090503"), QStringLiteral("女"), QStringLiteral("1990-05-01"),
       QStringLiteral("13800138000"), QStringLiteral("110105199005011234")},
      {4, QStringLiteral("王小明"), QStringLiteral("M20240301080000"), QStringLiteral("男"), QString(),
       QStringLiteral("13912345678"), QStringLiteral("11010519880412123X")},
      {3, QStringLiteral("Anna Lee"), QStringLiteral("M20231111111111"), QString(), QStringLiteral("1975"), QString(),
       QString()},
      {2, QStringLiteral("李明"), QStringLiteral("M20230101000000"), QStringLiteral("男"), QStringLiteral("2001-01-01"),
       QStringLiteral("021-5555"), QString()},
      // Texts typed in full-width forms, and a control character in a name.
      {1, QStringLiteral("张\x1f三"), QStringLiteral("Ｍ20220101"), QStringLiteral("女"), QString(),
       QStringLiteral("１３７１２３"), QString()},
  };
}

std::vector<qint64> ids(const PatientIndex& index, const QString& query) {
  std::vector<qint64> out;
  for (const uint32_t at : index.search(query)) out.push_back(index.id(at));
  return out;
}

}  // namespace

TEST(PatientSearch, MatchesAnyPartOfNameNumberPhoneOrIdNewestFirst) {
  const PatientIndex index(sample());
  const struct {
    const char* query;
    std::vector<qint64> expected;
  } cases[] = {
      {"李", {5, 2}},            // name, first character
      {"明", {4, 2}},            // name, last character
      {"小明", {4}},             // inside a name
      {"M2024", {5, 4}},         // case number prefix
      {"0503", {5}},             // case number end
      {"m20230101", {2}},        // case does not count
      {"１３９", {4}},           // full-width digits read as ASCII
      {"5678", {4}},             // phone end
      {"123x", {4}},             // ID number with its check letter, any case
      {"  13800  ", {5}},        // surrounding blanks
      {"李 021", {2}},           // every piece must match, in any field
      {"anna lee", {3}},         // blanks split the pieces
      {"lee anna", {3}},         // in any order
      {"Mi", {}},                // no piece spans two fields' texts
      {"鑫", {}},                // a character nobody's texts hold
      {"13800138000 李明", {}},  // pieces of two patients match neither
      {"137", {1}},              // full-width texts read as ASCII
      {"ｍ2022", {1}},
      {"张 三", {1}},
      {"", {5, 4, 3, 2, 1}},  // an empty query lists everyone
      {"   ", {5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(index, QString::fromUtf8(c.query)), c.expected) << c.query;
  // Every text reads back as it stands, in its own field.
  const std::vector<PatientEntry> given = sample();
  for (size_t i = 0; i < given.size(); ++i) {
    const PatientEntry p = index.at(i);
    const PatientEntry& g = given[i];
    EXPECT_EQ((std::vector<QString>{p.name, p.patient_no, p.gender, p.birth_date, p.phone, p.id_card}),
              (std::vector<QString>{QString(g.name).replace(QChar(0x1f), QLatin1Char(' ')), g.patient_no, g.gender,
                                    g.birth_date, g.phone, g.id_card}))
        << i;
    EXPECT_EQ(p.id, g.id);
    EXPECT_EQ(index.position_of(g.id), i);
  }
}

TEST(PatientSearch, GenderAndAgeAndLabels) {
  const std::vector<PatientEntry> p = sample();
  EXPECT_EQ(gender_age(p[0], 2026), QStringLiteral("女 36岁"));
  EXPECT_EQ(gender_age(p[1], 2026), QStringLiteral("男"));  // no birth date
  EXPECT_EQ(gender_age(p[2], 2026), QStringLiteral("51岁"));
  EXPECT_EQ(bar_label(p[0]), QStringLiteral("李雪(M20240307090503)"));
  EXPECT_EQ(chooser_label(p[0]), QStringLiteral("李雪（M20240307090503）"));
}

class PatientIndexRead : public SeededHome {};

TEST_F(PatientIndexRead, ReadsEveryPatientNewestFirstAndFindsThemById) {
  int n = 0;
  for (const char* name : {"甲一", "乙二", "丙三"})
    store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, phone) VALUES (?, ?, '010-1')"),
                   {QStringLiteral("M%1").arg(++n), QString::fromUtf8(name)});
  const PatientIndex index = PatientIndex::read();
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index.at(0).name, QStringLiteral("丙三"));
  EXPECT_EQ(index.at(2).name, QStringLiteral("甲一"));
  EXPECT_EQ(index.position_of(index.at(1).id), 1u);
  EXPECT_FALSE(index.position_of(-7));
  EXPECT_EQ(index.search(QStringLiteral("乙")), std::vector<uint32_t>{1});
  EXPECT_EQ(index.search(QStringLiteral("010")).size(), 3u);
}
