// The lists of patients at 100,000 and 1,000,000 patients, on screen: the
// archive's patient list read again and painted, the top bar's field entered
// (the patients read into the search index) and its list of every patient
// opened with the Down key (`top_bar_dropdown`: both together), and the
// "切换患者" chooser opened, once while the top bar's search holds the index
// (it shares it) and once alone (it reads the patients), each until it is
// painted; beside them, in the same run, the patients' statement stepped on
// bare SQLite. The database is written by a child process, so that resident
// memory, read after each step, holds only what the lists take.
//
//   xvfb-run -a build/bench/bench_patient_lists --benchmark_repetitions=1
//
// Goals: every list opens at once (≤ 100 ms at 100,000, ≤ 300 ms at
// 1,000,000) and the process stays within 200 MB at 1,000,000 patients.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "app/patient_chooser.h"
#include "core/archive/patient_search.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "gui/archive/patient_list_model.h"
#include "gui/kit/widgets.h"
#include "gui/shell/patient_picker.h"
#include "patients.h"
#include "stats.h"

namespace {

constexpr int ROUNDS = 5;

// A data folder with `count` patients, made once per count by a child
// process, so that this one's memory holds only what the lists take, as in
// a program started on an existing database.
struct Home {
  QTemporaryDir dir;
  explicit Home(int count) {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      store::init_db();
      bench::write_patients(count);
      store::disconnect();
      std::_Exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "the patients could not be written\n");
      std::exit(1);
    }
  }
};

void use_home(int count) {
  static std::map<int, std::unique_ptr<Home>> homes;
  auto& h = homes[count];
  if (!h) h = std::make_unique<Home>(count);
  qputenv("FOLIVRA_HOME", h->dir.path().toLocal8Bit());
}

// The process's resident and peak resident memory, in MB.
std::pair<double, double> resident_mb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return {0, 0};
  double rss = 0, peak = 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 2) continue;
    if (parts[0] == "VmRSS:") rss = parts[1].toDouble() / 1024;
    if (parts[0] == "VmHWM:") peak = parts[1].toDouble() / 1024;
  }
  return {rss, peak};
}

// The patients' statement of the search index stepped on SQLite itself,
// every text read and dropped: the floor of reading the patients.
double bare_patients_ms() {
  QElapsedTimer t;
  t.start();
  sqlite3* db = nullptr;
  sqlite3_open(store::db_path().toUtf8().constData(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, name, patient_no, phone, id_card, gender FROM patients ORDER BY id DESC", -1, &st,
                     nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int i = 0; i < 6; ++i) benchmark::DoNotOptimize(sqlite3_column_text(st, i));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return t.nsecsElapsed() / 1e6;
}

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void BM_PatientLists(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  use_home(count);
  QWidget window;
  window.resize(1200, 800);
  auto* picker = new PatientPicker(&window);
  picker->setGeometry(10, 10, 400, 30);
  auto* model = new PatientListModel(&window);
  QTreeView* tree = ui::scrollable_tree(&window, model, ui::TreeOptions().named(QStringLiteral("患者列表")).rows(22));
  tree->setGeometry(10, 60, 400, 700);
  window.show();
  // Without a window manager nothing activates the window again after a
  // dialog: the benchmark does, so that the field hears focus come and go.
  const auto activate = [&] {
    QApplication::setActiveWindow(&window);
    tree->setFocus();
    settle();
  };
  activate();
  const double base_mb = resident_mb().first;

  std::vector<double> bare, list, enter, open, dropdown, chooser, chooser_shared;
  double list_mb = 0, picker_mb = 0, chooser_mb = 0, chooser_shared_mb = 0;
  QElapsedTimer t;
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS; ++round) {
      bare.push_back(bare_patients_ms());

      t.start();
      model->reload();
      tree->viewport()->repaint();
      settle();
      list.push_back(t.nsecsElapsed() / 1e6);
      list_mb = std::max(list_mb, resident_mb().first);

      t.start();
      picker->setFocus();  // entering the field reads the patients
      settle();
      enter.push_back(t.nsecsElapsed() / 1e6);
      if (!picker->hasFocus()) std::fprintf(stderr, "the field did not take the focus\n");
      t.start();
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(picker, &down);
      settle();
      open.push_back(t.nsecsElapsed() / 1e6);
      dropdown.push_back(enter.back() + open.back());
      picker_mb = std::max(picker_mb, resident_mb().first);
      const int listed = picker->popup()->model()->rowCount();

      // The chooser opened from the menu while the top bar's search holds
      // the patients: it lists the same index.
      const auto open_chooser = [&](std::vector<double>& times, double& mb) {
        t.start();
        PatientChooser dlg(archive::PatientIndex::shared(), &window);
        dlg.show();
        settle();
        times.push_back(t.nsecsElapsed() / 1e6);
        mb = std::max(mb, resident_mb().first);
      };
      open_chooser(chooser_shared, chooser_shared_mb);
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(picker->popup(), &escape);
      activate();
      // And with no search under way: it reads the patients itself.
      open_chooser(chooser, chooser_mb);
      activate();
      state.counters["picker_rows"] = listed;
    }
  }
  const auto [rss, peak] = resident_mb();
  const auto report = [&](const char* what, const std::vector<double>& v) {
    state.counters[std::string(what) + "_ms"] = bench::percentile(v, 0.5);
    state.counters[std::string(what) + "_p95_ms"] = bench::percentile(v, 0.95);
    std::printf("  %-28s median %7.1f ms  p95 %7.1f ms\n", what, bench::percentile(v, 0.5), bench::percentile(v, 0.95));
  };
  std::printf("%d patients:\n", count);
  report("bare_sqlite_patients", bare);
  report("archive_list", list);
  report("top_bar_enter", enter);
  report("top_bar_list_open", open);
  report("top_bar_dropdown", dropdown);
  report("chooser_open_during_search", chooser_shared);
  report("chooser_open", chooser);
  std::printf(
      "  resident: %.0f MB before the lists, %.0f with the archive list, %.0f with the top bar's list, "
      "%.0f with the chooser beside it, %.0f with the chooser alone; peak %.0f MB (limit 200 MB at 1,000,000)\n",
      base_mb, list_mb, picker_mb, chooser_shared_mb, chooser_mb, peak);
  state.counters["resident_MB"] = std::max({list_mb, picker_mb, chooser_mb, chooser_shared_mb});
  state.counters["peak_MB"] = peak;
  state.counters["resident_before_MB"] = base_mb;
  benchmark::DoNotOptimize(rss);
}
BENCHMARK(BM_PatientLists)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
