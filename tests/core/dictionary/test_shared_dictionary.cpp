// The dictionary on the database server: one document of numbered versions
// that every workstation shares. Another workstation is played by writing
// its versions into the table, as its saves do.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include "core/dictionary/dictionary_logic.h"
#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "support/table_fixture.h"

using reference::MEDICATIONS;
using Json = dict_store::Snapshot;

namespace {

class SharedDictionary : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    if (!on_server()) GTEST_SKIP() << "the dictionary is shared on a database server only";
    store::init_db();
  }
};

qint64 newest_version() {
  return store::query("SELECT MAX(version) AS v FROM dictionary_versions").front().integer("v").value_or(0);
}

Json version(qint64 v) {
  const store::Records r = store::query("SELECT content FROM dictionary_versions WHERE version = ?", {v});
  return r.empty() ? Json() : Json::parse(r.front().text("content").toStdString());
}

// Another workstation's save: the built-in tables with `medications`.
void saved_elsewhere(qint64 v, const QStringList& medications) {
  Json other = version(newest_version());
  if (other.is_null()) other = dict_store::collect();
  other["medications"] = Json::array();
  for (const QString& m : medications) other["medications"].push_back(m.toStdString());
  store::execute(
      "INSERT INTO dictionary_versions (version, content, saved_at) VALUES (?, ?, '2024-03-01 09:00:00') "
      "RETURNING version",
      {v, QString::fromStdString(dict_store::to_text(other))});
}

void add_medication(const QString& name) { dictionary::add_name(dictionary::NameList::medications, name); }

}  // namespace

TEST_F(SharedDictionary, AStaleSaveIsRefusedAndTheNewerVersionTakenIn) {
  EXPECT_FALSE(dict_store::take_newer_version());  // none yet: the built-in tables
  add_medication("甲药");
  dict_store::snapshot_and_save();
  EXPECT_EQ(newest_version(), 1);
  EXPECT_EQ(dict_store::version_held(), 1);
  EXPECT_EQ(version(1), dict_store::collect());
  EXPECT_FALSE(QFile::exists(dict_store::dictionary_path()));  // nothing in the data folder

  // Another workstation saves version 2; this one, still holding version 1,
  // edits and saves: refused, nothing written.
  saved_elsewhere(2, {"乙药"});
  add_medication("丙药");
  EXPECT_THROW(dict_store::snapshot_and_save(), dict_store::SaveConflict);
  EXPECT_EQ(newest_version(), 2);
  EXPECT_EQ(version(2)["medications"], Json::array({"乙药"}));

  // The newer version replaces this workstation's tables, the edit with it.
  EXPECT_TRUE(dict_store::take_newer_version());
  EXPECT_EQ(MEDICATIONS, QStringList{"乙药"});
  EXPECT_EQ(dict_store::version_held(), 2);
  EXPECT_FALSE(dict_store::take_newer_version());  // nothing newer now
  add_medication("丙药");
  dict_store::snapshot_and_save();
  EXPECT_EQ(version(3)["medications"], Json::array({"乙药", "丙药"}));

  // A workstation far behind: versions after its own were saved and the
  // next one after it is gone already (kept versions are the newest only).
  saved_elsewhere(4, {"丁药"});
  saved_elsewhere(5, {"戊药"});
  store::execute("DELETE FROM dictionary_versions WHERE version = 4");
  EXPECT_THROW(dict_store::snapshot_and_save(), dict_store::SaveConflict);
  EXPECT_EQ(newest_version(), 5);
}

TEST_F(SharedDictionary, OnlyTheNewestVersionsAreKept) {
  for (qint64 i = 0; i < dict_store::KEPT_VERSIONS + 3; ++i) {
    add_medication(QString("药%1").arg(i));
    dict_store::snapshot_and_save();
  }
  const store::Record kept = store::query("SELECT MIN(version) AS lo, COUNT(*) AS n FROM dictionary_versions").front();
  EXPECT_EQ(kept.integer("n"), dict_store::KEPT_VERSIONS);
  EXPECT_EQ(kept.integer("lo"), 4);
}

TEST_F(SharedDictionary, ADamagedVersionLeavesTheTablesAndTheNextSaveSupersedesIt) {
  add_medication("甲药");
  const Json mine = dict_store::collect();
  store::execute(
      "INSERT INTO dictionary_versions (version, content, saved_at) VALUES (1, '{\"medications\": [', '') "
      "RETURNING version");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(dict_store::take_newer_version());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("version 1"), std::string::npos) << said;
  EXPECT_EQ(dict_store::collect(), mine);
  dict_store::snapshot_and_save();
  EXPECT_EQ(version(2), mine);
}

TEST_F(SharedDictionary, TheLocalFileGoesToAServerWithoutADictionaryOnce) {
  using dict_store::FileCopy;
  EXPECT_EQ(dict_store::copy_file_to_server(), FileCopy::no_file);
  ASSERT_TRUE(QDir().mkpath(store::data_dir()));
  QFile file(dict_store::dictionary_path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not JSON");
  file.close();
  EXPECT_EQ(dict_store::copy_file_to_server(), FileCopy::refused);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"medications": ["本地药"], "physio": 3})");  // a member of the wrong form is left out
  file.close();
  EXPECT_EQ(newest_version(), 0);
  EXPECT_EQ(dict_store::copy_file_to_server(), FileCopy::copied);
  dict_store::reset_to_builtin();
  const Json builtin = dict_store::collect();
  ASSERT_EQ(newest_version(), 1);
  Json expected = builtin;
  expected["medications"] = Json::array({"本地药"});
  EXPECT_EQ(version(1), expected);
  // The server's own dictionary is never replaced.
  EXPECT_EQ(dict_store::copy_file_to_server(), FileCopy::server_has_one);
  EXPECT_EQ(newest_version(), 1);
  // And a start takes it in.
  EXPECT_TRUE(dict_store::take_newer_version());
  EXPECT_EQ(MEDICATIONS, QStringList{"本地药"});
}
