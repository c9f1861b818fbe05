/*
 * Checks that log_action records who did what and when, and how it behaves while another holder
 * has the database locked. A lock outlasting the busy timeout makes an ordinary write throw, while
 * log_action gives up silently; a shorter one only delays the entry.
 */
#include <gtest/gtest.h>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/oplog.h"
#include "core/store/paths.h"
#include "support/faults.h"
#include "support/temp_home.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace store;
using OpLog = SeededHome;

TEST_F(OpLog, WritesUserOrSystemWithTimestamp) {
  // The clock is fixed so that ts can be compared to the second.
  set_fixed_time(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)));
  log_action(std::nullopt, "登录", "系统");
  Record user = query("SELECT * FROM users WHERE username='doctor'").front();
  log_action(user, "删除患者", "患者", "id=3");
  const Records rows = query("SELECT * FROM operation_logs ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].value("user_id").isNull());
  EXPECT_EQ(rows[0].text("username"), "system");
  EXPECT_EQ(rows[0].text("detail"), "");
  EXPECT_EQ(rows[0].text("ts"), "2024-03-07 09:05:03");
  EXPECT_EQ(rows[1].integer("user_id"), user.integer("id"));
  EXPECT_EQ(rows[1].text("username"), "doctor");
  EXPECT_EQ(rows[1].text("detail"), "id=3");
}

TEST_F(OpLog, LockedFileWaitsThenReturnsQuietly) {
  // Shortened so that both blocked writes give up quickly.
  set_busy_timeout_ms(300);
  {
    const HeldLock held;
    EXPECT_THROW(execute("INSERT INTO patients (patient_no, name) VALUES ('M1', 'a')"), DbError);
    EXPECT_NO_THROW(log_action(std::nullopt, "登录", "系统"));
  }
  set_busy_timeout_ms(3000);
  EXPECT_TRUE(query("SELECT * FROM operation_logs").empty());
}

TEST_F(OpLog, LockReleasedWithinTheTimeoutLetsTheStatementThrough) {
  // A second process holds the database briefly; the statement waits instead of failing.
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(held[0]);
    {
      // The inner scope matters: _exit runs no destructors, so the lock must be released before
      // it.
      const HeldLock lock;
      const char byte = 1;
      if (write(held[1], &byte, 1) != 1) _exit(2);
      usleep(300 * 1000);  // how long the file stays locked, well inside the timeout
    }
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early gives read() an end of file
  // instead of a hang.
  close(held[1]);
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1);  // the child holds the lock now
  close(held[0]);
  log_action(std::nullopt, "登录", "系统");
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(query("SELECT * FROM operation_logs").size(), 1u);
}
