#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "core/store/settings.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

using namespace store;
using Files = SeededHome;
using FreshHome = TempHome;

namespace {

void write(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

int mode_of(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

int open_descriptors() {
  return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

qint64 rows_in(Connection& c, const QString& table) {
  return c.query("SELECT COUNT(*) AS n FROM " + table).front().integer("n").value_or(-1);
}

// Fills a transaction far beyond a ten-page cache, so that SQLite writes
// uncommitted pages into the database file itself.
void spill_uncommitted(Connection& c) {
  c.exec_script("PRAGMA cache_size = 10; BEGIN IMMEDIATE");
  c.execute("UPDATE patients SET habits = ?", {QString(2000, QChar('u'))});  // pages the file already has
  for (int i = 0; i < 400; ++i)
    c.execute("INSERT INTO patients (patient_no, name, habits) VALUES (?, 'x', ?)",
              {QString("U%1").arg(i), QString(2000, QChar('u'))});
}

// A child process that runs `hold` and then tells the parent through a pipe;
// it lives until the parent kills it.
pid_t child_holding(const std::function<void()>& hold) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    hold();
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  const bool told = ::read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return told ? child : -1;
}

void kill_and_reap(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

TEST_F(Files, StoredImagePathsAreFollowedOnlyIntoTheImageFolder) {
  const QString images = image_dir();
  write(images + "/p1_20240101000000.jpg", "picture");
  write(images + "/sub/p1_20240101000001.jpg", "picture");
  write(home() + "/outside.jpg", "not ours");
  write(home() + "/old/data/images/p1_20240101000002.jpg", "old copy");
  write(images + "/p1_20240101000002.jpg", "restored");
  write(images + "/report_1_20240101000005.png", "restored report");
  write(data_dir() + "/images2/p1_20240101000003.jpg", "sibling folder");
  // Another patient's files, which no row of patient 1 may reach by its name.
  write(images + "/p2_20240101000004.jpg", "patient 2");
  write(images + "/p12_20240101000004.jpg", "patient 12");
  ASSERT_TRUE(QFile::link(home() + "/outside.jpg", images + "/link.jpg"));
  const struct {
    QString stored;
    QString read;
    ImageRemoval removal;
    bool stored_file_stays;
  } cases[] = {
      {images + "/p1_20240101000000.jpg", images + "/p1_20240101000000.jpg", ImageRemoval::Removed, false},
      {images + "/sub/../sub/p1_20240101000001.jpg", images + "/sub/../sub/p1_20240101000001.jpg",
       ImageRemoval::Removed, false},
      {images + "/../hair_management.db", "", ImageRemoval::LeftAlone, true},
      {home() + "/outside.jpg", "", ImageRemoval::LeftAlone, true},
      {images + "/link.jpg", "", ImageRemoval::LeftAlone, true},  // resolves outside
      {home() + "/old/data/images/p1_20240101000002.jpg", images + "/p1_20240101000002.jpg", ImageRemoval::Removed,
       true},
      {"/old/images/report_1_20240101000005.png", images + "/report_1_20240101000005.png", ImageRemoval::Removed,
       false},
      {data_dir() + "/images2/p1_20240101000003.jpg", "", ImageRemoval::LeftAlone, true},  // only begins alike
      {"/crafted/p2_20240101000004.jpg", "", ImageRemoval::Missing, false},
      {"/crafted/p12_20240101000004.jpg", "", ImageRemoval::Missing, false},
      {images + "/gone.jpg", "", ImageRemoval::Missing, false},
      {"", "", ImageRemoval::Missing, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_file(c.stored, 1), c.read) << c.stored.toStdString();
    const QString read = image_file(c.stored, 1);
    EXPECT_EQ(remove_image_file(c.stored, 1), c.removal) << c.stored.toStdString();
    if (!read.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(read)) << c.stored.toStdString();
    }
    EXPECT_EQ(QFileInfo::exists(c.stored), c.stored_file_stays) << c.stored.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(db_path()));
  EXPECT_TRUE(QFileInfo::exists(home() + "/outside.jpg"));
  EXPECT_TRUE(QFileInfo::exists(images + "/p2_20240101000004.jpg"));
  EXPECT_TRUE(QFileInfo::exists(images + "/p12_20240101000004.jpg"));
  // The patient's own row reaches it.
  EXPECT_EQ(image_file("/crafted/p2_20240101000004.jpg", 2), images + "/p2_20240101000004.jpg");
}

TEST_F(Files, AFailingStatementLeaksNoConnection) {
  const int before = open_descriptors();
  for (int i = 0; i < 100; ++i) {
    EXPECT_THROW(query("SELECT ?", {}), DbError);
    EXPECT_THROW(execute("SELECT ?", {1, 2}), DbError);
  }
  EXPECT_LE(open_descriptors(), before + 1);
}

TEST_F(Files, DeletedRowsLeaveNoTraceInTheFile) {
  const QString secret = "plain-password-4d8e1f";
  const qint64 id =
      execute("INSERT INTO users (username, password, name, role) VALUES ('x', ?, 'x', 'doctor')", {secret});
  execute("DELETE FROM users WHERE id = ?", {id});
  EXPECT_EQ(query("PRAGMA secure_delete").front().integer("secure_delete"), 1);
  QFile f(db_path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.readAll().contains(secret.toUtf8()));
}

TEST_F(FreshHome, NewFoldersAndFilesAreTheOwnersAlone) {
  ::umask(022);
  init_db();
  EXPECT_EQ(mode_of(data_dir()), 0700);
  EXPECT_EQ(mode_of(image_dir()), 0700);
  EXPECT_EQ(mode_of(db_path()), 0600);
  write_file_durably(data_dir() + "/note.txt", "x");
  EXPECT_EQ(mode_of(data_dir() + "/note.txt"), 0600);
  EXPECT_TRUE(make_private_dir(home() + "/a/b"));
  EXPECT_EQ(mode_of(home() + "/a"), 0700);
  EXPECT_EQ(mode_of(home() + "/a/b"), 0700);
}

TEST_F(Files, ADurableWriteOnAFullDiskKeepsTheOldFile) {
  const QString path = data_dir() + "/note.txt";
  write_file_durably(path, "old text");
  {
    FileSizeLimit disk_full(100);
    EXPECT_THROW(write_file_durably(path, QByteArray(100000, 'n')), FileError);
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "old text");
  EXPECT_EQ(QDir(data_dir()).entryList({"note.txt*"}, QDir::Files | QDir::Hidden), QStringList{"note.txt"});
}

TEST_F(Files, BackupAfterAWriterDiedMidTransactionHoldsOnlyCommittedRows) {
  transaction([](Connection& c) {
    for (int i = 0; i < 200; ++i)
      c.execute("INSERT INTO patients (patient_no, name, habits) VALUES (?, '甲', ?)",
                {QString("M%1").arg(i), QString(2000, QChar('c'))});
  });
  const QString path = db_path();
  const pid_t child = child_holding([&] {
    static Connection writer(path);
    spill_uncommitted(writer);
  });
  ASSERT_GT(child, 0);
  kill_and_reap(child);  // leaves a hot journal and uncommitted pages in the file
  ASSERT_TRUE(QFileInfo::exists(path + "-journal"));
  const QString copy = backup_dir() + "/copy.db";
  ASSERT_TRUE(make_private_dir(backup_dir()));
  backup_to(copy);
  Connection c(copy);
  EXPECT_EQ(c.query("PRAGMA integrity_check").front().text("integrity_check"), "ok");
  EXPECT_EQ(rows_in(c, "patients"), 200);
  EXPECT_EQ(c.query("SELECT COUNT(*) AS n FROM patients WHERE habits LIKE 'u%'").front().integer("n"), 0);
  EXPECT_EQ(mode_of(copy), mode_of(path));
}

TEST_F(Files, BackupWhileAnotherProcessWritesFailsAndLeavesNoFile) {
  const QString path = db_path();
  const pid_t child = child_holding([&] {
    static Connection writer(path);
    spill_uncommitted(writer);
  });
  ASSERT_GT(child, 0);
  set_busy_timeout_ms(200);
  ASSERT_TRUE(make_private_dir(backup_dir()));
  EXPECT_THROW(backup_to(backup_dir() + "/copy.db"), DbError);
  set_busy_timeout_ms(3000);
  kill_and_reap(child);
  EXPECT_TRUE(QDir(backup_dir()).isEmpty());
}

TEST_F(Files, BackupOnANearlyFullDiskFailsAndLeavesNoFile) {
  for (int i = 0; i < 50; ++i)
    execute("INSERT INTO patients (patient_no, name, habits) VALUES (?, 'x', ?)",
            {QString("F%1").arg(i), QString(2000, 'f')});
  ASSERT_TRUE(make_private_dir(backup_dir()));
  {
    FileSizeLimit disk_full(QFileInfo(db_path()).size() / 2);
    EXPECT_THROW(backup_to(backup_dir() + "/copy.db"), DbError);
  }
  EXPECT_TRUE(QDir(backup_dir()).isEmpty());
}

TEST_F(Files, AnUnwritableImageFolderOrALockedDatabaseStopsTheStart) {
  // A file standing where the image folder belongs: root cannot write there either.
  ASSERT_TRUE(QDir(image_dir()).removeRecursively());
  write(image_dir(), "blocker");
  EXPECT_THROW(init_db(), DbError);
  ASSERT_TRUE(QFile::remove(image_dir()));
  EXPECT_NO_THROW(init_db());
  // Another process holding the write lock past the timeout.
  const QString path = db_path();
  const pid_t child = child_holding([&] {
    static Connection writer(path);
    writer.exec_script("BEGIN EXCLUSIVE");
  });
  ASSERT_GT(child, 0);
  set_busy_timeout_ms(200);
  EXPECT_THROW(init_db(), DbError);
  set_busy_timeout_ms(3000);
  kill_and_reap(child);
  if (geteuid() != 0) {  // root writes through permission bits
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0);
    EXPECT_THROW(init_db(), DbError);
  }
}

TEST_F(FreshHome, TheDataFolderHasOneProcessAtATime) {
  const pid_t child = child_holding([] {
    static auto lock = lock_data_folder();
    if (!lock) _exit(3);
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(lock_data_folder(), nullptr);
  kill_and_reap(child);  // dies holding the lock
  auto taken_over = lock_data_folder();
  ASSERT_NE(taken_over, nullptr);
  EXPECT_TRUE(taken_over->isLocked());
}

TEST(Settings, PlainKeyValueLines) {
  const struct {
    const char* text;
    const char* password;  // nullptr: not set
    int complaints;
  } cases[] = {
      {"INITIAL_PASSWORD=abc,def", "abc,def", 0},
      {"INITIAL_PASSWORD=pa;ss", "pa;ss", 0},
      {"INITIAL_PASSWORD=C:\\path", "C:\\path", 0},
      {"INITIAL_PASSWORD = a=b=c \r", "a=b=c", 0},
      {"INITIAL_PASSWORD=\"quoted\"", "\"quoted\"", 0},
      {"\xEF\xBB\xBFINITIAL_PASSWORD=bom", "bom", 0},
      {"INITIAL_PASSWORD=one\nINITIAL_PASSWORD=two", "two", 0},
      {"# a comment\n\n; another\nINITIAL_PASSWORD=x", "x", 0},
      {"[General]\nINITIAL_PASSWORD=x", "x", 1},
      {"initial_password=x", nullptr, 1},
      {"PASSWORD=x\njust words", nullptr, 2},
  };
  for (const auto& c : cases) {
    QStringList complaints;
    const auto values = parse_settings(QString::fromUtf8(c.text), &complaints);
    if (c.password)
      EXPECT_EQ(values.value("INITIAL_PASSWORD"), QString::fromUtf8(c.password)) << c.text;
    else
      EXPECT_FALSE(values.contains("INITIAL_PASSWORD")) << c.text;
    EXPECT_EQ(complaints.size(), c.complaints) << c.text;
  }
}

TEST_F(FreshHome, SettingsFileIsReadAndItsFaultsReported) {
  write(data_dir() + "/settings.ini", "INITIAL_PASSWORD=abc,def\nWEBSITE=https://x\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(initial_password(), "abc,def");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WEBSITE"), std::string::npos) << err;
  EXPECT_EQ(website_url(), DEFAULT_WEBSITE_URL);
}
