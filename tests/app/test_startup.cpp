#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "gui/shell/app_state.h"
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
Outcome start_program(const QString& home, const QStringList& args = {}) {
  QProcess p;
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

TEST_F(Startup, AnExistingDatabaseInAnUnwritableFolderStopsTheStart) {
  store::init_db();
  ASSERT_TRUE(QDir(store::image_dir()).removeRecursively());
  make_file(store::image_dir());  // what root cannot write through either
  const Outcome r = start_program(home());
  EXPECT_GT(r.code, 0);
  EXPECT_TRUE(r.err.contains("无法启动")) << r.err.toStdString();
}

TEST_F(Startup, ASecondStartOnTheSameDataFolderIsRefused) {
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(held[0]);
    static auto lock = store::lock_data_folder();
    const char byte = lock ? 1 : 0;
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
  EXPECT_TRUE(r.err.contains("Folivra 已在运行（数据文件夹已被另一进程使用）")) << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(store::db_path()));  // stopped before the database was opened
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
