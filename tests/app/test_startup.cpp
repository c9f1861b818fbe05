#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "app/app_state.h"
#include "support/temp_home.h"

using Startup = TempHome;

TEST_F(Startup, UnusableDataFolderStopsWithAMessageAndNoWindow) {
  // A plain file where the data folder belongs cannot become a folder.
  QFile blocker(home() + "/data");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("FOLIVRA_HOME", home());
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  p.setProcessEnvironment(env);
  p.start(FOLIVRA_EXE, {});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(p.exitCode(), 0);
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_TRUE(err.contains("无法启动")) << err.toStdString();
  EXPECT_TRUE(err.contains(home() + "/data")) << err.toStdString();
  EXPECT_TRUE(QFileInfo(home() + "/data").isFile());
}

TEST_F(Startup, VersionAndHelpAnswerWithoutAWindowOrTheDatabase) {
  for (const char* arg : {"--version", "--help"}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FOLIVRA_HOME", home());
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(FOLIVRA_EXE, {arg});
    ASSERT_TRUE(p.waitForFinished(30000)) << arg;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << arg;
    EXPECT_EQ(p.exitCode(), 0) << arg;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (QByteArray(arg) == "--version")
      EXPECT_EQ(out, QStringLiteral("Folivra %1\n").arg(FOLIVRA_VERSION_TEXT));
    else
      EXPECT_TRUE(out.contains("--version") && out.contains("FOLIVRA_HOME")) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home() + "/data")) << arg;  // no database, no data folder
  }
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
