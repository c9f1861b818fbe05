// How long the treatment-response timeline takes for a patient with five
// years of care: 60 detections, 200 camera photos (3–4 MB each), 30 plans,
// 20 medications, 1,800 check-ins, 300 diary entries, 60 evaluations and
// 100 follow-ups.
//
//   xvfb-run -a build/bench/bench_timeline --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goals: the window shown with every lane drawn and the thumbnails on
// screen decoded within 300 ms; a zoom step (new layout and repaint)
// within 16 ms. BM_ThumbnailDecode is the floor of one thumbnail (one
// shrink-on-decode on one thread); the open benchmark prints how many
// thumbnails were on screen and its ratio to the floor of decoding them on
// the pool. The data folder is FOLIVRA_HOME; set it to keep the patient for
// a look at the window (a folder that already holds the patient is reused),
// and FOLIVRA_TIMELINE_PNG to a file name to keep the exported picture.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QThreadPool>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_engine.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/picture_cache.h"
#include "core/store/schema.h"
#include "diary.h"
#include "gui/detection/detection_panel.h"
#include "gui/kit/dialogs.h"
#include "gui/pictures/picture.h"
#include "gui/shell/app_state.h"
#include "gui/timeline/timeline_window.h"
#include "photos.h"
#include "stats.h"

namespace {

constexpr double OPEN_GOAL_MS = 300;
constexpr double ZOOM_GOAL_MS = 16;
// The record ends today, so that the program shows it as the benchmark does.
const QDate TODAY = QDate::currentDate();
const QString PATIENT_NO = QStringLiteral("M20200101090000");
constexpr int DISTINCT_PHOTOS = 20;  // different pictures, each stored under ten of the 200 photo names

// A measurement as the detection panel stores it, to one decimal.
double tenths(double v) { return std::round(v * 10) / 10; }

QString day(int back) { return TODAY.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")); }

qint64 make_patient() {
  store::init_db();
  const store::Records have = store::query(QStringLiteral("SELECT id FROM patients WHERE patient_no=?"), {PATIENT_NO});
  if (!have.empty()) return *have.front().integer(QStringLiteral("id"));
  QDir().mkpath(store::image_dir());
  const QStringList made =
      bench::write_photos(store::data_dir() + QStringLiteral("/made"), QStringLiteral("photo"), DISTINCT_PHOTOS);
  qint64 pid = 0;
  store::transaction([&](store::Connection& c) {
    pid = c.execute(
        QStringLiteral("INSERT INTO patients (patient_no, name, gender, created_at) VALUES (?,?,?,?)"),
        {PATIENT_NO, QStringLiteral("林雨桐"), QStringLiteral("女"), day(1826) + QStringLiteral(" 09:00:00")});
    static const char* const RISKS[] = {"无", "低", "中", "高"};
    for (int i = 0; i < 60; ++i) {
      const double t = i / 59.0;
      c.execute(
          QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, hair_thickness, "
                         "grade, risk) VALUES (?,?,?,?,?,?)"),
          {pid, day(1800 - i * 30), tenths(120 - 40 * t + 55 * t * t + (i % 3) * 2.5), tenths(58 + 14 * t - (i % 4)),
           i < 20 ? QStringLiteral("中度") : QStringLiteral("轻度"), QString::fromUtf8(RISKS[(i / 5) % 4])});
    }
    for (int i = 0; i < 200; ++i) {
      const QString path =
          QDir(store::image_dir()).filePath(QStringLiteral("p%1_%2.jpg").arg(pid).arg(i, 3, 10, QLatin1Char('0')));
      QFile::copy(made[i % DISTINCT_PHOTOS], path);
      c.execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                               "VALUES (?,?,?,?,?)"),
                {pid, day(1800 - (i * 60 / 200) * 30), i % 2 ? QStringLiteral("皮肤镜") : QStringLiteral("头皮全景"),
                 path, QString()});
    }
    for (int i = 0; i < 30; ++i)
      c.execute(QStringLiteral("INSERT INTO treatments (patient_id, plan_name, plan_details, stage, is_custom, "
                               "adjust_reason, start_date) VALUES (?,?,?,?,?,?,?)"),
                {pid, QStringLiteral("雄激素性脱发·%1期方案").arg(i % 3 + 1), QStringLiteral("米诺地尔 5% 外用"),
                 QStringLiteral("维持期"), i % 5 == 4 ? 1 : 0,
                 i % 5 == 4 ? QStringLiteral("疗效不佳，加量") : QString(), day(1810 - i * 60)});
    for (int i = 0; i < 20; ++i)
      c.execute(QStringLiteral("INSERT INTO medications (patient_id, name, route, dose, course, start_date) "
                               "VALUES (?,?,?,?,?,?)"),
                {pid, QStringLiteral("药物%1").arg(i + 1), QStringLiteral("口服"), QStringLiteral("1mg qd"),
                 QStringLiteral("6 个月"), day(1800 - i * 90)});
    for (int i = 0; i < 12; ++i)
      c.execute(
          QStringLiteral("INSERT INTO adverse_reactions (patient_id, medication_id, symptom, severity, "
                         "record_date, note) VALUES (?,NULL,?,?,?,'')"),
          {pid, QStringLiteral("头皮瘙痒"),
           QStringList{QStringLiteral("轻"), QStringLiteral("中"), QStringLiteral("重")}[i % 3], day(1700 - i * 140)});
    for (int back = 1799; back >= 0; --back)
      c.execute(QStringLiteral("INSERT INTO adherence (patient_id, date, medication_done, care_done, "
                               "sleep_diet_done, note) VALUES (?,?,?,?,?,'')"),
                {pid, day(back), (back % 7 == 3 || back % 11 == 0) ? 0 : 1, back % 2, 1});
    for (int i = 0; i < 300; ++i) {
      const QString at = day(1799 - i * 6) + QStringLiteral(" 20:00:00");
      const QString payload =
          QStringLiteral(
              R"({"type": "symptom_diary", "scores": {"fall": %1, "oil": 2, "itch": %2, "scale": 1, "newhair": 2}, )"
              R"("labels": {}, "note": "", "submitted_at": "%3"})")
              .arg(3 - i / 100)
              .arg(i % 3)
              .arg(at);
      bench::add_diary_entry(c, pid, at, payload);
    }
    for (int i = 0; i < 60; ++i)
      c.execute(
          QStringLiteral("INSERT INTO efficacy (patient_id, period, satisfaction, conclusion, eval_date) "
                         "VALUES (?,?,?,?,?)"),
          {pid, QStringLiteral("第%1个月").arg(i + 1), 4 + (i * 6) / 59, QStringLiteral("有效"), day(1790 - i * 30)});
    for (int i = 0; i < 100; ++i) {
      const int back = 1780 - i * 18;
      const QString status = back < 0      ? QStringLiteral("pending")
                             : i % 23 == 5 ? QStringLiteral("overdue")
                             : i % 31 == 7 ? QStringLiteral("lost")
                                           : QStringLiteral("done");
      c.execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, relapse_recorded, "
                               "relapse_cause) VALUES (?,?,?,?,?,?)"),
                {pid, QStringLiteral("常规随访"), day(back), status, i % 17 == 9 ? 1 : 0,
                 i % 17 == 9 ? QStringLiteral("自行停药") : QString()});
    }
  });
  return pid;
}

