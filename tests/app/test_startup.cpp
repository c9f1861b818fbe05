#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>

#include "core/store/data_lock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "gui/shell/app_state.h"
#include "support/permission_bits.h"
#include "support/temp_home.h"

using Startup = TempHome;

namespace {

struct Outcome {
  int code = -1;
  QString err;
  QString out;
};

// Starts the program on the test's data folder without a display; a start
// that gets past its checks would wait for a login, so it is stopped.
// `as_a_user`: the program meets permission bits even when the tests run as root.
Outcome start_program(const QString& home, const QStringList& args = {}, bool as_a_user = false) {
  QProcess p;
  if (as_a_user) p.setChildProcessModifier(meet_permission_bits);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("FOLIVRA_HOME", home);
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  p.setProcessEnvironment(env);
  p.start(FOLIVRA_EXE, args);
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError()),
          QString::fromUtf8(p.readAllStandardOutput())};
}

// Starts the program on the data folder of `home` with an offscreen display,
// so that it goes on to its login window.
void start_offscreen(QProcess& p, const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("FOLIVRA_HOME", home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(FOLIVRA_EXE);
}

void make_file(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

TEST_F(Startup, UnusableDataFolderStopsWithAMessageAndNoWindow) {
  if (on_server()) GTEST_SKIP() << "the data folder holds the server's settings";
  // A plain file where the data folder belongs cannot become a folder.
  make_file(home() + "/data");
  const Outcome r = start_program(home());
  EXPECT_GT(r.code, 0);
  EXPECT_TRUE(r.err.contains("无法启动")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(home() + "/data")) << r.err.toStdString();
  EXPECT_TRUE(QFileInfo(home() + "/data").isFile());
}

TEST_F(Startup, VersionAndHelpAnswerWithoutAWindowOrTheDatabase) {
  for (const char* arg : {"--version", "--help"}) {
    const Outcome r = start_program(home(), {arg});
    EXPECT_EQ(r.code, 0) << arg;
    if (QByteArray(arg) == "--version")
      EXPECT_EQ(r.out, QStringLiteral("Folivra %1\n").arg(FOLIVRA_VERSION_TEXT));
    else
      EXPECT_TRUE(r.out.contains("--version") && r.out.contains("FOLIVRA_HOME")) << r.out.toStdString();
    // No database, no data folder (when the tests run on a server, it holds
    // only the settings that name it).
    EXPECT_EQ(QDir(home() + "/data").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              on_server() ? QStringList{"settings.ini"} : QStringList{})
        << arg;
  }
}

TEST_F(Startup, AnUnknownArgumentPrintsTheUsageBeforeAnythingIsCreated) {
  for (const QStringList& args :
       {QStringList{"--bogus"}, QStringList{"-platform", "offscreen", "extra"}, QStringList{"-platform"}}) {
    const Outcome r = start_program(home(), args);
    EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains("--version") && r.err.contains(args.last())) << r.err.toStdString();
    EXPECT_EQ(QDir(home() + "/data").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              on_server() ? QStringList{"settings.ini"} : QStringList{})
        << args.join(' ').toStdString();
  }
}

TEST_F(Startup, AnExistingDatabaseInAnUnwritableFolderStopsTheStart) {
  store::init_db();
  ASSERT_TRUE(QDir(store::image_dir()).removeRecursively());
  make_file(store::image_dir());  // what root cannot write through either
  const Outcome r = start_program(home());
  EXPECT_GT(r.code, 0);
  EXPECT_TRUE(r.err.contains("无法启动")) << r.err.toStdString();
}

// The folder a running program holds: the data folder on SQLite, this
// computer's cache folder on the server.
store::FolderClaim claim_as_the_program_does() {
  const auto quiet = [](const QString&) {};
  return store::engine() == store::Engine::Postgres ? store::claim_cache_folder(quiet)
                                                    : store::claim_data_folder(quiet);
}

QString held_lock_path() {
  return store::engine() == store::Engine::Postgres ? store::cache_lock_path() : store::data_dir() + "/folivra.lock";
}

TEST_F(Startup, ASecondStartOnTheSameDataFolderIsRefused) {
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(held[0]);
    const char byte = claim_as_the_program_does() == store::FolderClaim::Claimed ? 1 : 0;
    if (write(held[1], &byte, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(held[1]);
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  const Outcome r = start_program(home());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_GT(r.code, 0);
  EXPECT_TRUE(r.err.contains(on_server() ? "Folivra 已在运行（本机缓存文件夹已被另一进程使用）"
                                         : "Folivra 已在运行（数据文件夹已被另一进程使用）"))
      << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(store::db_path()));  // stopped before the database was opened
}

TEST_F(Startup, AReadOnlyDataFolderOrDatabaseFileStopsTheStartSayingWhy) {
  const struct {
    const char* what;
    bool folder;  // else the database file
    const char* says;
  } cases[] = {
      {"read-only data folder", true, "数据文件夹是只读的"},
      {"read-only database file in a writable folder", false, "hair_management.db"},
  };
  for (const auto& c : cases) {
    if (!c.folder && on_server()) continue;  // no database file
    store::init_db();
    const QString target = c.folder ? store::data_dir() : store::db_path();
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.folder ? 0555 : 0444), 0);
    const Outcome r = start_program(home(), {}, /*as_a_user=*/true);
    ::chmod(QFile::encodeName(target).constData(), c.folder ? 0700 : 0600);
    EXPECT_GT(r.code, 0) << c.what;
    EXPECT_TRUE(r.err.contains("无法启动") && r.err.contains(c.says)) << c.what << ": " << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(store::data_dir() + "/folivra.lock")) << c.what;
  }
}

