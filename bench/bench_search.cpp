// How fast a patient is found by typing, at 100,000 patients with realistic
// names, case numbers, phones and ID numbers.
//
//   bench_search --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Goal: every keystroke answered in ≤ 50 ms. BM_Keystroke types queries a
// key at a time (a name, a case number, a phone and an ID number, each from
// its first character on) and reports the median and the slowest keystroke
// with their ratio to the goal; BM_LikeScanKeystroke runs the same keys as a
// LIKE query over the table, the scan per key the index avoids, beside it.
// BM_ReadIndex reads the index, once per search session (when the field is
// entered). BM_TopBarKeystroke types the same keys into the top bar's
// patient field on screen, each until the list of matches is laid out and
// painted; `enter_field_ms` is the entering.
#include <benchmark/benchmark.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/archive/patient_search.h"
#include "core/store/db.h"
#include "core/store/schema.h"
#include "gui/shell/patient_picker.h"
#include "patients.h"

namespace {

constexpr int PATIENTS = 100'000;
constexpr double GOAL_MS = 50;

// The database of 100,000 patients, made once for the whole run.
struct Home {
  QTemporaryDir dir;
  Home() {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    store::init_db();
    bench::write_patients(PATIENTS);
  }
};

Home& home() {
  static Home h;
  return h;
}

// What a user types: a patient's name, case number, phone and ID number, a
// key at a time from the first one on.
QStringList keystrokes(const archive::PatientIndex& index) {
  const archive::PatientEntry p = index.at(index.size() * 3 / 4);
  QStringList out;
  for (const QString& whole : {p.name, p.patient_no, p.phone, p.id_card.right(8)})
    for (int n = 1; n <= whole.size(); ++n) out << whole.left(n);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void report(benchmark::State& state, const std::vector<double>& per_key_ms) {
  const double med = median(per_key_ms);
  const double worst = *std::max_element(per_key_ms.begin(), per_key_ms.end());
  state.counters["keys"] = double(per_key_ms.size());
  state.counters["median_key_ms"] = med;
  state.counters["slowest_key_ms"] = worst;
  state.counters["goal_ms"] = GOAL_MS;
  state.counters["slowest_ratio_to_goal"] = worst / GOAL_MS;
}

void BM_ReadIndex(benchmark::State& state) {
  home();
  size_t n = 0;
  for (auto _ : state) n = archive::PatientIndex::read().size();
  state.counters["patients"] = double(n);
  // The share of the database's reading alone, measured beside it.
  QElapsedTimer t;
  t.start();
  benchmark::DoNotOptimize(store::query(QStringLiteral(
      "SELECT id, name, patient_no, gender, birth_date, phone, id_card FROM patients ORDER BY id DESC")));
  state.counters["query_alone_ms"] = t.nsecsElapsed() / 1e6;
}
BENCHMARK(BM_ReadIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Keystroke(benchmark::State& state) {
  home();
  const archive::PatientIndex index = archive::PatientIndex::read();
  const QStringList keys = keystrokes(index);
  std::vector<double> per_key;
  size_t found = 0;
  for (auto _ : state) {
    for (const QString& q : keys) {
      QElapsedTimer t;
      t.start();
      found += index.search(q).size();
      per_key.push_back(t.nsecsElapsed() / 1e6);
    }
  }
  benchmark::DoNotOptimize(found);
  report(state, per_key);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LikeScanKeystroke(benchmark::State& state) {
  home();
  const QStringList keys = keystrokes(archive::PatientIndex::read());
  std::vector<double> per_key;
  size_t found = 0;
  for (auto _ : state) {
    for (const QString& q : keys) {
      QElapsedTimer t;
      t.start();
      const QString like = QLatin1Char('%') + q + QLatin1Char('%');
      found += store::query_integers(QStringLiteral("SELECT id FROM patients WHERE name LIKE ? OR patient_no LIKE ? "
                                                    "OR phone LIKE ? OR id_card LIKE ? ORDER BY id DESC"),
                                     {like, like, like, like})
                   .size();
      per_key.push_back(t.nsecsElapsed() / 1e6);
    }
  }
  benchmark::DoNotOptimize(found);
  report(state, per_key);
}
BENCHMARK(BM_LikeScanKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TopBarKeystroke(benchmark::State& state) {
  home();
  const QStringList keys = keystrokes(archive::PatientIndex::read());
  QWidget window;
  window.resize(900, 600);
  auto* picker = new PatientPicker(&window);
  picker->setGeometry(10, 10, 400, 30);
  window.show();
  window.activateWindow();
  QElapsedTimer wait;
  wait.start();
  while (!window.isActiveWindow() && wait.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  picker->setFocus();
  QApplication::processEvents();
  std::vector<double> per_key;
  double session_ms = 0;
  double first_key_ms = 0;  // the session's first key, which also puts the list's window on screen
  for (auto _ : state) {
    // A new session: entering the field reads the patients.
    picker->show_current(std::nullopt);
    picker->clearFocus();
    QApplication::processEvents();
    QElapsedTimer enter;
    enter.start();
    picker->setFocus();
    QApplication::processEvents();
    session_ms += enter.nsecsElapsed() / 1e6;
    QString typed;
    first_key_ms = 0;
    for (const QString& q : keys) {
      if (!q.startsWith(typed)) {
        picker->clear();
        typed.clear();
      }
      QElapsedTimer t;
      t.start();
      // One key as the keyboard delivers it, then until the list is painted.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, q.mid(typed.size(), 1));
      QApplication::sendEvent(picker, &press);
      QApplication::processEvents();
      const double ms = t.nsecsElapsed() / 1e6;
      per_key.push_back(ms);
      if (typed.isEmpty() && !first_key_ms) first_key_ms = ms;
      typed = q.left(typed.size() + 1);
    }
    picker->popup()->hide();
    picker->clear();
    QApplication::processEvents();
  }
  report(state, per_key);
  // The floor of a session's first key: the list's window alone shown and
  // painted again, with the same rows, in the same run.
  picker->setText(keys.front());
  picker->list_matches();
  QApplication::processEvents();
  picker->popup()->hide();
  QApplication::processEvents();
  QElapsedTimer show;
  show.start();
  picker->popup()->show();
  QApplication::processEvents();
  state.counters["list_window_show_ms"] = show.nsecsElapsed() / 1e6;
  state.counters["first_key_of_session_ms"] = first_key_ms;
  state.counters["enter_field_ms"] = session_ms / double(state.iterations());
}
BENCHMARK(BM_TopBarKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