qint64 patient() {
  static const qint64 pid = [] {
    store::set_fixed_time(QDateTime(TODAY, QTime(10, 0, 0)));
    bench::use_bench_engine();
    return make_patient();
  }();
  return pid;
}

// The program as the doctor meets it: logged in (the timeline shows only the
// lanes the user's role may see) with the patient chosen.
void choose_patient_as_doctor(AppState& app) {
  const qint64 pid = patient();
  app.set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='doctor'")).at(0));
  app.set_patient(pid);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The thumbnails of a layout that lie in the window's visible part.
int thumbnails_on_screen(TimelineWindow& w) {
  auto* area = w.findChild<QScrollArea*>();
  const QRect shown(QPoint(0, 0), area->viewport()->size());
  int n = 0;
  for (const timeline::Thumb& t : w.layout().thumbs) n += shown.intersects(t.box.toAlignedRect()) ? 1 : 0;
  return n;
}

double g_decode_ms = 0, g_kept_decode_ms = 0;

// The first of the patient's photos.
QString first_photo() {
  patient();
  return QDir(store::image_dir()).entryInfoList({QStringLiteral("*.jpg")}).value(0).filePath();
}

// One timeline thumbnail read from `source` per iteration; answers the median.
double time_thumbnail(benchmark::State& state, const store::PictureSource& source) {
  std::vector<double> ms;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(pictures::load_source(source, QSize(56, 56)).image);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  return median(ms);
}

void BM_ThumbnailDecode(benchmark::State& state) {
  const QString file = first_photo();
  g_decode_ms = time_thumbnail(state, {file, {}, {}});
  state.counters["jpeg_MB"] = QFileInfo(file).size() / 1e6;
}
BENCHMARK(BM_ThumbnailDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same thumbnail read from what the program keeps of it once made.
void BM_KeptThumbnailDecode(benchmark::State& state) {
  const QString file = first_photo();
  const store::PictureSource source{file, {}, store::thumbnail_entry(file)};
  pictures::load_source(source, QSize(56, 56));  // made and kept
  g_kept_decode_ms = time_thumbnail(state, source);
  state.counters["kept_kB"] = QFileInfo(source.kept).size() / 1e3;
}
BENCHMARK(BM_KeptThumbnailDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The records read from the database, and laid out for a wide window.
void BM_TimelineRecords(benchmark::State& state) {
  const qint64 pid = patient();
  for (auto _ : state) benchmark::DoNotOptimize(timeline::read_records(pid));
}
BENCHMARK(BM_TimelineRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimelineLayout(benchmark::State& state) {
  const timeline::Records r = timeline::read_records(patient());
  const timeline::Span span = timeline::axis_span(r, TODAY);
  for (auto _ : state)
    benchmark::DoNotOptimize(timeline::layout_timeline(r, span, timeline::full_view(span), 1786, TODAY));
}
BENCHMARK(BM_TimelineLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

// Window built, shown, every lane laid out and painted, and the thumbnails
// on screen decoded and painted: with `kept`, from the thumbnails kept at an
// earlier opening; otherwise every photo shown for the first time (what is
// kept dropped before each opening), its thumbnail decoded from the photo
// and kept.
void BM_TimelineOpen(benchmark::State& state, bool kept) {
  AppState app(qobject_cast<QApplication*>(QCoreApplication::instance()));
  choose_patient_as_doctor(app);
  std::vector<double> ms, drawn_ms;
  int on_screen = 0;
  quint64 statements = 0;
  if (kept) {
    TimelineWindow* w = open_timeline(app, nullptr);
    while (w->thumbnails_waiting() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    delete w;
    QApplication::processEvents();
  }
  for (auto _ : state) {
    if (!kept) {
      state.PauseTiming();
      bench::drop_kept_thumbnails(store::data_dir());
      state.ResumeTiming();
    }
    const quint64 before = store::statements_run();
    QElapsedTimer t;
    t.start();
    TimelineWindow* w = open_timeline(app, nullptr);
    QApplication::processEvents();
    drawn_ms.push_back(t.nsecsElapsed() / 1e6);  // every lane drawn, thumbnails still decoding
    on_screen = thumbnails_on_screen(*w);
    while (w->thumbnails_waiting() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    w->repaint();
    ms.push_back(t.nsecsElapsed() / 1e6);
    statements = store::statements_run() - before;
    state.PauseTiming();
    delete w;
    QApplication::processEvents();
    state.ResumeTiming();
  }
  if (const QString png = qEnvironmentVariable("FOLIVRA_TIMELINE_PNG"); !png.isEmpty()) {
    TimelineWindow* w = open_timeline(app, nullptr);
    QApplication::processEvents();
    w->render_image().save(png, "PNG");
    delete w;
  }
  // A window without its photos times the other lanes alone.
  if (on_screen == 0) state.SkipWithError("no thumbnail on screen");
  const double m = median(ms);
  const double threads = pictures::decode_pool().maxThreadCount();
  state.counters["median_ms"] = m;
  state.counters["p95_ms"] = bench::percentile(ms, 0.95);
  state.counters["lanes_drawn_ms"] = median(drawn_ms);
  state.counters["ratio_to_goal"] = m / OPEN_GOAL_MS;
  state.counters["thumbs_on_screen"] = on_screen;
  state.counters["threads"] = threads;
  state.counters["statements"] = double(statements);
  state.SetLabel(bench::engine_label());
  if (const double one = kept ? g_kept_decode_ms : g_decode_ms; one > 0) {
    const double floor_ms = one * std::ceil(on_screen / threads);
    state.counters["decode_floor_ms"] = floor_ms;
    state.counters["ratio_to_floor"] = m / floor_ms;
  }
  std::printf("timeline open (%s): median %.1f ms, p95 %.1f ms, goal %.0f ms\n",
              kept ? "kept thumbnails" : "photos never shown", m, bench::percentile(ms, 0.95), OPEN_GOAL_MS);
}
BENCHMARK_CAPTURE(BM_TimelineOpen, never_shown, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK_CAPTURE(BM_TimelineOpen, kept, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

// Saving a detection for the five-year patient from the detection panel, as
// the doctor clicks 保存: the row written and logged, the form reloaded, the
// chart of every visit, the assessment and the report column redrawn. The
// confirmation box is answered at once.
void BM_SaveDetection(benchmark::State& state) {
  AppState app(qobject_cast<QApplication*>(QCoreApplication::instance()));
  choose_patient_as_doctor(app);
  ui::set_dialog_handler([](const ui::DialogCall&) { return QVariant(); });
  QWidget window;
  window.resize(1366, 768);
  auto* panel = new DetectionPanel(&window, app);
  window.show();
  QApplication::processEvents();
  std::vector<double> ms;
  quint64 statements = 0;
  for (auto _ : state) {
    const quint64 before = store::statements_run();
    QElapsedTimer t;
    t.start();
    panel->save();
    QApplication::processEvents();
    ms.push_back(t.nsecsElapsed() / 1e6);
    statements = store::statements_run() - before;
  }
  ui::set_dialog_handler({});
  state.counters["median_ms"] = median(ms);
  state.counters["statements"] = double(statements);
  state.SetLabel(bench::engine_label());
}
BENCHMARK(BM_SaveDetection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

// One wheel step over the middle of the axis as the mouse delivers it, from
// the first step on, until canvas and axis are painted and the event loop
// has run once more; beside it, in the same run, the same window painted
// unchanged (the bare repaint).
void BM_TimelineZoomStep(benchmark::State& state) {
  AppState app(qobject_cast<QApplication*>(QCoreApplication::instance()));
  choose_patient_as_doctor(app);
  TimelineWindow* w = open_timeline(app, nullptr);
  QApplication::processEvents();
  while (w->thumbnails_waiting() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  auto* canvas = w->findChild<QWidget*>(QStringLiteral("timeline_canvas"));
  auto* axis = w->findChild<QWidget*>(QStringLiteral("timeline_axis"));
  std::vector<double> ms, bare;
  int zoomed = 0;
  bool in = true;
  for (auto _ : state) {
    const QPointF at((w->layout().plot_left + w->layout().plot_right) / 2, axis->height() / 2.0);
    QWheelEvent wheel(at, axis->mapToGlobal(at), QPoint(), QPoint(0, in ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QElapsedTimer t;
    t.start();
    const timeline::View before = w->view();
    QApplication::sendEvent(axis, &wheel);
    // In as far as the axis zooms, then out again to the whole span.
    if (w->view() == before) {
      in = !in;
      QWheelEvent back(at, axis->mapToGlobal(at), QPoint(), QPoint(0, in ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
      QApplication::sendEvent(axis, &back);
    }
    zoomed += w->view() == before ? 0 : 1;
    canvas->repaint();
    axis->repaint();
    QApplication::processEvents();
    ms.push_back(t.nsecsElapsed() / 1e6);
    state.PauseTiming();
    t.start();
    canvas->repaint();
    axis->repaint();
    QApplication::processEvents();
    bare.push_back(t.nsecsElapsed() / 1e6);
    // Thumbnails that came on screen by the zoom decode in the background.
    while (w->thumbnails_waiting() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  const double first = ms.front();
  const double m = median(ms), p95 = bench::percentile(ms, 0.95);
  state.counters["median_ms"] = m;
  state.counters["p95_ms"] = p95;
  state.counters["first_step_ms"] = first;
  state.counters["bare_repaint_ms"] = median(bare);
  state.counters["bare_repaint_p95_ms"] = bench::percentile(bare, 0.95);
  state.counters["p95_ratio_to_goal"] = p95 / ZOOM_GOAL_MS;
  state.counters["steps_that_zoomed"] = zoomed;
  std::printf(
      "zoom step: median %.1f ms, p95 %.1f ms, first %.1f ms (goal %.0f ms at p95); "
      "bare repaint median %.1f ms, p95 %.1f ms\n",
      m, p95, first, ZOOM_GOAL_MS, median(bare), bench::percentile(bare, 0.95));
  delete w;
}
BENCHMARK(BM_TimelineZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(64);

}  // namespace
