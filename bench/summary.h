// The benchmark table on the console, and after it the summary: the floor's
// kind, the cost per pixel across sizes, the ratios per format and size and
// the smart frame against its limit, from the medians of the repetitions.
#ifndef DENOIR_BENCH_SUMMARY_H
#define DENOIR_BENCH_SUMMARY_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/floor.h"
#include "bench/frames.h"

namespace denoir {
namespace bench {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only when colour is true (the output is a terminal).
  SummaryReporter(bool colour, std::vector<Size> sizes, Isa isa, bool capped);

  void ReportRuns(const std::vector<Run>& runs) override;

  // The summary lines, in this order:
  //   floor 8 3840x2160: avx512 (avx2 1.02, sse2 1.04)
  //   per pixel 8: 1920x1080 0.350 ns, 3840x2160 0.360 ns, ... (largest/smallest 1.06)
  //   8 3840x2160: dispatched/memcpy X, dispatched/floor Y, scalar/dispatched Z
  //   smart 8 3840x2160: frame/memcpy X, frame/(memcpy+floor) Y
  void PrintSummary() const;

 private:
  struct Times {
    double sum = 0;
    int count = 0;
    double median = 0;
  };
  // The benchmark's median real time per iteration, else its mean; 0 when
  // it did not run.
  double Time(const std::string& name) const;
  // The fastest floor kind of a format and size and its time, or nullptr.
  const FloorKind* Floor(const std::string& prefix, double* time) const;

  std::vector<Size> sizes_;
  Isa isa_;
  bool capped_;
  std::map<std::string, Times> times_;
};

}  // namespace bench
}  // namespace denoir

#endif
