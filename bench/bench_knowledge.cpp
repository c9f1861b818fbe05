// The knowledge browser's reflow on a width change.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_knowledge
// Each benchmark reports the median time per resize in milliseconds
// ("median_ms") and its ratio to the limit of one frame at 120 Hz.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_store.h"
#include "gui/kit/scroll_page.h"
#include "gui/knowledge/knowledge_panel.h"
#include "gui/shell/app_state.h"
#include "signs.h"
#include "stats.h"

namespace {

constexpr double LIMIT_MS = 1000.0 / 120;

struct Page {
  Page() {
    window = std::make_unique<QWidget>();
    window->resize(1366, 700);
    panel = new DermoscopyKnowledgePanel(window.get(), app);
    window->show();
    QApplication::processEvents();
  }
  QWidget* column(const char* name) const { return panel->findChild<ui::ScrollPage*>(name)->inner(); }

  AppState app{qobject_cast<QApplication*>(QCoreApplication::instance())};
  std::unique_ptr<QWidget> window;
  DermoscopyKnowledgePanel* panel = nullptr;
};

// A width dragged to and fro by 2 pixels per step over 200 pixels, so that
// no two neighbouring steps see the same width.
int sweep(int from, int step) {
  const int phase = step % 200;
  return from + 2 * (phase < 100 ? phase : 200 - phase);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void report(benchmark::State& state, const std::vector<double>& ms, const Page& page) {
  const double m = median(ms);
  state.counters["median_ms"] = m;
  state.counters["limit_ms"] = LIMIT_MS;
  state.counters["ratio"] = m / LIMIT_MS;
  state.counters["labels"] =
      static_cast<double>(page.panel->wrapped_profile_labels().size() + page.panel->wrapped_sign_labels().size());
}

// The reflow alone: both column frames change width, and every collected
// label gets its new wrap width.
void reflow_only(benchmark::State& state) {
  Page page;
  QWidget* left = page.column("profile_column");
  QWidget* right = page.column("sign_column");
  std::vector<double> ms;
  int step = 0;
  for (auto _ : state) {
    const int w = sweep(560, step++);
    QElapsedTimer t;
    t.start();
    left->resize(w, left->height());
    right->resize(w, right->height());
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  report(state, ms, page);
}

// What the user waits for: the window changes width and the page is laid out
// again, reflow and word wrapping of every label included, and painted.
// "layout_ms" is the part until the layout is done, before painting. In the
// same run, interleaved: the page repainted unchanged ("bare_repaint_ms") and
// an empty window of the same size resized the same way and painted
// ("bare_window_ms"), the floor of any resize.
void resize_and_layout(benchmark::State& state) {
  Page page;
  QWidget empty;
  empty.resize(1200, 700);
  empty.show();
  QApplication::processEvents();
  std::vector<double> ms, lays, repaint, bare_window;
  int step = 0;
  QElapsedTimer t;
  for (auto _ : state) {
    const int w = sweep(1200, step++);
    t.start();
    page.window->resize(w, 700);
    for (int k = 0; k < 5; ++k) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const double lay = t.nsecsElapsed() / 1e6;
    QApplication::processEvents();
    ms.push_back(t.nsecsElapsed() / 1e6);
    lays.push_back(lay);
    state.PauseTiming();
    t.start();
    page.window->update();
    QApplication::processEvents();
    repaint.push_back(t.nsecsElapsed() / 1e6);
    t.start();
    empty.resize(w, 700);
    QApplication::processEvents();
    bare_window.push_back(t.nsecsElapsed() / 1e6);
    state.ResumeTiming();
  }
  report(state, ms, page);
  const double p95 = bench::percentile(ms, 0.95);
  state.counters["p95_ms"] = p95;
  state.counters["p95_ratio"] = p95 / LIMIT_MS;
  state.counters["layout_ms"] = median(lays);
  state.counters["bare_repaint_ms"] = median(repaint);
  state.counters["bare_window_ms"] = median(bare_window);
  std::printf(
      "resize, %lld extra signs: median %.1f ms, p95 %.1f ms (limit %.1f ms at p95); bare repaint median "
      "%.1f ms, p95 %.1f ms; bare window resize median %.1f ms, p95 %.1f ms\n",
      static_cast<long long>(state.range(0)), median(ms), p95, LIMIT_MS, median(repaint),
      bench::percentile(repaint, 0.95), median(bare_window), bench::percentile(bare_window, 0.95));
}

// The argument is the number of signs added to the built-in tables.
template <void (*Run)(benchmark::State&)>
void with_signs(benchmark::State& state) {
  dict_store::reset_to_builtin();
  bench::add_extra_signs(static_cast<int>(state.range(0)));
  Run(state);
  dict_store::reset_to_builtin();
}
BENCHMARK(with_signs<reflow_only>)
    ->Name("BM_Reflow")
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(101);
BENCHMARK(with_signs<resize_and_layout>)
    ->Name("BM_ResizeLayoutPaint")
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(41);

}  // namespace
