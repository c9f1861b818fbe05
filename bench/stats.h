#pragma once
#include <algorithm>
#include <cmath>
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

}  // namespace bench
