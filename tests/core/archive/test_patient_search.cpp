// Finding patients by typing: which patients a query matches, and in which
// order, and the index read from the database.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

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

// The index kept ready is read on a worker thread; a search meanwhile waits
// for that read instead of reading the patients again, and a change here is
// read again in the background once the event loop turns.
TEST_F(PatientIndexRead, AKeptIndexIsReadOnceInTheBackgroundAndAgainAfterAChange) {
  int argc = 1;
  char program[] = "test";
  char* argv[] = {program, nullptr};
  QCoreApplication loop(argc, argv);
  const auto add = [](const QString& no, const QString& name) {
    store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES (?, ?)"), {no, name});
  };
  add(QStringLiteral("M1"), QStringLiteral("甲一"));
  add(QStringLiteral("M2"), QStringLiteral("乙二"));

  // A name changed behind the index's back once the worker's read is done
  // tells which read a search gets: the worker's keeps the old name.
  const auto rename_unseen = [](const QString& no) {
    QThreadPool::globalInstance()->waitForDone();
    store::execute(QStringLiteral("UPDATE patients SET name = '改名' WHERE patient_no = ?"), {no});
  };
  std::shared_ptr<void> kept = PatientIndex::keep_ready();
  rename_unseen(QStringLiteral("M1"));
  std::shared_ptr<const PatientIndex> index = PatientIndex::shared();
  ASSERT_EQ(index->size(), 2u);
  EXPECT_EQ(index->at(1).name, QStringLiteral("甲一"));
  const PatientIndex* first = index.get();
  index.reset();
  // Kept between searches.
  EXPECT_EQ(PatientIndex::shared().get(), first);

  PatientIndex::patients_changed();
  add(QStringLiteral("M3"), QStringLiteral("丙三"));
  QCoreApplication::processEvents();
  rename_unseen(QStringLiteral("M2"));
  index = PatientIndex::shared();
  ASSERT_EQ(index->size(), 3u);
  EXPECT_EQ(index->at(0).name, QStringLiteral("丙三"));
  EXPECT_EQ(index->at(1).name, QStringLiteral("乙二"));
  EXPECT_EQ(index->at(2).name, QStringLiteral("改名"));

  // Added elsewhere (nothing here told of it): the search reads it itself.
  add(QStringLiteral("M4"), QStringLiteral("丁四"));
  EXPECT_EQ(PatientIndex::shared()->size(), 4u);
  kept.reset();
}

// A list long enough to be indexed on several threads finds exactly the
// patients a plain scan of the folded texts finds, in the same order.
TEST(PatientSearch, ALongListFindsWhatAScanFinds) {
  const QStringList chars =
      QStringLiteral("王 李 张 刘 陈 杨 黄 赵 吴 周 伟 芳 娜 秀 英 敏 静 丽 Ａ Ｂ a b 𠀋 É é").split(QLatin1Char(' '));
  std::vector<PatientEntry> patients;
  quint32 seed = 7;
  const auto next = [&seed](quint32 bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  for (int i = 60'000; i > 0; --i) {
    QString name;
    for (int k = 0, n = 1 + int(next(3)); k < n; ++k) name += chars.at(qsizetype(next(quint32(chars.size()))));
    patients.push_back({i, name, QStringLiteral("M%1").arg(20190101000000LL + i), QStringLiteral("女"), QString(),
                        QStringLiteral("13%1").arg(next(1'000'000'000), 9, 10, QLatin1Char('0')),
                        next(10) == 0 ? QStringLiteral("11010519900101123X") : QString()});
  }
  const PatientIndex index(patients);
  ASSERT_EQ(index.size(), patients.size());
  std::vector<std::array<QString, 4>> folded;
  for (const PatientEntry& p : patients)
    folded.push_back({fold(p.name), fold(p.patient_no), fold(p.phone), fold(p.id_card)});
  for (const char* query : {"王", "ab", "Ａ", "é", "李 13", "x", "𠀋", "000599", "伟芳 a"}) {
    const QStringList words = fold(QString::fromUtf8(query)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<uint32_t> scanned;
    for (uint32_t at = 0; at < folded.size(); ++at)
      if (std::all_of(words.begin(), words.end(), [&](const QString& w) {
            return std::any_of(folded[at].begin(), folded[at].end(), [&](const QString& f) { return f.contains(w); });
          }))
        scanned.push_back(at);
    EXPECT_FALSE(scanned.empty()) << query;
    EXPECT_EQ(index.search(QString::fromUtf8(query)), scanned) << query;
  }
  EXPECT_EQ(index.position_of(59'999), 1u);
  EXPECT_EQ(index.at(1).name, patients[1].name);
}

// One index serves every search under way; the next search after a change
// reads the patients anew, and the last holder frees it.
TEST_F(PatientIndexRead, IsSharedWhileHeldAndReadAnewAfterAChange) {
  store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')"));
  std::weak_ptr<const PatientIndex> first;
  {
    const auto a = PatientIndex::shared();
    const auto b = PatientIndex::shared();
    EXPECT_EQ(a, b);
    first = a;
    // A patient added by another workstation: a new newest id.
    store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M2', '乙')"));
    const auto c = PatientIndex::shared();
    EXPECT_NE(c, a);
    EXPECT_EQ(c->size(), 2u);
    // A patient saved here changes no id.
    store::execute(QStringLiteral("UPDATE patients SET name='丙' WHERE patient_no='M1'"));
    PatientIndex::patients_changed();
    const auto d = PatientIndex::shared();
    EXPECT_NE(d, c);
    EXPECT_EQ(d->search(QStringLiteral("丙")).size(), 1u);
    EXPECT_EQ(PatientIndex::shared(), d);
  }
  EXPECT_TRUE(first.expired());
}
