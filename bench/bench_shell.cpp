// Start-up and main-window benchmarks.
//   build/bench/bench_shell --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
// Runs on the offscreen platform in a private FOLIVRA_HOME.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "app/app_state.h"
#include "app/log_viewer.h"
#include "app/main_window.h"
#include "store/db.h"
#include "store/schema.h"
#include "ui/theme.h"

namespace {

QTemporaryDir& home() {
  static QTemporaryDir dir;
  return dir;
}

int g_argc = 1;
char g_arg0[] = "bench_shell";
char* g_argv[] = {g_arg0, nullptr};

QApplication& app() {
  static QApplication* a = [] {
    auto* q = new QApplication(g_argc, g_argv);
    ui::setup(*q);
    return q;
  }();
  return *a;
}

// 10,000 patients and 100,000 operation-log rows.
void fill_large_database() {
  static bool done = false;
  if (done) return;
  done = true;
  store::transaction([](store::Connection& c) {
    for (int i = 0; i < 10000; ++i)
      c.execute("INSERT INTO patients (patient_no, name, created_at, status) VALUES (?, ?, '2024-01-01 00:00:00', 'active')",
                {QStringLiteral("M2024%1").arg(i, 10, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(i)});
    for (int i = 0; i < 100000; ++i)
      c.execute("INSERT INTO operation_logs (user_id, username, action, target, detail, ts) VALUES "
                "(3, 'doctor', '保存', '患者', ?, '2024-01-01 00:00:00')",
                {QStringLiteral("id=%1").arg(i)});
  });
}

// From process start (a fresh fork) until the login window is exposed, on an
// existing database.
void BM_StartupToLoginWindow(benchmark::State& state) {
  store::init_db();
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) state.SkipWithError("pipe");
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const auto t0 = std::chrono::steady_clock::now();
      store::init_db();
      QApplication a(g_argc, g_argv);
      ui::setup(a);
      AppState s(&a);
      s.show_login();
      if (!QTest::qWaitForWindowExposed(s.login_win.data())) _exit(1);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (write(fds[1], &secs, sizeof secs) != sizeof secs) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    double secs = 0;
    if (read(fds[0], &secs, sizeof secs) != sizeof secs) state.SkipWithError("child failed");
    close(fds[0]);
    waitpid(child, nullptr, 0);
    state.SetIterationTime(secs);
  }
}
BENCHMARK(BM_StartupToLoginWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From a successful login to the main window shown with every panel built.
void BM_LoginToMainWindow(benchmark::State& state) {
  app();
  fill_large_database();
  for (auto _ : state) {
    AppState s(&app());
    s.exit_process = [] {};
    s.show_login();
    s.set_user(store::query("SELECT * FROM users WHERE username='admin'").front());
    QElapsedTimer t;
    t.start();
    s.show_main();
    if (!QTest::qWaitForWindowExposed(s.main_win.data())) state.SkipWithError("main window not shown");
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    delete s.main_win.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_LoginToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenLogViewer(benchmark::State& state) {
  app();
  fill_large_database();
  AppState s(&app());
  s.exit_process = [] {};
  s.set_user(store::query("SELECT * FROM users WHERE username='admin'").front());
  auto* w = new MainWindow(s);
  for (auto _ : state) {
    auto* v = new LogViewer(w);
    if (!QTest::qWaitForWindowExposed(v)) state.SkipWithError("viewer not shown");
    state.PauseTiming();
    delete v;
    state.ResumeTiming();
  }
  delete w;
}
BENCHMARK(BM_OpenLogViewer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("FOLIVRA_HOME", home().path().toLocal8Bit());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
