// How long the patient archive takes to show a large patient list and a
// gallery of full-size camera photos.
//
//   bench_archive --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goals: the list of 10,000 patients under 150 ms (100,000: reported); all thumbnails of 40
// camera photos of 4000 × 3000 pixels (3–4 MB each) within 0.6 × what one
// thread needs only to decode them shrunk, on 4 threads, and the cells on
// screen filled within 0.3 s; a patient with 1,000 or 10,000 photos as
// quick as one with 40 (within 1.5 ×) and within 50 MB more memory.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTreeView>
#include <fstream>
#include <memory>

#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "gui/archive/gallery_view.h"
#include "gui/archive/patient_archive_panel.h"
#include "gui/pictures/picture.h"
#include "gui/shell/app_state.h"
#include "photos.h"

namespace {

// A fresh data folder with the schema, kept for one benchmark.
struct Home {
  QTemporaryDir dir;
  Home() {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    store::init_db();
  }
  ~Home() { qunsetenv("FOLIVRA_HOME"); }
};

struct Page {
  AppState app{qobject_cast<QApplication*>(QCoreApplication::instance())};
  QWidget window;
  PatientArchivePanel* panel;
  Page() {
    window.resize(1600, 900);
    panel = new PatientArchivePanel(&window, app);
    window.show();
    QApplication::processEvents();
  }
};

void BM_PatientList(benchmark::State& state) {
  const int patients = int(state.range(0));
  Home home;
  store::transaction([patients](store::Connection& c) {
    for (int i = 0; i < patients; ++i)
      c.execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender, created_at, status) "
                               "VALUES (?, ?, ?, '2024-03-01 09:00:00', 'active')"),
                {QStringLiteral("M2024%1").arg(i, 10, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(i),
                 i % 2 ? QStringLiteral("男") : QStringLiteral("女")});
  });
  Page page;
  for (auto _ : state) {
    page.panel->load_list();
    QApplication::processEvents();  // let the view lay out and paint the rows on screen
  }
  // Every row's texts once, as scrolling through the whole list or a key
  // search that matches nothing asks for them: each page read once.
  page.panel->load_list();
  auto* tree = page.panel->findChild<QTreeView*>(QStringLiteral("patient_tree"));
  QElapsedTimer t;
  t.start();
  qsizetype chars = 0;
  for (int r = 0; r < tree->model()->rowCount(); ++r)
    for (int c = 0; c < 3; ++c) chars += tree->model()->index(r, c).data().toString().size();
  state.counters["every_row_ms"] = double(t.nsecsElapsed()) / 1e6;
  benchmark::DoNotOptimize(chars);
}
BENCHMARK(BM_PatientList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the event loop until `done` holds.
template <class F>
void wait_until(F done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool shown(const GalleryCell* cell) {
  const auto* thumb = cell->findChild<QLabel*>();
  return thumb && !thumb->pixmap().isNull();
}

// The physical limit of one thread: the 40 files decoded at the JPEG
// decoder's own 1/8 reduction, one after the other, without resampling.
double single_thread_decode_s(const QStringList& paths) {
  QElapsedTimer t;
  t.start();
  for (const QString& path : paths) {
    QImageReader reader(path);
    const QSize raw = reader.size();
    reader.setScaledSize(QSize((raw.width() + 7) / 8, (raw.height() + 7) / 8));
    if (reader.read().isNull()) return 0;
  }
  return t.nsecsElapsed() / 1e9;
}

// One patient's gallery of 40 camera photos of 3–4 MB (4000 × 3000, noisy),
// decoded on 4 worker threads, against the single-thread limit measured in
// the same run. Counters: the limit, the ratio (goal ≤ 0.6) and the time
// until every cell on screen shows its thumbnail (goal ≤ 0.3 s). With
// `kept`, the thumbnails kept at an earlier showing are read; otherwise
// every photo is shown for the first time (what is kept dropped before
// each load).
void BM_Gallery40Photos(benchmark::State& state, bool kept) {
  Home home;
  const qint64 pid = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')"));
  const QStringList photos = bench::write_photos(store::image_dir(), QStringLiteral("p%1_202403010900").arg(pid), 40);
  for (const QString& path : photos)
    store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                                  "VALUES (?, '2024-03-01', '皮肤镜', ?, '')"),
                   {pid, path});
  pictures::decode_pool().setMaxThreadCount(4);
  Page page;
  // The page scrolled so that the gallery's top is on screen, as when the
  // doctor looks at the pictures.
  ImageGallery* g = page.panel->gallery();
  if (auto* area = page.panel->findChild<QScrollArea*>()) area->ensureWidgetVisible(g, 0, 0);
  double limit = 0, total = 0, first = 0;
  int on_screen = 0;
  if (kept) {
    page.panel->load_img_gallery();
    wait_until([&] { return !g->decoding(); });
  }
  for (auto _ : state) {
    limit += single_thread_decode_s(photos);
    if (!kept) bench::drop_kept_thumbnails(store::data_dir());
    QElapsedTimer t;
    t.start();
    page.panel->load_img_gallery();
    QCoreApplication::processEvents();  // the new cells laid out, so that "on screen" means what it says
    wait_until([&] {
      on_screen = 0;
      for (const GalleryCell* cell : g->cells()) {
        if (cell->visibleRegion().isEmpty()) continue;
        ++on_screen;
        if (!shown(cell)) return false;
      }
      return true;
    });
    first += t.nsecsElapsed() / 1e9;
    wait_until([&] { return !g->decoding(); });
    const double secs = t.nsecsElapsed() / 1e9;
    total += secs;
    state.SetIterationTime(secs);
  }
  const double n = double(state.iterations());
  state.counters["limit_ms"] = limit * 1e3 / n;
  state.counters["ratio"] = total / limit;
  state.counters["first_screen_ms"] = first * 1e3 / n;
  state.counters["cells_on_screen"] = on_screen;
  state.counters["threads"] = pictures::decode_pool().maxThreadCount();
  state.counters["thumb_width"] = page.panel->gallery()->thumb_width();
  state.counters["photo_MB"] = bench::mean_megabytes(photos);
}
BENCHMARK_CAPTURE(BM_Gallery40Photos, never_shown, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Gallery40Photos, kept, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The resident memory of the process, in megabytes.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct GalleryRun {
  double blocked_s = 0;        // the load's own call: the GUI thread held
  double first_screen_s = 0;   // until every cell on screen shows its thumbnail
  double full_s = 0;           // until every thumbnail of the page is shown
  double longest_event_s = 0;  // the longest the event loop was held meanwhile
};

// Loads the current patient's gallery and waits until it is full.
GalleryRun run_gallery(PatientArchivePanel* panel) {
  GalleryRun r;
  ImageGallery* g = panel->gallery();
  QElapsedTimer t;
  t.start();
  panel->load_img_gallery();
  r.blocked_s = t.nsecsElapsed() / 1e9;
  const auto step = [&] {
    QElapsedTimer e;
    e.start();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    r.longest_event_s = std::max(r.longest_event_s, e.nsecsElapsed() / 1e9);
  };
  QCoreApplication::processEvents();
  for (;;) {
    bool done = true;
    for (const GalleryCell* cell : g->cells())
      if (!cell->visibleRegion().isEmpty() && !shown(cell)) done = false;
    if (done) break;
    step();
  }
  r.first_screen_s = t.nsecsElapsed() / 1e9;
  while (g->decoding()) step();
  r.full_s = t.nsecsElapsed() / 1e9;
  return r;
}

// A patient with 1,000 or 10,000 photos (rows over 40 camera files of 3–4 MB)
// against a patient with 40 of the same files, loaded in turn in the same
// run: the times, the ratio to the 40-photo patient, and the resident memory
// after each (the growth must stay bounded whatever the count).
void BM_GalleryManyPhotos(benchmark::State& state) {
  const int count = int(state.range(0));
  Home home;
  const qint64 few = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')"));
  const qint64 many = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M2', '乙')"));
  const QStringList photos = bench::write_photos(store::image_dir(), QStringLiteral("p%1_202403010900").arg(few), 40);
  // The same files under the other patient's names (hard links: a row only
  // reaches files named for its own patient).
  QStringList theirs;
  for (int i = 0; i < 40; ++i) {
    theirs << QDir(store::image_dir())
                  .filePath(QStringLiteral("p%1_2024030109%2.jpg").arg(many).arg(i, 4, 10, QLatin1Char('0')));
    if (::link(QFile::encodeName(photos[i]).constData(), QFile::encodeName(theirs.back()).constData()) != 0) {
      state.SkipWithError("cannot link the photos");
      return;
    }
  }
  store::transaction([&](store::Connection& c) {
    for (int i = 0; i < 40; ++i)
      c.execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                               "VALUES (?, '2024-03-01', '皮肤镜', ?, '')"),
                {few, photos[i]});
    for (int i = 0; i < count; ++i)
      c.execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                               "VALUES (?, '2024-03-01', '皮肤镜', ?, '')"),
                {many, theirs[i % 40]});
  });
  pictures::decode_pool().setMaxThreadCount(4);
  Page page;
  if (auto* area = page.panel->findChild<QScrollArea*>()) area->ensureWidgetVisible(page.panel->gallery(), 0, 0);
  std::vector<double> few_s, many_s, first_s, blocked_s, longest_s;
  double few_mb = 0, many_mb = 0;
  for (auto _ : state) {
    page.app.set_patient(few);
    const GalleryRun a = run_gallery(page.panel);
    few_mb = std::max(few_mb, resident_mb());
    page.app.set_patient(many);
    const GalleryRun b = run_gallery(page.panel);
    many_mb = std::max(many_mb, resident_mb());
    few_s.push_back(a.full_s);
    many_s.push_back(b.full_s);
    first_s.push_back(b.first_screen_s);
    blocked_s.push_back(b.blocked_s);
    longest_s.push_back(b.longest_event_s);
    state.SetIterationTime(b.full_s);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["full_ms"] = median(many_s) * 1e3;
  state.counters["limit_40_ms"] = median(few_s) * 1e3;
  state.counters["ratio"] = median(many_s) / median(few_s);
  state.counters["first_screen_ms"] = median(first_s) * 1e3;
  state.counters["blocked_ms"] = median(blocked_s) * 1e3;
  state.counters["longest_event_ms"] = median(longest_s) * 1e3;
  state.counters["resident_40_MB"] = few_mb;
  state.counters["resident_MB"] = many_mb;
  state.counters["cells"] = page.panel->gallery()->cells().size();
}
BENCHMARK(BM_GalleryManyPhotos)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