TEST_F(Startup, AServerThatCannotBeReachedStopsTheStartNamingItsHostNotThePassword) {
  ASSERT_TRUE(store::make_private_dir(store::data_dir()));
  QFile settings(store::data_dir() + "/settings.ini");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("DATABASE_URL=postgresql://clinic:s3cret-pw@127.0.0.1:1/folivra?connect_timeout=3\n");
  settings.close();
  const Outcome r = start_program(home());
  EXPECT_GT(r.code, 0);
  EXPECT_TRUE(r.err.startsWith("无法连接数据库服务器：127.0.0.1:1\n")) << r.err.toStdString();
  EXPECT_GT(r.err.size(), QString("无法连接数据库服务器：127.0.0.1:1\n").size() + 5);  // the server's text follows
  EXPECT_FALSE(r.err.contains("s3cret-pw")) << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(store::db_path()));  // no SQLite file made instead
}

TEST_F(Startup, CopyToServerCopiesOnceAndPrintsWhatArrived) {
  const Outcome none = start_program(home(), {"--copy-to-server"});
  if (!on_server()) {  // no server named: nothing to copy to
    EXPECT_GT(none.code, 0);
    EXPECT_TRUE(none.err.contains("DATABASE_URL")) << none.err.toStdString();
    return;
  }
  EXPECT_GT(none.code, 0);  // no local database file
  EXPECT_TRUE(none.err.contains("本地数据库文件不存在")) << none.err.toStdString();
  {
    store::Connection c(store::db_path());
    c.exec_script(QString::fromUtf8(store::SCHEMA));
    c.exec_script("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')");
  }
  {
    QFile dictionary(store::data_dir() + "/dictionaries.json");
    ASSERT_TRUE(dictionary.open(QIODevice::WriteOnly));
    dictionary.write(R"({"medications": ["本地药"]})");
  }
  const Outcome first = start_program(home(), {"--copy-to-server"});
  EXPECT_EQ(first.code, 0) << first.err.toStdString();
  EXPECT_TRUE(first.out.contains("复制完成：21 张表")) << first.out.toStdString();
  // The dictionary edits went with the records.
  EXPECT_TRUE(first.out.contains("字典：已把 dictionaries.json 复制到服务器。")) << first.out.toStdString();
  const store::Records versions = store::query("SELECT version, content FROM dictionary_versions");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0].text("content").contains("\"medications\": [\n    \"本地药\"\n  ]"))
      << versions[0].text("content").toStdString();
  EXPECT_TRUE(first.out.contains(QRegularExpression("\\npatients +1 +1 +[0-9a-f]{16} 一致\\n")))
      << first.out.toStdString();
  const Outcome again = start_program(home(), {"--copy-to-server"});
  EXPECT_GT(again.code, 0);
  EXPECT_TRUE(again.err.contains("服务器数据库中已有患者档案")) << again.err.toStdString();
}

