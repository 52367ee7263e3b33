// The plan of a render: which frames, from which files to which, what is
// missing from a sequence on disk, which outputs are there already and are
// kept, and the checks that hold before anything renders.
#ifndef DENOIR_TOOLS_RENDER_PLAN_H
#define DENOIR_TOOLS_RENDER_PLAN_H

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "tools/base/process_limits.h"
#include "tools/render/frame_job.h"
#include "tools/render/render_options.h"

namespace denoir::cli {

// Frames first, first + step, ... last.
struct FrameRun {
  long first = 0, last = 0, step = 1;
};

// "4", "7-9", "3-11x2", comma-separated: the frames as --frames takes them
// (a whole list pasted into --frames renders them); after max_runs of them
// ",... (N runs in all)".
std::string FrameRunsText(const std::vector<FrameRun>& runs, size_t max_runs = 20);
// Frames in ascending order as runs of consecutive numbers.
std::vector<FrameRun> FrameRunsOf(const std::vector<long>& frames);

struct RenderPlan {
  std::vector<FrameJob> jobs;  // to render, in frame order
  // Frames inside the range found on disk (at its step) without a file,
  // when no --frames list was given.
  std::vector<FrameRun> missing;
  FrameRun found;  // the first and last frame on disk
  size_t missing_count = 0;
  size_t kept = 0;  // outputs there already and complete (--skip-existing)
  // Frames of --frames with neither an input nor an output on disk, when
  // set aside: failures held as runs rather than as jobs, and the first few
  // of them for their lines.
  // A movie IN's frames that it does not hold are set aside likewise.
  std::vector<FrameRun> absent;
  size_t absent_count = 0;
  std::vector<FrameJob> absent_first;
  long movie_frames = 0;  // how many frames a movie IN holds
  // Notes for the outputs found incomplete and rendered again.
  std::vector<std::string> notes;
};

// The frames of the render, in frame order: the single image, the frames of
// --frames, or those on disk that match IN (with the ones missing between
// them). With set_aside_absent, frames of --frames whose input is not on
// disk, or that a movie IN does not hold (and whose output is not on disk
// either), go to plan->absent, not to its jobs.
// Throws UsageError; returns false with *error when no frame is found.
bool PlanFrames(const RenderOptions& options, RenderPlan* plan, std::string* error,
                bool set_aside_absent = false);

// Checks the outputs before anything renders: none writes over an input or
// over another frame's output, each can be written (its folder too), and an
// existing one is refused, replaced (--force) or, with --skip-existing, kept
// when complete and taken from the plan. *errors get one line each.
bool CheckOutputs(const RenderOptions& options, RenderPlan* plan, std::vector<std::string>* errors);

// Calls check(i) for i below n on the CPUs the process may use.
template <typename Check>
void OnEveryCore(size_t n, Check check) {
  const size_t workers = std::min<size_t>(n, CpuBudget());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) check(i);
  };
  OnThreads(static_cast<int>(workers), [&](int) { work(); });
}

}  // namespace denoir::cli

#endif
