/*
 * Checks the store layer through its effects on real files: which image paths it follows, what a
 * failed write or backup leaves behind, which permission bits new files get, and who may hold a
 * folder. Where a second process is needed, a test forks one, waits on a pipe until it is ready or
 * has reported, and then reaps it. Checks that concern the SQLite file itself are skipped or cut
 * short when on_server() is true. Umask, busy timeout and folder lock belong to the whole process,
 * so tests that change them often put them back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <functional>

#include "core/store/data_lock.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "core/store/settings.h"
#include "support/faults.h"
#include "support/file_size_limit.h"
#include "support/permission_bits.h"
#include "support/qt_printers.h"
#include "support/temp_home.h"

using namespace store;
using Files = SeededHome;
using FreshHome = TempHome;

namespace {

// Creates missing parent folders, so a test can place a file anywhere under its home. A failed
// ASSERT leaves only this helper, not the test that called it; the test is still marked as failed.
void write(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Yields -1 when stat fails, which equals no real mode, so comparing a missing file with 0600
// fails. stat follows links, so the bits are those of the target.
int mode_of(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// QDir::System is needed beside Files because a descriptor may lead to a pipe, socket or device,
// which QDir does not count as a file.
int open_descriptors() {
  return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// The table name is joined into the text because SQL cannot bind an identifier. COUNT(*) yields
// one row even for an empty table, so front() has something to return.
qint64 rows_in(Connection& c, const QString& table) {
  return c.query("SELECT COUNT(*) AS n FROM " + table).front().integer("n").value_or(-1);
}

// Fills a transaction far beyond a ten-page cache, so that SQLite writes
// uncommitted pages into the database file itself.
void spill_uncommitted(Connection& c) {
  // IMMEDIATE takes the write lock at once. No COMMIT follows, so the transaction stays open until
  // the connection closes or its process dies.
  c.exec_script("PRAGMA cache_size = 10; BEGIN IMMEDIATE");
  c.execute("UPDATE patients SET habits = ?", {QString(2000, QChar('u'))});  // pages the file already has
  // 400 rows of 2000 characters come to about 800,000 bytes, while ten pages of 4096 bytes hold
  // 40,960, so most of it cannot stay in the cache.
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
  // This branch never returns: it ends in _exit or in the endless wait. Otherwise the child would
  // carry on with the rest of the test run. _exit also skips the exit handlers and static
  // destructors copied from the parent.
  if (child == 0) {
    close(ready[0]);
    hold();
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) _exit(2);
    // pause() returns after a handled signal, hence the loop.
    for (;;) pause();
  }
  // The parent must drop its own write end before reading. If the child dies before sending its
  // byte, read then meets end of file and the result is -1; with this end still open it would
  // block forever. A failed fork ends in -1 the same way.
  close(ready[1]);
  char byte = 0;
  const bool told = ::read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return told ? child : -1;
}

// Runs `body` in a child process and returns what it reports: empty when all
// was well, else its faults.
QString report_of_child(const std::function<QString()>& body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    const QByteArray report = body().toUtf8();
    // An empty report writes 0 bytes, which equals its size, so a child without faults exits with
    // 0.
    const bool told = ::write(out[1], report.constData(), size_t(report.size())) == report.size();
    _exit(told ? 0 : 2);
  }
  close(out[1]);
  QByteArray report;
  char buf[512];
  // Reads to end of file, since a report may exceed 512 bytes or arrive in pieces. This comes
  // before waitpid: a child blocked on a full pipe would never exit, and both would wait for each
  // other.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  close(out[0]);
  int status = -1;
  waitpid(child, &status, 0);
  // A child that crashed before writing leaves an empty report, which would pass for success; the
  // added text turns it into a fault. If waitpid itself fails, status stays -1, which does not
  // count as a normal exit either.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (the child did not end well)";
  return QString::fromUtf8(report);
}

// SIGKILL cannot be caught, so the child gets no chance to roll back or to remove its lock file.
// Waiting for it matters as much: until it is reaped, its process number still exists and it could
// be taken for a living holder.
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
  // The checks below expect a file at db_path() in either mode, and on the server nothing else in
  // this test puts one there.
  if (on_server()) write(db_path(), "stands in for the database file");
  write(images + "/report_1_20240101000005.png", "restored report");
  write(data_dir() + "/images2/p1_20240101000003.jpg", "sibling folder");
  // Another patient's files, which no row of patient 1 may reach by its name.
  write(images + "/p2_20240101000004.jpg", "patient 2");
  // "p12_" also begins with "p1", so matching the patient number without its underscore would hand
  // this file to patient 1.
  write(images + "/p12_20240101000004.jpg", "patient 12");
  ASSERT_TRUE(QFile::link(home() + "/outside.jpg", images + "/link.jpg"));
  ASSERT_TRUE(QFile::link(images + "/p2_20240101000004.jpg", images + "/p1_link.jpg"));
  // Each row is tried as patient 1: `read` is the path image_file should give, and the last field
  // says whether the stored path still exists after removal. Rows share one folder and run in
  // order, so a removed file is gone for later rows. In the LeftAlone rows something exists at the
  // stored path; in the Missing rows nothing does. For example, the stored
  // old/data/images/p1_20240101000002.jpg leads by its file name to the copy in the image folder;
  // that copy is removed and the old one stays.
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
      {images + "/p2_20240101000004.jpg", "", ImageRemoval::LeftAlone, true},  // named where it lies
      {images + "/p1_link.jpg", "", ImageRemoval::LeftAlone, true},            // a link to it
      {"/crafted/p12_20240101000004.jpg", "", ImageRemoval::Missing, false},
      {images + "/gone.jpg", "", ImageRemoval::Missing, false},
      {"", "", ImageRemoval::Missing, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_file(c.stored, 1), c.read) << c.stored.toStdString();
    // Resolved before the removal, because afterwards the file is gone and the path could no
    // longer be found. This ties removal to the very file that reading would have shown.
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
  // Each statement has one placeholder but gets none or two values, so it fails. A descriptor
  // leaked per failure would add 200 over the loop; the allowance of one covers a connection that
  // is opened once and kept.
  const int before = open_descriptors();
  for (int i = 0; i < 100; ++i) {
    EXPECT_THROW(query("SELECT ?", {}), DbError);
    EXPECT_THROW(execute("SELECT ?", {1, 2}), DbError);
  }
  EXPECT_LE(open_descriptors(), before + 1);
}

TEST_F(Files, DeletedRowsLeaveNoTraceInTheFile) {
  if (on_server()) GTEST_SKIP() << "the SQLite file";
  const QString secret = "plain-password-4d8e1f";
  const qint64 id =
      execute("INSERT INTO users (username, password, name, role) VALUES ('x', ?, 'x', 'doctor')", {secret});
  execute("DELETE FROM users WHERE id = ?", {id});
  // SQLite normally just marks deleted space as free and leaves the old bytes there. With
  // secure_delete on it overwrites them with zeros, which is why the raw file can be searched for
  // the password below.
  EXPECT_EQ(query("PRAGMA secure_delete").front().integer("secure_delete"), 1);
  QFile f(db_path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.readAll().contains(secret.toUtf8()));
}

TEST_F(FreshHome, NewFoldersAndFilesAreTheOwnersAlone) {
  ::umask(022);
  // Under a umask of 022, plain creation would give folders 0755 and files 0644. The 0700 and 0600
  // expected below must therefore come from the store's own choice of mode.
  init_db();
  EXPECT_EQ(mode_of(data_dir()), 0700);
  EXPECT_EQ(mode_of(image_dir()), 0700);
  if (!on_server()) {
    EXPECT_EQ(mode_of(db_path()), 0600);
  }
  write_file_durably(data_dir() + "/note.txt", "x");
  EXPECT_EQ(mode_of(data_dir() + "/note.txt"), 0600);
  // Neither folder exists yet, so the parent made on the way must be as private as the one asked
  // for.
  EXPECT_TRUE(make_private_dir(home() + "/a/b"));
  EXPECT_EQ(mode_of(home() + "/a"), 0700);
  EXPECT_EQ(mode_of(home() + "/a/b"), 0700);
}

TEST_F(Files, ADurableWriteOnAFullDiskKeepsTheOldFile) {
  const QString path = data_dir() + "/note.txt";
  write_file_durably(path, "old text");
  {
    // The new text is a thousand times the limit, so the write cannot complete. The inner scope
    // lifts the limit before the rest of the test runs.
    FileSizeLimit disk_full(100);
    EXPECT_THROW(write_file_durably(path, QByteArray(100000, 'n')), FileError);
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "old text");
  // The pattern also matches names that continue after note.txt, so a temporary file left beside
  // the target would show up here.
  EXPECT_EQ(QDir(data_dir()).entryList({"note.txt*"}, QDir::Files | QDir::Hidden), QStringList{"note.txt"});
}

TEST_F(Files, BackupAfterAWriterDiedMidTransactionHoldsOnlyCommittedRows) {
  if (on_server()) GTEST_SKIP() << "the SQLite file";
  transaction([](Connection& c) {
    for (int i = 0; i < 200; ++i)
      c.execute("INSERT INTO patients (patient_no, name, habits) VALUES (?, '甲', ?)",
                {QString("M%1").arg(i), QString(2000, QChar('c'))});
  });
  const QString path = db_path();
  const pid_t child = child_holding([&] {
    // Static, so that the connection outlives this lambda; a local one would close on return and
    // roll the transaction back. It is opened after the fork because SQLite connections must not
    // be carried across one.
    static Connection writer(path);
    spill_uncommitted(writer);
  });
  ASSERT_GT(child, 0);
  kill_and_reap(child);  // leaves a hot journal and uncommitted pages in the file
  // Without a journal there would be nothing to recover, and the checks below would prove little.
  ASSERT_TRUE(QFileInfo::exists(path + "-journal"));
  const QString copy = backup_dir() + "/copy.db";
  ASSERT_TRUE(make_private_dir(backup_dir()));
  backup_to(copy);
  Connection c(copy);
  EXPECT_EQ(c.query("PRAGMA integrity_check").front().text("integrity_check"), "ok");
  // Counting the 400 uncommitted inserts would give 600. The next check catches the other half:
  // committed rows whose 'c' text the unfinished UPDATE had already replaced with 'u' in the file.
  EXPECT_EQ(rows_in(c, "patients"), 200);
  EXPECT_EQ(c.query("SELECT COUNT(*) AS n FROM patients WHERE habits LIKE 'u%'").front().integer("n"), 0);
  EXPECT_EQ(mode_of(copy), mode_of(path));
}

TEST_F(Files, BackupWhileAnotherProcessWritesFailsAndLeavesNoFile) {
  if (on_server()) GTEST_SKIP() << "the SQLite file";
  const QString path = db_path();
  // The writer stays alive here, so its journal must not be rolled back. Having spilled pages into
  // the file, it holds SQLite's exclusive lock, which shuts out readers too, and a backup has to
  // read.
  const pid_t child = child_holding([&] {
    static Connection writer(path);
    spill_uncommitted(writer);
  });
  ASSERT_GT(child, 0);
  // Shortens the wait for the lock that will not come free; 3000 is set again once the attempt has
  // failed.
  set_busy_timeout_ms(200);
  ASSERT_TRUE(make_private_dir(backup_dir()));
  EXPECT_THROW(backup_to(backup_dir() + "/copy.db"), DbError);
  set_busy_timeout_ms(3000);
  kill_and_reap(child);
  EXPECT_TRUE(QDir(backup_dir()).isEmpty());
}

TEST_F(Files, BackupOnANearlyFullDiskFailsAndLeavesNoFile) {
  if (on_server()) GTEST_SKIP() << "the SQLite file";
  for (int i = 0; i < 50; ++i)
    execute("INSERT INTO patients (patient_no, name, habits) VALUES (?, 'x', ?)",
            {QString("F%1").arg(i), QString(2000, 'f')});
  ASSERT_TRUE(make_private_dir(backup_dir()));
  {
    // Half the size of the source lets the copy begin but not finish. The 50 rows above make the
    // database large enough for that to happen partway through.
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
  // The same call succeeds once the blocker is gone, so the failure above came from the blocker
  // alone.
  EXPECT_NO_THROW(init_db());
  // Another connection holding the write lock past the timeout.
  const QString path = db_path();
  {
    const HeldLock held;
    set_busy_timeout_ms(200);
    EXPECT_THROW(init_db(), DbError);
    set_busy_timeout_ms(3000);
  }
  if (on_server()) return;  // the rest is about the SQLite file
  // A read-only database file in a writable folder.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0);
  // Runs in a child so that whatever meet_permission_bits changes ends with that process. The
  // start must fail with a message that names the database file; a different message, or no
  // failure, comes back as the fault.
  EXPECT_EQ(report_of_child([] {
              meet_permission_bits();
              try {
                init_db();
              } catch (const DbError& e) {
                return QString::fromUtf8(e.what()).contains(db_path()) ? QString() : QString::fromUtf8(e.what());
              }
              return QString("the start-up probe passed");
            }),
            "");
}

// Lets the data folder go however the test ends.
struct ReleasedAfterwards {
  // The lock is held by the process, not by an object in the test, so an ASSERT that returns early
  // would otherwise carry it into the next test. Tests also release it themselves, so
  // release_folder_lock() must cope with nothing being held.
  ~ReleasedAfterwards() { release_folder_lock(); }
};

TEST_F(FreshHome, TheDataFolderHasOneProcessAtATime) {
  ReleasedAfterwards released;
  QStringList said;
  const auto say = [&said](const QString& s) { said << s; };
  const pid_t child = child_holding([] {
    // Exiting here happens before the ready byte is sent, so child_holding returns -1 and the
    // ASSERT below stops the test.
    if (claim_data_folder([](const QString&) {}) != FolderClaim::Claimed) _exit(3);
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(claim_data_folder(say), FolderClaim::InUse);
  kill_and_reap(child);  // dies holding the folder; its lock file stays
  const QString lock = data_dir() + "/folivra.lock";
  ASSERT_TRUE(QFileInfo::exists(lock));
  EXPECT_EQ(claim_data_folder(say), FolderClaim::Claimed);
  // One message in all: the refused claim said nothing, and only the takeover spoke.
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains(QString("已结束的进程 %1").arg(child))) << said[0].toStdString();
  release_folder_lock();
  EXPECT_FALSE(QFileInfo::exists(lock));
  EXPECT_EQ(claim_data_folder(say), FolderClaim::Claimed);  // and it can be claimed again
  EXPECT_EQ(said.size(), 1);                                // with nothing left to take over
}

// On the server each computer locks its cache folder only: a data folder
// held by another program (one on SQLite, or another computer's when the
// data folder is shared) does not stand in the way, a second program on
// this computer does, and the lock of one that died is taken over.
TEST_F(FreshHome, TheCacheFolderHasOneProgramPerComputer) {
  ReleasedAfterwards released;
  const QString lock = cache_lock_path();
  EXPECT_TRUE(lock.startsWith(data_dir() + "/cache/folivra-") && lock.endsWith(".lock")) << lock.toStdString();
  EXPECT_FALSE(lock.mid(lock.lastIndexOf('/') + 1).contains(' '));
  // Another computer's lock in the same, shared, cache folder.
  write(data_dir() + "/cache/folivra-other-pc.lock", "4242\nother-pc\nFolivra\n");
  const pid_t data_holder = child_holding([] {
    if (claim_data_folder([](const QString&) {}) != FolderClaim::Claimed) _exit(3);
  });
  ASSERT_GT(data_holder, 0);
  const pid_t cache_holder = child_holding([] {
    if (claim_cache_folder([](const QString&) {}) != FolderClaim::Claimed) _exit(3);
  });
  ASSERT_GT(cache_holder, 0);  // claimed beside both
  QStringList said;
  const auto say = [&said](const QString& s) { said << s; };
  EXPECT_EQ(claim_cache_folder(say), FolderClaim::InUse);
  kill_and_reap(cache_holder);  // dies holding it; its lock file stays
  ASSERT_TRUE(QFileInfo::exists(lock));
  EXPECT_EQ(claim_cache_folder(say), FolderClaim::Claimed);
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains("本机缓存文件夹") && said[0].contains(QString("已结束的进程 %1").arg(cache_holder)))
      << said[0].toStdString();
  kill_and_reap(data_holder);
  // The same call gives up the cache folder's lock as well as the data folder's.
  release_folder_lock();
  EXPECT_FALSE(QFileInfo::exists(lock));
  EXPECT_TRUE(QFileInfo::exists(data_dir() + "/cache/folivra-other-pc.lock"));  // another computer's stays
}

TEST_F(FreshHome, ALockFileNoProcessHoldsIsTakenOverAfterSayingSo) {
  const struct {
    const char* what;
    const char* content;  // nullptr: no lock file
    // -1 means the length is taken with strlen. The unreadable content starts with a zero byte,
    // where strlen would give 0 and turn it into the empty case, so its 5 bytes are stated.
    qsizetype size;
    mode_t mode;
    const char* said;  // nullptr: nothing is said
  } cases[] = {
      {"no lock file", nullptr, 0, 0, nullptr},
      {"empty (power cut after a start)", "", 0, 0644, "锁文件为空"},
      {"unreadable content", "\0\xff\xfe\n\x01", 5, 0644, "锁文件内容无法识别"},
      {"from another computer", "4242\nother-pc\nFolivra\n", -1, 0644, "另一台计算机 other-pc 的进程 4242"},
      {"unreadable to its owner", "4242\nother-pc\nFolivra\n", -1, 0000, "另一台计算机 other-pc"},
      {"open to everyone", "", 0, 0666, "锁文件为空"},
  };
  const QString lock = data_dir() + "/folivra.lock";
  const mode_t saved_umask = ::umask(0);  // the lock's mode must not depend on it
  for (const auto& c : cases) {
    ASSERT_TRUE(make_private_dir(data_dir()));
    QFile::remove(lock);
    if (c.content) {
      write(lock, QByteArray(c.content, c.size < 0 ? qsizetype(std::strlen(c.content)) : c.size));
      ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), c.mode), 0);
    }
    // In a child that meets permission bits as an ordinary user does.
    const QString report = report_of_child([&] {
      // Root could read the lock with mode 0000 and that case would test nothing. The child also
      // claims under its own process number, and its claim ends with it, so no case affects the
      // next.
      meet_permission_bits();
      QStringList said;
      QStringList faults;
      if (claim_data_folder([&said](const QString& s) { said << s; }) != FolderClaim::Claimed)
        return QString("not claimed");
      // The size is tested first, so said[0] is not touched when nothing was said.
      if (c.said ? said.size() != 1 || !said[0].contains(QString::fromUtf8(c.said)) : !said.isEmpty())
        faults << "said: " + said.join("|");
      // Expected whatever the old lock's mode was, 0000 and 0666 included. The fault prints the
      // mode in octal.
      if (mode_of(lock) != 0600) faults << QString("mode %1").arg(mode_of(lock), 0, 8);
      QFile f(lock);
      // The first line must be this child's own number, so the old holder's entry is gone.
      // Including the newline makes the match exact: 42 would otherwise match a line reading 4242.
      if (!f.open(QIODevice::ReadOnly) || !f.readLine().startsWith(QByteArray::number(::getpid()) + '\n'))
        faults << "content: " + QString::fromUtf8(f.readAll());
      release_folder_lock();
      if (QFileInfo::exists(lock)) faults << "left behind";
      return faults.join("; ");
    });
    EXPECT_EQ(report, "") << c.what;
  }
  ::umask(saved_umask);
}

TEST(Settings, PlainKeyValueLines) {
  // The rows fix the format: a value starts after the first '=' and keeps commas, semicolons,
  // quotes and backslashes, while blanks around key and value are dropped. So "INITIAL_PASSWORD =
  // a=b=c \r" gives "a=b=c". Keys are case-sensitive, and a repeated key takes its last value
  // without complaint. Unknown keys, section headers and lines without '=' cost one complaint
  // each, so "PASSWORD=x" followed by "just words" makes two.
  const struct {
    const char* text;
    const char* password;  // nullptr: not set
    int complaints;
    bool bom = false;  // the text starts with a byte-order mark
  } cases[] = {
      {"INITIAL_PASSWORD=abc,def", "abc,def", 0},
      {"INITIAL_PASSWORD=pa;ss", "pa;ss", 0},
      {"INITIAL_PASSWORD=C:\\path", "C:\\path", 0},
      {"INITIAL_PASSWORD = a=b=c \r", "a=b=c", 0},
      {"INITIAL_PASSWORD=\"quoted\"", "\"quoted\"", 0},
      {"INITIAL_PASSWORD=bom", "bom", 0, true},
      {"x=1\nINITIAL_PASSWORD=bom", "bom", 1, true},
      {"INITIAL_PASSWORD=one\nINITIAL_PASSWORD=two", "two", 0},
      {"# a comment\n\n; another\nINITIAL_PASSWORD=x", "x", 0},
      {"[General]\nINITIAL_PASSWORD=x", "x", 1},
      {"initial_password=x", nullptr, 1},
      {"PASSWORD=x\njust words", nullptr, 2},
  };
  for (const auto& c : cases) {
    QStringList complaints;
    // The mark is put in as a character: a UTF-8 decoder would drop it first.
    const QString text = (c.bom ? QString(QChar(0xFEFF)) : QString()) + QString::fromUtf8(c.text);
    const auto values = parse_settings(text, &complaints);
    // An unset key is checked with contains(), because value() would return an empty string for
    // it, just as for a key set to nothing.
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
  // Complaints go to stderr while the file is read, so this first read has to fall inside the
  // capture.
  EXPECT_EQ(initial_password(), "abc,def");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WEBSITE"), std::string::npos) << err;
  // The unknown key is reported but has no effect: the address stays at its default.
  EXPECT_EQ(website_url(), DEFAULT_WEBSITE_URL);
}