TEST_F(Startup, EveryExitLetsTheDataFolderGo) {
  const QString lock = held_lock_path();
  // The hard exit every window ends the program with.
  const pid_t child = fork();
  if (child == 0) {
    if (claim_as_the_program_does() != store::FolderClaim::Claimed) _exit(3);
    hard_exit();
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(QFileInfo::exists(lock));

  // On the server the data folder is not the program's to lock: one held by
  // another program (on SQLite, or another computer's) does not stop it.
  pid_t data_holder = -1;
  if (on_server()) {
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    data_holder = fork();
    if (data_holder == 0) {
      const char byte = store::claim_data_folder([](const QString&) {}) == store::FolderClaim::Claimed ? 1 : 0;
      if (write(held[1], &byte, 1) != 1) _exit(2);
      for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
  }

  // A termination asked of the running program (logout, a closed terminal).
  QProcess p;
  start_offscreen(p, home());
  ASSERT_TRUE(p.waitForStarted());
  // At the login window, which waits for the user.
  QByteArray held;
  for (int i = 0; i < 300 && !held.startsWith(QByteArray::number(p.processId()) + '\n'); ++i) {
    p.waitForFinished(100);
    QFile f(lock);
    if (f.open(QIODevice::ReadOnly)) held = f.readAll();
  }
  ASSERT_TRUE(held.startsWith(QByteArray::number(p.processId()) + '\n')) << held.toStdString();
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_FALSE(QFileInfo::exists(lock));
  if (data_holder > 0) {
    EXPECT_TRUE(QFileInfo::exists(store::data_dir() + "/folivra.lock"));  // the other program's, untouched
    kill(data_holder, SIGKILL);
    waitpid(data_holder, nullptr, 0);
  }
  // And the next start finds nothing to take over.
  const auto complain = [](const QString& s) { ADD_FAILURE() << s.toStdString(); };
  EXPECT_EQ(on_server() ? store::claim_cache_folder(complain) : store::claim_data_folder(complain),
            store::FolderClaim::Claimed);
  store::release_folder_lock();
}

namespace {

// The libraries the process has mapped, one path a line of /proc/PID/maps.
QString mapped_libraries(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Whether the process sleeps and has used no processor time for `quiet_ms`:
// a window shown, its event loop waiting.
bool idle_for(qint64 pid, int quiet_ms) {
  const auto sample = [pid] {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return QStringList();
    const QByteArray stat = f.readAll();
    // After the command's closing parenthesis: state, …, utime (12th), stime (13th).
    const QStringList fields = QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2)).split(QLatin1Char(' '));
    return fields.size() > 12 ? QStringList{fields[0], fields[11], fields[12]} : QStringList();
  };
  const QStringList before = sample();
  QThread::msleep(quiet_ms);
  const QStringList after = sample();
  return !before.isEmpty() && before == after && after[0] == QLatin1String("S");
}

}  // namespace

TEST_F(Startup, TheLoginWindowLoadsNothingOnlyLaterActionsNeed) {
  QProcess p;
  start_offscreen(p, home());
  ASSERT_TRUE(p.waitForStarted());
  const qint64 pid = p.processId();
  for (int i = 0; i < 100; ++i) {
    if (mapped_libraries(pid).contains(QLatin1String("libqoffscreen")) && idle_for(pid, 300)) break;
    QThread::msleep(50);
  }
  const QString maps = mapped_libraries(pid);
  ASSERT_TRUE(maps.contains(QLatin1String("libqoffscreen"))) << "no window after 30 s";
  p.terminate();
  p.waitForFinished(30000);
  // Photo registration (OpenCV) and the PDF finishing (qpdf) wait for their
  // first use; the server's client library is loaded only for a server.
  for (const char* later : {"libopencv_", "libqpdf", "folivra_alignment", "folivra_pdf"})
    EXPECT_FALSE(maps.contains(QLatin1String(later))) << later;
  EXPECT_EQ(maps.contains(QLatin1String("libpq.so")), on_server());
}

TEST(HardExit, FlushesBothStreamsAndEndsWithStatusZero) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    std::fputs("pending", stdout);
    hard_exit();
  }
  close(fds[1]);
  char buf[32] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "pending");
}
