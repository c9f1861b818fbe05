// How long the patient archive takes to show a large patient list and a
// gallery of full-size camera photos.
//
//   bench_archive --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goals: the list of 10,000 patients under 150 ms (100,000: reported); all thumbnails of 40
// camera photos of 4000 × 3000 pixels (3–4 MB each) within 0.6 × what one
// thread needs only to decode them shrunk, on 4 threads, and the cells on
// screen filled within 0.3 s.
#include <benchmark/benchmark.h>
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
// until every cell on screen shows its thumbnail (goal ≤ 0.3 s).
void BM_Gallery40Photos(benchmark::State& state) {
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
  for (auto _ : state) {
    limit += single_thread_decode_s(photos);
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
BENCHMARK(BM_Gallery40Photos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
