// Timing for the benchmark programs that measure by hand: milliseconds of one
// call, and the median of many. Headers only, over the standard library, so
// that the frei0r filter's benchmark shares it too.
#ifndef DENOIR_BENCH_MEDIAN_H
#define DENOIR_BENCH_MEDIAN_H

#include <algorithm>
#include <chrono>
#include <vector>

namespace denoir::bench {

// The middle of the values (the upper one of an even count); reorders them.
inline double Median(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Milliseconds that one call of once takes.
template <typename Once>
double TimedMs(Once&& once) {
  const auto t0 = std::chrono::steady_clock::now();
  once();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The median of runs timed calls of once.
template <typename Once>
double MedianMs(int runs, Once&& once) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) ms.push_back(TimedMs(once));
  return Median(ms);
}

}  // namespace denoir::bench

#endif
