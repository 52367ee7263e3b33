/*
 * Gathers times while the benchmarks report and turns them into ratios afterwards, so PrintSummary
 * belongs after the last report. ReportRuns files each run by benchmark name and passes it on to
 * the console table; the lookups rebuild those names from Prefix and a suffix such as "memcpy",
 * and the two must match exactly. A time of 0 means not measured, and the lines that would need it
 * are left out.
 */
#include "bench/summary.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace denoir {
namespace bench {

SummaryReporter::SummaryReporter(bool colour, std::vector<Size> sizes, Isa isa, bool capped)
    : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular),
      sizes_(std::move(sizes)),
      isa_(isa),
      capped_(capped) {}

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    // The function name leaves out the repetition settings that the full name carries, so the
    // repetitions and their median meet in one entry.
    Times& t = times_[run.run_name.function_name];
    if (run.run_type == Run::RT_Iteration) {
      t.sum += run.GetAdjustedRealTime();
      ++t.count;
    } else if (run.aggregate_name == "median") {
      // Other aggregates, such as the mean and the deviation, are left out of the sum, which would
      // otherwise count them as repetitions.
      t.median = run.GetAdjustedRealTime();
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

double SummaryReporter::Time(const std::string& name) const {
  const auto it = times_.find(name);
  if (it == times_.end()) return 0;
  if (it->second.median > 0) return it->second.median;
  return it->second.count == 0 ? 0 : it->second.sum / it->second.count;
}

const FloorKind* SummaryReporter::Floor(const std::string& prefix, double* time) const {
  const FloorKind* best = nullptr;
  for (int i = 0; i < kFloorKindCount; ++i) {
    const double t = Time(prefix + "floor-" + kFloorKinds[i].name);
    // On a tie the earlier kind stays. *time is written only when a kind is found, so callers set
    // it to 0 first and can test that instead of the result.
    if (t > 0 && (best == nullptr || t < *time)) {
      best = &kFloorKinds[i];
      *time = t;
    }
  }
  return best;
}

void SummaryReporter::PrintSummary() const {
  std::printf("\ninstruction sets up to %s%s; the floor is the fastest kind measured\n",
              IsaName(isa_), capped_ ? " (capped by --isa)" : "");
  for (const Format& f : kFormats) {
    for (const Size& s : sizes_) {
      double floor_t = 0;
      const FloorKind* kind = Floor(Prefix(f, s), &floor_t);
      if (kind == nullptr) continue;
      std::string others;
      for (int i = 0; i < kFloorKindCount; ++i) {
        const double t = Time(Prefix(f, s) + "floor-" + kFloorKinds[i].name);
        if (t <= 0 || &kFloorKinds[i] == kind) continue;
        char one[64];
        // Relative to the fastest, so at least 1: 5.1 ms against a floor of 5.0 prints 1.02.
        std::snprintf(one, sizeof one, "%s%s %.2f", others.empty() ? "" : ", ", kFloorKinds[i].name,
                      t / floor_t);
        others += one;
      }
      std::printf("floor %s: %s (%s)\n", Label(f, s).c_str(), kind->name, others.c_str());
    }
  }
  for (const Format& f : kFormats) {
    std::string line;
    double low = 0, high = 0;
    for (const Size& s : sizes_) {
      const double t = Time(Prefix(f, s) + "dispatched");
      if (t <= 0) continue;
      // For example, 3 ms over the 8,294,400 pixels of 3840x2160 gives 0.362 ns.
      const double ns = t * 1e6 / (static_cast<double>(s.width) * s.height);  // t in ms
      // 0 stands for no size seen yet; a plain minimum would stay at 0.
      low = low == 0 ? ns : std::min(low, ns);
      high = std::max(high, ns);
      char one[64];
      std::snprintf(one, sizeof one, "%s%dx%d %.3f ns", line.empty() ? "" : ", ", s.width, s.height,
                    ns);
      line += one;
    }
    if (low > 0 && sizes_.size() > 1) {
      std::printf("per pixel %s: %s (largest/smallest %.2f)\n", f.name, line.c_str(), high / low);
    }
  }
  for (const Format& f : kFormats) {
    for (const Size& s : sizes_) {
      const std::string prefix = Prefix(f, s);
      double floor_t = 0;
      Floor(prefix, &floor_t);
      const double memcpy_t = Time(prefix + "memcpy"), scalar_t = Time(prefix + "scalar"),
                   dispatched_t = Time(prefix + "dispatched");
      // A filtered run may lack one of the four; this also keeps zeros out of the divisors.
      if (memcpy_t <= 0 || floor_t <= 0 || scalar_t <= 0 || dispatched_t <= 0) continue;
      std::printf("%s: dispatched/memcpy %.2f, dispatched/floor %.2f, scalar/dispatched %.1f\n",
                  Label(f, s).c_str(), dispatched_t / memcpy_t, dispatched_t / floor_t,
                  scalar_t / dispatched_t);
    }
  }
  for (const Format& f : kFormats) {
    for (const Size& s : sizes_) {
      const std::string prefix = Prefix(f, s);
      double floor_t = 0;
      Floor(prefix, &floor_t);
      const double memcpy_t = Time(prefix + "memcpy"), frame_t = Time(prefix + "smart-frame");
      if (memcpy_t <= 0 || floor_t <= 0 || frame_t <= 0) continue;
      // With a frame of 5 ms, a copy of 2 and a floor of 2.5, this prints 2.50 and 1.11.
      std::printf("smart %s: frame/memcpy %.2f, frame/(memcpy+floor) %.2f\n", Label(f, s).c_str(),
                  frame_t / memcpy_t, frame_t / (memcpy_t + floor_t));
    }
  }
  std::fflush(stdout);
}

}  // namespace bench
}  // namespace denoir
