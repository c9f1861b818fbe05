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
#include <sqlite3.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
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
#include "gui/followup/followup_panel.h"
#include "gui/shell/app_state.h"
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
    // Two years of tasks around today: most done, some pending or overdue, a few lost.
    QRandomGenerator rng(12);
    const QStringList tiers{QStringLiteral("密集随访"), QStringLiteral("常规随访"), QStringLiteral("维持随访")};
    store::transaction([&](store::Connection& c) {
      for (int i = 1; i <= PATIENTS; ++i)
        c.execute(
            QStringLiteral("INSERT INTO patients (id, patient_no, name, gender, status) VALUES (?,?,?,?,'active')"),
            {i, QStringLiteral("M2024%1").arg(i, 10, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(i),
             i % 2 ? QStringLiteral("男") : QStringLiteral("女")});
      for (int i = 0; i < FOLLOWUPS; ++i) {
        const int offset = static_cast<int>(rng.bounded(730)) - 365;
        const QString due = TODAY.addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
        const int roll = static_cast<int>(rng.bounded(100));
        const QString status = roll < 60   ? QStringLiteral("done")
                               : roll < 95 ? (offset < 0 ? QStringLiteral("overdue") : QStringLiteral("pending"))
                                           : QStringLiteral("lost");
        c.execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, created_at) "
                                 "VALUES (?,?,?,?,'2023-06-01 09:00:00')"),
                  {static_cast<int>(rng.bounded(PATIENTS)) + 1, tiers[static_cast<int>(rng.bounded(3))], due, status});
      }
    });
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

// What the refresh runs, on SQLite itself: the sweep, then the three lists'
// statements, every value read as text without keeping it. The floor any
// reader of these rows pays.
void bare_statements() {
  sqlite3* db = nullptr;
  sqlite3_open(store::db_path().toUtf8().constData(), &db);
  sqlite3_stmt* st = nullptr;
  const QByteArray today = store::today().toUtf8();
  sqlite3_prepare_v2(db, "UPDATE followups SET status='overdue' WHERE status='pending' AND due_date < ?", -1, &st,
                     nullptr);
  sqlite3_bind_text(st, 1, today.constData(), int(today.size()), SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_finalize(st);
  for (const char* statuses : {"'pending','overdue'", "'done'", "'lost'"}) {
    const QByteArray sql = QByteArray(
                               "SELECT f.id, f.patient_id, p.name, p.patient_no, f.tier, f.due_date, f.status "
                               "FROM followups f JOIN patients p ON p.id = f.patient_id WHERE f.status IN (") +
                           statuses + ") ORDER BY f.due_date ASC NULLS FIRST, f.patient_id, f.tier NULLS FIRST, f.id";
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int i = 0; i < 7; ++i) benchmark::DoNotOptimize(sqlite3_column_text(st, i));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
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
      bare_statements();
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
