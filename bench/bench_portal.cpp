// How long the patient portal takes to re-render every section for a patient
// with a long record: a year of daily check-ins, 200 diary entries, 60
// archived 12-megapixel photos (the newest decoded shrunk for the preview),
// 20 plans and 1,000 messages.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_portal --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
//
// Goal: the full refresh under 150 ms, the preview decoded off the GUI thread
// (`preview_shown_ms`: until it is shown). BM_PreviewDecode is the floor the
// preview cannot beat (one shrink-on-decode of the newest photo);
// BM_PortalReaders is everything the sections read and compose without a
// display; BM_PortalRefresh reports its ratio to both and to the goal.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "core/portal/content.h"
#include "core/portal/diary.h"
#include "core/portal/home.h"
#include "core/portal/readers.h"
#include "core/portal/weekly_report.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "diary.h"
#include "gui/pictures/picture.h"
#include "gui/portal/patient_portal_panel.h"
#include "gui/shell/app_state.h"
#include "messages.h"
#include "photos.h"
#include "stats.h"

namespace {

constexpr double GOAL_MS = 150;

// One data folder with the patient's record, shared by the benchmarks.
struct Record {
  QTemporaryDir dir;
  qint64 pid = 0;
  QString newest_photo;
  double jpeg_mb = 0;

  Record() {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    store::init_db();
    store::set_fixed_time(QDateTime(QDate(2024, 12, 31), QTime(20, 0, 0)));
    const QDate today(2024, 12, 31);
    auto date = [&today](int back) { return today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")); };
    // One camera photo (3–4 MB), stored under every photo's name.
    QFile made(bench::write_photos(dir.path() + QStringLiteral("/made"), QStringLiteral("photo"), 1).front());
    const QByteArray jpeg = made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
    jpeg_mb = jpeg.size() / 1e6;
    QDir().mkpath(store::image_dir());
    store::transaction([&](store::Connection& c) {
      pid =
          c.execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender, family_history) "
                                   "VALUES ('M20240101090000', '王小明', '男', '父亲秃发')"));
      c.execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade, stage) VALUES (?,?,?,?)"),
                {pid, QStringLiteral("雄激素性脱发"), QStringLiteral("中度"), QStringLiteral("进展期")});
      for (int i = 0; i < 20; ++i)
        c.execute(
            QStringLiteral("INSERT INTO treatments (patient_id, plan_name, plan_details, start_date) VALUES (?,?,?,?)"),
            {pid, QStringLiteral("方案 %1").arg(i), QStringLiteral("米诺地尔 5% 外用\n非那雄胺 1mg 口服"),
             date(360 - i * 18)});
      for (int i = 0; i < 4; ++i)
        c.execute(QStringLiteral("INSERT INTO medications (patient_id, name, route, dose, course) VALUES (?,?,?,?,?)"),
                  {pid, QStringLiteral("药物%1").arg(i), QStringLiteral("口服"), QStringLiteral("1mg qd"),
                   QStringLiteral("6 个月")});
      for (int back = 364; back >= 0; --back)
        c.execute(
            QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, sleep_diet_done, "
                           "note) VALUES (?,?,?,?,?,'')"),
            {pid, date(back), back % 5 ? 1 : 0, back % 2, back % 3 ? 1 : 0});
      for (int i = 0; i < 200; ++i) {
        const QString at = date(364 - i * 364 / 200) + QStringLiteral(" 20:00:00");
        const QString payload =
            QStringLiteral(
                R"({"type": "symptom_diary", "scores": {"fall": %1, "oil": 2, "itch": 1, "scale": 1, "newhair": %2, )"
                R"("sleep": 3, "stress": 2}, "labels": {}, "note": "第 %3 次自评", "submitted_at": "%4"})")
                .arg(i % 5)
                .arg(i % 4)
                .arg(i)
                .arg(at);
        bench::add_diary_entry(c, pid, at, payload);
      }
      c.execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status) VALUES (?,?,?,'pending')"),
                {pid, QStringLiteral("常规随访"), date(-5)});
      for (int i = 0; i < 60; ++i) {
        const QString path = QDir(store::image_dir())
                                 .filePath(QStringLiteral("p%1_2024%2.jpg").arg(pid).arg(i, 10, 10, QLatin1Char('0')));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(jpeg);
        f.close();
        c.execute(QStringLiteral(
                      "INSERT INTO images (patient_id, visit_date, image_type, image_path, note) VALUES (?,?,?,?,?)"),
                  {pid, date(360 - i * 6), QStringLiteral("皮肤镜"), path, QString()});
        newest_photo = path;
      }
      bench::add_messages(c, pid, 1000, today);
    });
  }
};

Record& record() {
  static Record r;
  return r;
}

// Runs the event loop until `done` holds.
template <class F>
void wait_until(F done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double g_decode_ms = 0;
double g_readers_ms = 0;

void BM_PreviewDecode(benchmark::State& state) {
  Record& r = record();
  g_decode_ms = bench::timed_median(state, [&r] {
    benchmark::DoNotOptimize(pictures::load_file(r.newest_photo, {520, 300}).image);
  });
  state.counters["jpeg_MB"] = r.jpeg_mb;
}
BENCHMARK(BM_PreviewDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PortalReaders(benchmark::State& state) {
  Record& r = record();
  const portal::Pid pid = r.pid;
  g_readers_ms = bench::timed_median(state, [pid] {
    const auto diary = portal::diary_rows(pid);
    benchmark::DoNotOptimize(portal::tiles(pid, diary));
    benchmark::DoNotOptimize(portal::home_text(pid, diary));
    benchmark::DoNotOptimize(portal::diary_table(diary));
    benchmark::DoNotOptimize(portal::photo_rows(pid));
    benchmark::DoNotOptimize(portal::weekly_report(pid, diary));
    benchmark::DoNotOptimize(portal::education(portal::disease(pid)));
    benchmark::DoNotOptimize(portal::messages_text(pid));
  });
}
BENCHMARK(BM_PortalReaders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PortalRefresh(benchmark::State& state) {
  Record& r = record();
  AppState app(qobject_cast<QApplication*>(QCoreApplication::instance()));
  app.set_patient(r.pid);
  QWidget window;
  window.resize(1600, 900);
  auto* panel = new PatientPortalPanel(&window, app);
  window.show();
  QApplication::processEvents();
  double events_ms = 0;
  std::vector<double> page_ms, preview_ms;
  for (auto _ : state) {
    QElapsedTimer whole;
    whole.start();
    panel->refresh();
    QElapsedTimer t;
    t.start();
    QApplication::processEvents();  // until the page is laid out and painted
    events_ms = t.nsecsElapsed() / 1e6;
    page_ms.push_back(whole.nsecsElapsed() / 1e6);
    // The preview decodes on a worker thread meanwhile, outside the time the
    // page holds the GUI thread; the user waits for it too.
    wait_until([panel] { return !panel->preview_pending(); });
    preview_ms.push_back(whole.nsecsElapsed() / 1e6);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  };
  const double ms = median(page_ms);
  state.counters["preview_shown_ms"] = median(preview_ms);
  state.counters["layout_paint_ms"] = events_ms;
  state.counters["median_ms"] = ms;
  state.counters["ratio_to_goal"] = ms / GOAL_MS;
  if (g_decode_ms > 0) state.counters["ratio_to_decode"] = ms / g_decode_ms;
  if (g_readers_ms > 0) state.counters["readers_share"] = g_readers_ms / ms;
  if (g_decode_ms > 0) state.counters["decode_share"] = g_decode_ms / ms;
}
BENCHMARK(BM_PortalRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
