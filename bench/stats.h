#pragma once
#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// The figures the benchmarks print of their samples.
namespace bench {

// The value `share` of the samples lie at or below (nearest rank): 0.5 the
// median (the lower middle of an even count), 0.95 the 95th percentile.
inline double percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// Runs `step` once an iteration of the benchmark and gives the median of its
// times in milliseconds (the upper middle of an even count).
inline double timed_median(benchmark::State& state, const std::function<void()>& step) {
  std::vector<double> ms;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    step();
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

}  // namespace bench
