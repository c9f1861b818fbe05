// Aligned comparison benchmark: two 12-megapixel photos of one scalp area
// from two visits (camera moved, other exposure, a tenth of the hair
// changed) read as working copies and registered, against the limit of
// 1 s; and one blink of the aligned comparison (toggle and repaint),
// against 16 ms (one frame at 60 Hz).
//   build/bench/bench_alignment --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <opencv2/imgproc.hpp>

#include "core/alignment/alignment.h"
#include "gui/pictures/aligned_view.h"
#include "gui/pictures/picture.h"
#include "support/synthetic_scalp.h"

namespace {

// The pair as two colour JPEG files, made once.
struct Photos {
  QTemporaryDir dir;
  QString first, second;
  Photos() {
    const ScalpPair pair = synthetic_pair(3, 0.1, cv::Size(4000, 3000));
    const auto write = [this](const cv::Mat& grey, const QString& name) {
      QImage img(grey.data, grey.cols, grey.rows, static_cast<qsizetype>(grey.step[0]), QImage::Format_Grayscale8);
      // Skin tones: the grey value drives a warm colour ramp.
      QImage colour = img.convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < colour.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(colour.scanLine(y));
        for (int x = 0; x < colour.width(); ++x) {
          const int v = qRed(line[x]);
          line[x] = qRgb(std::min(255, v + 30), v, std::max(0, v - 25));
        }
      }
      const QString path = dir.filePath(name);
      colour.save(path, "JPEG", 92);
      return path;
    };
    first = write(pair.first, QStringLiteral("first.jpg"));
    second = write(pair.second, QStringLiteral("second.jpg"));
  }
};

Photos& photos() {
  static Photos p;
  return p;
}

void BM_AlignTwelveMegapixelPair(benchmark::State& state) {
  const Photos& p = photos();
  const QSize box(alignment::WORK_SIDE, alignment::WORK_SIDE);
  double decode = 0;
  int aligned = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const pictures::Picture a = pictures::load_file(p.first, box), b = pictures::load_file(p.second, box);
    decode += t.nsecsElapsed() / 1e9;
    const QImage ga = a.image.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.image.convertToFormat(QImage::Format_Grayscale8);
    const alignment::Registration r =
        alignment::register_pair({ga.constBits(), ga.width(), ga.height(), int(ga.bytesPerLine())},
                                 {gb.constBits(), gb.width(), gb.height(), int(gb.bytesPerLine())});
    aligned += r.transform ? 1 : 0;
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
  state.counters["limit_ms"] = 1000;
  state.counters["decode_ms"] = decode * 1e3 / double(state.iterations());
  state.counters["aligned"] = double(aligned) / double(state.iterations());
}
BENCHMARK(BM_AlignTwelveMegapixelPair)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One blink in an aligned comparison of working copies, shown as on a
// 1366 × 768 screen.
void BM_BlinkToggle(benchmark::State& state) {
  const Photos& p = photos();
  const QSize box(alignment::WORK_SIDE, alignment::WORK_SIDE);
  const pictures::Picture a = pictures::load_file(p.first, box), b = pictures::load_file(p.second, box);
  auto* w = new pictures::AlignedWindow(pictures::make_aligned_pair(a.image, b.image, {1, 0, 15, 0, 1, -10, 0, 0, 1}),
                                        QString(), nullptr);
  w->resize(1100, 720);
  w->show();
  if (!QTest::qWaitForWindowExposed(w)) state.SkipWithError("the window was not shown");
  pictures::PairCanvas* canvas = w->canvas();
  canvas->set_view(pictures::PairCanvas::View::blink);
  canvas->repaint();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    canvas->toggle_blink();
    canvas->repaint();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
  state.counters["limit_ms"] = 16;
  delete w;
}
BENCHMARK(BM_BlinkToggle)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
