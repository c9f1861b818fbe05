// Kills a writing process at random points and checks that the database
// survives every kill whole, with every write the process was told had
// succeeded.
//
//   crash_writes [kills] [seed]
//
// A child process writes in a loop (single inserts and two-row
// transactions) and reports each write's number through a pipe once the
// call returned. The parent kills it with SIGKILL after a random delay,
// then checks PRAGMA integrity_check, that every reported write is there
// and that no transaction is half there. Exit status 0 when every round
// passed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "core/store/db.h"
#include "core/store/schema.h"

namespace {

[[noreturn]] void writer(int ack_fd, qint64 first) {
  for (qint64 n = first;; ++n) {
    const QString no = QStringLiteral("C%1").arg(n);
    if (n % 3 == 0) {
      store::transaction([&](store::Connection& c) {
        const qint64 id =
            c.execute(QStringLiteral("INSERT INTO patients (patient_no, name, habits) VALUES (?, 'x', ?)"),
                      {no, QString(n % 50 * 40, QLatin1Char('h'))});
        c.execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, ?)"), {id, no});
      });
    } else {
      store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES (?, 'x')"), {no});
    }
    if (::write(ack_fd, &n, sizeof n) != sizeof n) _exit(3);
  }
}

// Reads every acknowledgement still in the pipe after the child died.
void drain(int fd, std::set<qint64>& acked) {
  qint64 n = 0;
  while (::read(fd, &n, sizeof n) == sizeof n) acked.insert(n);
}

bool check(const std::set<qint64>& acked, qint64& next) {
  const store::Records ok = store::query(QStringLiteral("PRAGMA integrity_check"));
  if (ok.size() != 1 || ok.front().text(QStringLiteral("integrity_check")) != QStringLiteral("ok")) {
    std::fprintf(stderr, "integrity_check failed\n");
    return false;
  }
  std::set<qint64> present;
  for (const store::Record& r : store::query(QStringLiteral("SELECT patient_no FROM patients")))
    present.insert(r.text(QStringLiteral("patient_no")).mid(1).toLongLong());
  for (qint64 n : acked) {
    if (!present.count(n)) {
      std::fprintf(stderr, "acknowledged write %lld is missing\n", static_cast<long long>(n));
      return false;
    }
  }
  const store::Records half = store::query(
      QStringLiteral("SELECT COUNT(*) AS n FROM patients p WHERE CAST(substr(p.patient_no, 2) AS INTEGER) % 3 = 0 "
                     "AND NOT EXISTS (SELECT 1 FROM diagnosis d WHERE d.patient_id = p.id)"));
  if (half.front().integer(QStringLiteral("n")).value_or(-1) != 0) {
    std::fprintf(stderr, "a transaction is half there\n");
    return false;
  }
  next = present.empty() ? 1 : *present.rbegin() + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 5;
  const unsigned seed = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
  QTemporaryDir home;
  qputenv("FOLIVRA_HOME", home.path().toLocal8Bit());
  store::init_db();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  std::set<qint64> acked;
  qint64 next = 1;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kills; ++round) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 2;
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_fds[0]);
      writer(pipe_fds[1], next);
    }
    close(pipe_fds[1]);
    // The first acknowledgement shows the child is writing; then a random
    // moment inside the stream of writes.
    qint64 first = 0;
    if (::read(pipe_fds[0], &first, sizeof first) == sizeof first) acked.insert(first);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    drain(pipe_fds[0], acked);
    close(pipe_fds[0]);
    if (!check(acked, next)) {
      std::fprintf(stderr, "round %d failed (seed %u)\n", round + 1, seed);
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d kills, %zu acknowledged writes, all present, integrity ok (seed %u, %.1f s)\n", kills, acked.size(),
              seed, seconds);
  return 0;
}
