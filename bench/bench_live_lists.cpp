// How soon a change committed at one workstation shows on another's screen:
// a follow-up marked done by another session on the server, until the
// follow-up panel of this program's main window lists it as done, over
// 100,000 follow-ups of 10,000 patients. Limit: the bare LISTEN / NOTIFY
// round trip of the same commit (another session's commit until a bare
// libpq listener holds its notice), and the panel's own refresh (what the
// screen reads and lays out once it knows), interleaved in the same run.
//
//   tools/bench_engines, or with a server:
//   FOLIVRA_BENCH_SERVER="host=127.0.0.1 port=… user=…" build/bench/bench_live_lists
//
// Goal: ≤ 1 s from commit to the other screen.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <poll.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/main_window.h"
#include "bench_engine.h"
#include "core/store/db.h"
#include "core/store/schema.h"
#include "core/store/settings.h"
#include "gui/shell/app_state.h"
#include "gui/shell/base_panel.h"
#include "stats.h"

namespace {

constexpr int PATIENTS = 10'000;
constexpr int FOLLOWUPS = 100'000;

void fill() {
  QRandomGenerator rng(22);
  store::transaction([&](store::Connection& c) {
    for (int i = 1; i <= PATIENTS; ++i)
      c.execute(QStringLiteral("INSERT INTO patients (id, patient_no, name, status) VALUES (?,?,?,'active')"),
                {i, QStringLiteral("M2024%1").arg(i, 10, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(i)});
    for (int i = 0; i < FOLLOWUPS; ++i) {
      const int roll = static_cast<int>(rng.bounded(100));
      c.execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, created_at) "
                               "VALUES (?, '常规随访', ?, ?, '2024-01-01 09:00:00')"),
                {static_cast<int>(rng.bounded(PATIENTS)) + 1,
                 QStringLiteral("2099-%1-01").arg(1 + i % 12, 2, 10, QLatin1Char('0')),
                 roll < 60 ? QStringLiteral("done") : QStringLiteral("pending")});
    }
  });
}

PGconn* connect_other() {
  PGconn* c = PQconnectdb(store::database_url().toUtf8().constData());
  if (PQstatus(c) != CONNECTION_OK) std::fprintf(stderr, "%s", PQerrorMessage(c));
  return c;
}

void run(PGconn* c, const QString& sql) {
  PGresult* r = PQexec(c, sql.toUtf8().constData());
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
    std::fprintf(stderr, "%s", PQresultErrorMessage(r));
  PQclear(r);
}

// Drops the notices a listener holds.
void drain(PGconn* c) {
  PQconsumeInput(c);
  while (PGnotify* n = PQnotifies(c)) PQfreemem(n);
}

// Waits on the listener's socket until a notice is there.
void await_notice(PGconn* c) {
  for (;;) {
    PQconsumeInput(c);
    if (PGnotify* n = PQnotifies(c)) {
      PQfreemem(n);
      return;
    }
    pollfd p{PQsocket(c), POLLIN, 0};
    poll(&p, 1, 5000);
  }
}

void BM_CommitToOtherScreen(benchmark::State& state) {
  QTemporaryDir home;
  qputenv("FOLIVRA_HOME", home.path().toLocal8Bit());
  bench::use_bench_engine();
  if (store::engine() != store::Engine::Postgres) {
    state.SkipWithError("needs a database server: set FOLIVRA_BENCH_SERVER (tools/bench_engines does)");
    return;
  }
  store::init_db();
  fill();
  std::vector<qint64> tasks =
      store::query_integers(QStringLiteral("SELECT id FROM followups WHERE status='pending' ORDER BY id LIMIT 200"));

  AppState app(qobject_cast<QApplication*>(QCoreApplication::instance()));
  app.exit_process = [] {};
  app.set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='admin'")).front());
  auto* window = new MainWindow(app);
  const bool built = QTest::qWaitFor([window] {
    return std::none_of(window->panels().begin(), window->panels().end(),
                        [](const MainWindow::PanelSlot& s) { return bool(s.build); });
  });
  if (!built) {
    state.SkipWithError("the main window's panels were not built");
    return;
  }
  window->show_panel(QStringLiteral("随访管理"));
  QApplication::processEvents();
  const QAbstractItemModel* done = window->findChild<QTreeView*>(QStringLiteral("done_list"))->model();
  BasePanel* panel = nullptr;
  for (const MainWindow::PanelSlot& s : window->panels())
    if (s.name == window->active()) panel = s.panel;

  PGconn* writer = connect_other();
  PGconn* listener = connect_other();
  run(listener, QStringLiteral("LISTEN folivra_changes"));

  std::vector<double> screen_ms, bare_ms, refresh_ms;
  size_t next = 0;
  QElapsedTimer t;
  for (auto _ : state) {
    if (next + 2 > tasks.size()) break;
    drain(listener);
    t.start();
    run(writer, QStringLiteral("UPDATE followups SET status='done', completed_at='2024-06-01 10:00:00' WHERE id=%1")
                    .arg(tasks[next++]));
    await_notice(listener);
    bare_ms.push_back(t.nsecsElapsed() / 1e6);

    const int before = done->rowCount();
    t.start();
    run(writer, QStringLiteral("UPDATE followups SET status='done', completed_at='2024-06-01 10:00:00' WHERE id=%1")
                    .arg(tasks[next++]));
    while (done->rowCount() == before && t.elapsed() < 10000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();  // laid out and painted
    const double ms = t.nsecsElapsed() / 1e6;
    screen_ms.push_back(ms);
    state.SetIterationTime(ms / 1e3);

    t.start();
    panel->refresh();
    QApplication::processEvents();
    refresh_ms.push_back(t.nsecsElapsed() / 1e6);
  }
  PQfinish(writer);
  PQfinish(listener);
  const double screen = bench::percentile(screen_ms, 0.5), bare = bench::percentile(bare_ms, 0.5),
               refresh = bench::percentile(refresh_ms, 0.5);
  state.counters["screen_ms"] = screen;
  state.counters["screen_p95_ms"] = bench::percentile(screen_ms, 0.95);
  state.counters["bare_notify_ms"] = bare;
  state.counters["refresh_ms"] = refresh;
  std::printf(
      "commit to the other screen: median %.1f ms, p95 %.1f ms (goal ≤ 1000 ms); bare LISTEN/NOTIFY round trip: "
      "median %.2f ms, p95 %.2f ms; the panel's refresh alone: median %.1f ms; screen less refresh and bare round "
      "trip: %.1f ms; %d follow-ups listed done\n",
      screen, bench::percentile(screen_ms, 0.95), bare, bench::percentile(bare_ms, 0.95), refresh,
      screen - refresh - bare, done->rowCount());
  delete window;
}
BENCHMARK(BM_CommitToOtherScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

}  // namespace
