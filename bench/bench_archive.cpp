// How long the patient archive takes to show a large patient list and a
// gallery of full-size camera photos.
//
//   bench_archive --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goals: the list of 10,000 patients under 150 ms; all thumbnails of 40
// JPEG photos of 4000 × 3000 pixels under 1.5 s.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#include "app/app_state.h"
#include "panels/gallery_view.h"
#include "panels/patient_archive_panel.h"
#include "store/db.h"
#include "store/paths.h"
#include "store/schema.h"
#include "ui/theme.h"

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

void BM_PatientList10000(benchmark::State& state) {
  Home home;
  store::transaction([](store::Connection& c) {
    for (int i = 0; i < 10000; ++i)
      c.execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender, created_at, status) "
                               "VALUES (?, ?, ?, '2024-03-01 09:00:00', 'active')"),
                {QStringLiteral("M2024%1").arg(i, 10, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(i),
                 i % 2 ? QStringLiteral("男") : QStringLiteral("女")});
  });
  Page page;
  for (auto _ : state) {
    page.panel->load_list();
    QApplication::processEvents();  // let the view lay out its rows
  }
}
BENCHMARK(BM_PatientList10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A camera-like photo: gradients and detail, so the JPEG is of a realistic size.
QByteArray camera_jpeg() {
  QImage img(4000, 3000, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 4000, 3000);
  g.setColorAt(0, QColor(120, 80, 60));
  g.setColorAt(1, QColor(220, 190, 170));
  p.fillRect(img.rect(), g);
  p.setPen(QPen(QColor(40, 25, 20), 3));
  for (int i = 0; i < 3000; ++i) p.drawLine((i * 37) % 4000, (i * 53) % 3000, (i * 37) % 4000 + 40, (i * 53) % 3000 + 90);
  p.end();
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 90);
  return bytes;
}

void BM_Gallery40Photos(benchmark::State& state) {
  Home home;
  const qint64 pid = store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')"));
  QDir().mkpath(store::image_dir());
  const QByteArray jpeg = camera_jpeg();
  for (int i = 0; i < 40; ++i) {
    const QString path = QDir(store::image_dir()).filePath(QStringLiteral("p%1_202403010900%2.jpg").arg(pid).arg(i, 2, 10, QLatin1Char('0')));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(jpeg);
    f.close();
    store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                                  "VALUES (?, '2024-03-01', '皮肤镜', ?, '')"),
                   {pid, path});
  }
  Page page;
  for (auto _ : state) {
    page.panel->load_img_gallery();
    QApplication::processEvents();  // until every thumbnail is shown
  }
  state.counters["thumb_width"] = page.panel->gallery()->thumb_width();
  state.counters["jpeg_MB"] = jpeg.size() / 1e6;
}
BENCHMARK(BM_Gallery40Photos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::setup(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
