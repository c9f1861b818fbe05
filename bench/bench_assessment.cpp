// The kept assessment: what saving a detection costs with it, and how long
// the dictionary editor's question takes to count the detections an edit
// would change.
//   build/bench/bench_assessment --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// Runs in a private FOLIVRA_HOME in /dev/shm; no display.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "core/dermoscopy/assessment.h"
#include "core/detection/detection_logic.h"
#include "core/detection/saved_assessment.h"
#include "core/dictionary/dictionary_store.h"
#include "core/store/db.h"
#include "core/store/schema.h"

namespace {

const QStringList DISEASES = {"斑秃", "雄激素性脱发", "拔毛癖", "梅毒脱发", "头癣", "休止期脱发", ""};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A visit as the panel writes it: every sign with 0 or 1 (about one in six
// ticked), the capillary texts, a ratio most of the time.
detection::Detection visit(QRandomGenerator& rng) {
  detection::SignRecord rec = detection::SignRecord::object();
  for (const auto& [key, sign] : dermoscopy::DERMOSCOPY_SIGNS) rec[key.toStdString()] = rng.bounded(6) == 0 ? 1 : 0;
  rec["cap_morph"] = "点状";
  rec["cap_arr"] = "";
  detection::Detection d;
  d.visit_date = QStringLiteral("2024-%1-10").arg(rng.bounded(12) + 1, 2, 10, QLatin1Char('0'));
  d.metrics = {120.0, 62.5, 35.0, 2.0, 1.0, 1.0, 10.0};
  d.grade = QStringLiteral("中度");
  d.risk = QStringLiteral("中");
  d.report_note = QStringLiteral("头顶及枕部可见多处圆形脱发斑，边界清楚。");
  if (rng.bounded(4) != 0) d.thin_hair_ratio = rng.bounded(400) / 10.0;
  d.pull_test = QStringLiteral("阴性");
  d.signs_json = detection::to_json_text(rec);
  return d;
}

// `patients` patients with a diagnosis each and `detections` detections,
// half of them kept with their assessment and half as older rows.
void seed(int patients, int detections) {
  QRandomGenerator rng(42);
  store::transaction([&](store::Connection& c) {
    for (int p = 1; p <= patients; ++p) {
      c.execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (?, ?, ?)"),
                {p, QStringLiteral("M%1").arg(p), QStringLiteral("患者%1").arg(p)});
      c.execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, ?)"),
                {p, DISEASES[p % DISEASES.size()]});
    }
  });
  // One statement a row, as the panel saves them; the data folder lives in
  // memory so that seeding does not wait on the disk.
  for (int j = 0; j < detections; ++j) {
    const qint64 pid = j % patients + 1;
    if (j % 2)
      detection::save_detection(pid, visit(rng), DISEASES[pid % DISEASES.size()]);
    else
      detection::add_detection(pid, visit(rng));
  }
}

// The question's count for deleting 黑点征, which half the profiles name;
// the floor is reading the same rows and the ticked signs of their records,
// as the count reads them, in the same run.
void BM_CountChangedByDeletingASign(benchmark::State& state) {
  QTemporaryDir home(QStringLiteral("/dev/shm/folivra_bench_XXXXXX"));
  qputenv("FOLIVRA_HOME", home.path().toLocal8Bit());
  store::init_db();
  seed(static_cast<int>(state.range(0)) / 5, static_cast<int>(state.range(0)));
  util::OrderedMap<dermoscopy::SignRecord> edited = dermoscopy::DERMOSCOPY_SIGNS;
  edited.erase(QStringLiteral("black_dot"));
  std::vector<double> count_ms, floor_ms;
  int changed = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    changed = detection::detections_changed_by(edited);
    count_ms.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    const store::Records rows = store::query(
        QStringLiteral("SELECT d.signs_json, d.thin_hair_ratio, d.pull_test, d.follicular_opening_lost, "
                       "(SELECT g.disease_type FROM diagnosis g WHERE g.patient_id = d.patient_id ORDER BY g.id DESC "
                       "LIMIT 1) AS disease_type FROM detections d WHERE d.voided_at IS NULL"));
    size_t ticked = 0;
    for (const store::Record& r : rows) ticked += dermoscopy::ticked_signs(r.text(QStringLiteral("signs_json"))).size();
    benchmark::DoNotOptimize(ticked);
    floor_ms.push_back(t.nsecsElapsed() / 1e6);
  }
  state.counters["median_ms"] = median(count_ms);
  state.counters["floor_ms"] = median(floor_ms);
  state.counters["ratio_to_floor"] = median(count_ms) / median(floor_ms);
  state.counters["changed"] = changed;
  qunsetenv("FOLIVRA_HOME");
}
BENCHMARK(BM_CountChangedByDeletingASign)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One save with its kept assessment against the bare insert of the same
// row, each in its own statement as the panel runs it.
void BM_SaveDetection(benchmark::State& state) {
  QTemporaryDir home(QStringLiteral("/dev/shm/folivra_bench_XXXXXX"));
  qputenv("FOLIVRA_HOME", home.path().toLocal8Bit());
  store::init_db();
  seed(10, 0);
  QRandomGenerator rng(7);
  std::vector<double> kept_ms, bare_ms;
  for (auto _ : state) {
    const detection::Detection d = visit(rng);
    QElapsedTimer t;
    t.start();
    detection::save_detection(1, d, QStringLiteral("斑秃"));
    kept_ms.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    detection::add_detection(1, d);
    bare_ms.push_back(t.nsecsElapsed() / 1e6);
  }
  state.counters["median_ms"] = median(kept_ms);
  state.counters["bare_insert_ms"] = median(bare_ms);
  state.counters["ratio"] = median(kept_ms) / median(bare_ms);
  qunsetenv("FOLIVRA_HOME");
}
BENCHMARK(BM_SaveDetection)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
