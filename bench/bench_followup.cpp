// How long the follow-up panel takes to refresh (the overdue sweep and the
// three lists, until they are laid out) over 100,000 follow-up rows of
// 10,000 patients, against the same statements stepped on bare SQLite,
// interleaved in one run.
//
//   bench_followup --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goals: the refresh within 3 × bare SQLite (the sweep, then the three lists'
// statements, every value read as text and dropped), and under 300 ms.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_engine.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "followups.h"
#include "gui/followup/followup_panel.h"
#include "gui/shell/app_state.h"
#include "patients.h"
#include "stats.h"

namespace {

constexpr int PATIENTS = 10'000;
constexpr int FOLLOWUPS = 100'000;
constexpr int NEWLY_DUE = 500;  // tasks that fell due since the last refresh
const QDate TODAY(2024, 6, 1);

// A fresh data folder with the schema and the rows, kept for one benchmark.
struct Home {
  QTemporaryDir dir;
  Home() {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    bench::use_bench_engine();
    store::set_fixed_time(QDateTime(TODAY, QTime(9, 0)));
    store::init_db();
    bench::write_patients(PATIENTS);
    bench::write_followups(PATIENTS, FOLLOWUPS, TODAY);
  }
  ~Home() {
    store::set_fixed_time(std::nullopt);
    qunsetenv("FOLIVRA_HOME");
  }
};

// Some overdue tasks become pending again, as if they had fallen due since
// the last refresh, so that every sweep has work to do.
void make_newly_due() {
  store::execute(QStringLiteral("UPDATE followups SET status='pending' WHERE id IN "
                                "(SELECT id FROM followups WHERE status='overdue' ORDER BY id LIMIT ?)"),
                 {NEWLY_DUE});
}

void BM_FollowupRefresh100k(benchmark::State& state) {
  Home home;
  AppState app(qobject_cast<QApplication*>(QCoreApplication::instance()));
  QWidget window;
  window.resize(1880, 980);
  auto* panel = new FollowupPanel(&window, app);
  window.show();
  QApplication::processEvents();

  std::vector<double> bare_ms, refresh_ms;
  quint64 statements = 0;
  QElapsedTimer t;
  for (auto _ : state) {
    make_newly_due();
    t.start();
    if (store::engine() == store::Engine::Sqlite) {
      benchmark::DoNotOptimize(bench::bare_followup_statements(store::db_path(), TODAY));
      bare_ms.push_back(t.nsecsElapsed() / 1e6);
    }

    make_newly_due();
    const quint64 before = store::statements_run();
    t.start();
    panel->refresh();
    QApplication::processEvents();  // until the lists are laid out
    const double ms = t.nsecsElapsed() / 1e6;
    statements = store::statements_run() - before;
    refresh_ms.push_back(ms);
    state.SetIterationTime(ms / 1e3);
  }
  const double bare = bench::percentile(bare_ms, 0.5), refresh = bench::percentile(refresh_ms, 0.5);
  const int listed = panel->findChild<QTreeView*>(QStringLiteral("open_list"))->model()->rowCount() +
                     panel->findChild<QTreeView*>(QStringLiteral("done_list"))->model()->rowCount() +
                     panel->findChild<QTreeView*>(QStringLiteral("lost_list"))->model()->rowCount();
  if (!bare_ms.empty()) state.counters["bare_sqlite_ms"] = bare;
  state.counters["statements"] = double(statements);
  state.counters["refresh_ms"] = refresh;
  state.counters["refresh_p95_ms"] = bench::percentile(refresh_ms, 0.95);
  if (bare > 0) state.counters["ratio"] = refresh / bare;
  state.counters["rows_listed"] = listed;
  std::printf(
      "refresh median %.1f ms, p95 %.1f ms (limit 300 ms); bare SQLite median %.1f ms, p95 %.1f ms; "
      "ratio of medians %.2f (limit 3); %d rows listed; %llu statements (%s)\n",
      refresh, bench::percentile(refresh_ms, 0.95), bare, bench::percentile(bare_ms, 0.95),
      bare > 0 ? refresh / bare : 0.0, listed, static_cast<unsigned long long>(statements), bench::engine_label());
}
BENCHMARK(BM_FollowupRefresh100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

}  // namespace
