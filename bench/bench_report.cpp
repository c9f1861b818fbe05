// Detection report benchmark: data, sections and the PNG or the PDF of one
// patient (the PDF with its text layer rewritten).
//   build/bench/bench_report --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
// Runs on the offscreen platform in a private FOLIVRA_HOME.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/schema.h"
#include "gui/report/report_print.h"
#include "gui/report/report_window.h"

namespace {

// Qt keeps referring to argc and argv for as long as the QApplication lives, so they are globals
// here; g_argv ends in a null pointer, as main's own argv does.
int g_argc = 1;
char g_arg0[] = "bench_report";
char* g_argv[] = {g_arg0, nullptr};

// One patient with 50 detections (every sign ticked in the latest), a
// diagnosis and a treatment plan.
qint64 seed_patient() {
  // The value returned by this insert serves as the patient's id: the rows below carry it as
  // patient_id, and the benchmarks collect the report by it.
  const qint64 pid =
      store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender, birth_date, phone) "
                                    "VALUES ('M20250101000000', '王芳', '女', '1988-03-02', '13800000000')"));
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, '斑秃')"), {pid});
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, plan_details) VALUES (?, ?, ?)"),
                 {pid, QStringLiteral("斑秃-进展期方案"),
                  QStringLiteral("局部皮损内注射糖皮质激素；外用米诺地尔5%；准分子激光；心理疏导；每2周随访")});
  // Each key adds `"key": 1, ` with its trailing comma, which stays valid JSON only because the
  // two text members appended after the loop close the object.
  QString signs = QStringLiteral("{");
  for (const char* key :
       {"exclamation_hair", "broken_hair", "short_vellus", "yellow_dot", "black_dot", "scale", "crust", "cap_dilation"})
    signs += QStringLiteral("\"%1\": 1, ").arg(QLatin1String(key));
  signs += QStringLiteral("\"cap_morph\": \"点状\", \"cap_arr\": \"网状\"}");
  store::transaction([&](store::Connection& c) {
    // The month is i % 12 + 1 padded to two digits: i = 0 gives 2024-01-01, i = 11 gives
    // 2024-12-01 and i = 12 is back at 2024-01-01. Visit dates therefore repeat, and four rows
    // share the latest one.
    for (int i = 0; i < 50; ++i)
      c.execute(QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, "
                               "vellus_ratio, oil, inflammation, scale, atrophy, grade, risk, report_note, "
                               "thin_hair_ratio, follicular_opening_lost, pull_test, signs_json) "
                               "VALUES (?, ?, 120, 62.5, 35, 2, 1, 1, 10, '中度', '中', ?, 24.6, 0, '弱阳性', ?)"),
                {pid, QStringLiteral("2024-%1-01").arg(i % 12 + 1, 2, 10, QLatin1Char('0')),
                 QStringLiteral("头顶及枕部可见多处圆形脱发斑，边界清楚，斑内皮肤光滑无红肿。").repeated(3), signs});
  });
  return pid;
}

// The library may call this function several times while it settles the iteration count and for
// repetitions; each call seeds a new folder, outside the timed loop.
void BM_BuildReportPng(benchmark::State& state) {
  QTemporaryDir home;
  // Set before init_db, so that the database is made in the temporary folder.
  qputenv("FOLIVRA_HOME", home.path().toLocal8Bit());
  store::init_db();
  const qint64 pid = seed_patient();
  store::Record user;
  user.append(QStringLiteral("name"), QStringLiteral("张医生"));
  // The first image registers the font files once per process; not timed.
  report::build_report_image(report::report_sections(report::collect_report_data(user, pid)));
  // Timed from the database read to the encoded PNG, since the data and sections are collected
  // anew in each iteration.
  for (auto _ : state) {
    const report::Sections secs = report::report_sections(report::collect_report_data(user, pid));
    const QImage img = report::build_report_image(secs);
    benchmark::DoNotOptimize(report::encode_png(img).size());
  }
  // Cleared while the folder still exists; `home` deletes it on return.
  qunsetenv("FOLIVRA_HOME");
}
BENCHMARK(BM_BuildReportPng)->Unit(benchmark::kMillisecond);

void BM_BuildReportPdf(benchmark::State& state) {
  QTemporaryDir home;
  qputenv("FOLIVRA_HOME", home.path().toLocal8Bit());
  store::init_db();
  const qint64 pid = seed_patient();
  store::Record user;
  user.append(QStringLiteral("name"), QStringLiteral("张医生"));
  // Made once, so every iteration writes the same title, name and time.
  const pdf::Info info{report::REPORT_TITLE, QStringLiteral("张医生"), store::current_time()};
  // An untimed first PDF, which keeps one-time set-up work out of the loop.
  report::report_pdf(report::report_sections(report::collect_report_data(user, pid)), info);
  for (auto _ : state) {
    const report::Sections secs = report::report_sections(report::collect_report_data(user, pid));
    benchmark::DoNotOptimize(report::report_pdf(secs, info).size());
  }
  qunsetenv("FOLIVRA_HOME");
}
BENCHMARK(BM_BuildReportPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this must come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(g_argc, g_argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
