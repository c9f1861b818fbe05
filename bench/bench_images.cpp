// Image resampling benchmark: Lanczos on a 12-megapixel photo, and a
// gallery thumbnail loaded from a JPEG of that size.
//   build/bench/bench_images --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "ui/images.h"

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

void BM_LoadJpegThumbnail(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath("photo.jpg");
  photo().save(path, "JPEG", 90);
  for (auto _ : state) benchmark::DoNotOptimize(ui::load_image(path, {226, 170}));
}
BENCHMARK(BM_LoadJpegThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(g_argc, g_argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
