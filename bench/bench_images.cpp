// Image resampling benchmark: Lanczos on a 12-megapixel photo, and a
// gallery thumbnail loaded from a camera photo of that size.
//   build/bench/bench_images --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "gui/kit/images.h"
#include "gui/pictures/picture.h"
#include "photos.h"

namespace {

int g_argc = 1;
char g_arg0[] = "bench_images";
char* g_argv[] = {g_arg0, nullptr};

QImage photo() {
  QImage img(4000, 3000, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 4000, 3000);
  g.setColorAt(0, QColor(200, 60, 40));
  g.setColorAt(1, QColor(30, 90, 220));
  p.fillRect(img.rect(), g);
  p.setBrush(QColor(250, 240, 30));
  p.drawEllipse(QPoint(2000, 1500), 900, 700);
  return img;
}

void BM_LanczosThumbnail(benchmark::State& state) {
  const QImage src = photo();
  for (auto _ : state) benchmark::DoNotOptimize(ui::lanczos_resize(src, {226, 170}));
}
BENCHMARK(BM_LanczosThumbnail)->Unit(benchmark::kMillisecond);

void BM_LanczosReportSize(benchmark::State& state) {
  const QImage src = photo();
  for (auto _ : state) benchmark::DoNotOptimize(ui::lanczos_resize(src, {780, 585}));
}
BENCHMARK(BM_LanczosReportSize)->Unit(benchmark::kMillisecond);

// One gallery thumbnail from a camera photo of 3–4 MB, against the limit
// measured in the same run: the same file only decoded at the JPEG
// decoder's 1/8 reduction. The ratio is what the resampling adds.
void BM_LoadJpegThumbnail(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = bench::write_photos(dir.path(), QStringLiteral("photo"), 1).front();
  double limit = 0, total = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    QImageReader reader(path);
    reader.setScaledSize(QSize(500, 375));
    benchmark::DoNotOptimize(reader.read());
    limit += t.nsecsElapsed() / 1e9;
    t.restart();
    benchmark::DoNotOptimize(pictures::load_file(path, {226, 170}).image);
    const double secs = t.nsecsElapsed() / 1e9;
    total += secs;
    state.SetIterationTime(secs);
  }
  state.counters["limit_ms"] = limit * 1e3 / double(state.iterations());
  state.counters["ratio"] = total / limit;
  state.counters["photo_MB"] = bench::mean_megabytes({path});
}
BENCHMARK(BM_LoadJpegThumbnail)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(g_argc, g_argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
