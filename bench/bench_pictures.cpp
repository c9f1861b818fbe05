// Pictures kept on the database server: how long the gallery of 40 camera
// photos takes to fill from their thumbnails, and how long opening one
// photo takes when its bytes come over the network, each against the same
// done from the local files on SQLite in the same run.
//
//   FOLIVRA_BENCH_SERVER="host=127.0.0.1 port=… user=…" xvfb-run -a build/bench/bench_pictures
//
// (tools/bench_engines runs it on its loopback server.) Goals: the gallery
// filled within 0.3 s; one 3.6 MB photo opened (fetched, checked, cached,
// decoded to the viewer) within 100 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <vector>

#include "bench_engine.h"
#include "core/archive/archive_logic.h"
#include "core/archive/patient_records.h"
#include "core/store/data_lock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/picture_cache.h"
#include "core/store/picture_store.h"
#include "core/store/schema.h"
#include "gui/archive/gallery_view.h"
#include "gui/archive/patient_archive_panel.h"
#include "gui/pictures/picture.h"
#include "gui/shell/app_state.h"
#include "photos.h"
#include "stats.h"

namespace {

constexpr int PHOTOS = 40;
// The viewer's box on a 1366 × 768 main window, as "查看原图" opens it.
const QSize VIEWER_BOX = archive::viewer_box(QSize(1366, 768));

// The camera photos, made once for the whole run.
const QStringList& photos() {
  static QTemporaryDir dir;
  static const QStringList paths = bench::write_photos(dir.path(), QStringLiteral("photo"), PHOTOS);
  return paths;
}

// A data folder with one patient whose 40 photos were uploaded as the
// archive panel does: on the server their bytes and thumbnails go into the
// rows, on SQLite the files into the image folder.
struct Home {
  QTemporaryDir dir;
  qint64 patient = 0;
  explicit Home(bool server) {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    if (server) bench::use_bench_engine();
    store::disconnect();
    store::init_db();
    patient = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')"));
    for (const QString& photo : photos()) {
      const archive::ArchivedPicture pic = archive::archive_picture(photo, patient, pictures::make_thumbnail);
      archive::add_image(patient, QStringLiteral("2024-03-01"), QStringLiteral("皮肤镜"), pic.path, QString(),
                         pic.data);
    }
  }
  void enter() const {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    store::disconnect();
  }
};

struct Page {
  AppState app{qobject_cast<QApplication*>(QCoreApplication::instance())};
  QWidget window;
  PatientArchivePanel* panel;
  explicit Page(qint64 patient) {
    window.resize(1366, 768);
    panel = new PatientArchivePanel(&window, app);
    window.show();
    QApplication::processEvents();
    app.set_patient(patient);
    if (auto* area = panel->findChild<QScrollArea*>()) area->ensureWidgetVisible(panel->gallery(), 0, 0);
  }
};

template <class F>
void wait_until(F done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Seconds from asking for the gallery until every one of its cells shows
// its thumbnail.
double fill_gallery(Page& page) {
  ImageGallery* g = page.panel->gallery();
  QElapsedTimer t;
  t.start();
  page.panel->load_img_gallery();
  wait_until([&] { return !g->decoding(); });
  QCoreApplication::processEvents();
  const double secs = t.nsecsElapsed() / 1e9;
  for (const GalleryCell* cell : g->cells()) {
    const auto* thumb = cell->findChild<QLabel*>();
    if (!thumb || thumb->pixmap().isNull()) return -1;
  }
  return secs;
}

// Seconds to open one photo whole for the viewer with an empty cache.
double open_photo(const store::PictureRow& row) {
  QDir(store::cache_dir()).removeRecursively();
  QElapsedTimer t;
  t.start();
  const pictures::Picture pic = pictures::load_picture(row, VIEWER_BOX);
  const double secs = t.nsecsElapsed() / 1e9;
  return pic.image.isNull() ? -1 : secs;
}

// The patient's first photo.
store::PictureRow first_row(qint64 patient) {
  return store::picture_row(store::PictureTable::Images, archive::patient_images(patient).back());
}

void report(benchmark::State& state, const char* name, std::vector<double> server, std::vector<double> local,
            double goal_ms) {
  const double s = bench::percentile(server, 0.5) * 1e3, l = bench::percentile(local, 0.5) * 1e3;
  state.counters[std::string(name) + "_server_ms"] = s;
  state.counters[std::string(name) + "_local_files_ms"] = l;
  state.counters["ratio_to_local"] = s / l;
  state.counters["goal_ms"] = goal_ms;
  state.counters["photo_MB"] = bench::mean_megabytes(photos());
}

void BM_ServerGallery40Photos(benchmark::State& state) {
  if (QString::fromLocal8Bit(qgetenv("FOLIVRA_BENCH_SERVER")).isEmpty()) {
    state.SkipWithError("needs FOLIVRA_BENCH_SERVER (tools/bench_engines)");
    return;
  }
  pictures::decode_pool().setMaxThreadCount(4);
  Home server(true), local(false);
  std::vector<double> on_server, on_files;
  for (auto _ : state) {
    for (const auto& [home, samples] : {std::pair{&server, &on_server}, std::pair{&local, &on_files}}) {
      home->enter();
      Page page(home->patient);
      samples->push_back(fill_gallery(page));
    }
    state.SetIterationTime(on_server.back());
  }
  // The gallery never fetched a full photo.
  server.enter();
  state.counters["cache_entries"] = QDir(store::cache_dir()).entryList(QDir::Files).size();
  report(state, "gallery", on_server, on_files, 300);
}
BENCHMARK(BM_ServerGallery40Photos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_ServerOpenPhoto(benchmark::State& state) {
  if (QString::fromLocal8Bit(qgetenv("FOLIVRA_BENCH_SERVER")).isEmpty()) {
    state.SkipWithError("needs FOLIVRA_BENCH_SERVER (tools/bench_engines)");
    return;
  }
  Home server(true), local(false);
  std::vector<double> on_server, on_files, cached, fetch, hash;
  for (auto _ : state) {
    server.enter();
    const store::PictureRow row = first_row(server.patient);
    on_server.push_back(open_photo(row));
    // Where the time goes: the bytes over the network, and their check.
    QElapsedTimer f;
    f.start();
    const QByteArray bytes =
        store::query_bytes(QStringLiteral("SELECT picture FROM images WHERE id=?"), {row.id})[0][0];
    fetch.push_back(f.nsecsElapsed() / 1e9);
    f.restart();
    benchmark::DoNotOptimize(store::sha256_hex(bytes));
    hash.push_back(f.nsecsElapsed() / 1e9);
    QElapsedTimer t;
    t.start();
    pictures::load_picture(row, VIEWER_BOX);
    cached.push_back(t.nsecsElapsed() / 1e9);
    local.enter();
    on_files.push_back(open_photo(first_row(local.patient)));
    state.SetIterationTime(on_server.back());
  }
  state.counters["open_cached_ms"] = bench::percentile(cached, 0.5) * 1e3;
  state.counters["fetch_ms"] = bench::percentile(fetch, 0.5) * 1e3;
  state.counters["hash_ms"] = bench::percentile(hash, 0.5) * 1e3;
  report(state, "open", on_server, on_files, 100);
}
BENCHMARK(BM_ServerOpenPhoto)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace
