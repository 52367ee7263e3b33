/*
 * Plans the render from its options, tests each planned output, then reports in job order. Each
 * test writes only its own why[i], so tests can run at once without a lock. An empty slot means
 * complete; the counts, the frame list and the exit status all follow from these slots.
 */
#include "tools/commands/check.h"

#include <sys/stat.h>

#include <cstdio>

#include "tools/base/status.h"
#include "tools/formats/output_file.h"
#include "tools/render/render_plan.h"

namespace denoir::cli {

int RunCheck(const RenderOptions& o) {
  RenderPlan plan;
  std::string error;
  if (!PlanFrames(o, &plan, &error)) {
    std::fprintf(stderr, "denoir: %s\n", error.c_str());
    return kExitFailed;
  }
  const std::vector<FrameJob>& jobs = plan.jobs;
  // Why each output is not complete; empty for those that are.
  std::vector<std::string> why(jobs.size());
  OnEveryCore(jobs.size(), [&](size_t i) {
    struct stat st;
    if (stat(jobs[i].out.c_str(), &st) != 0) {
      why[i] = "not there";
    } else if (!CompleteImage(jobs[i].out, &why[i])) {
      why[i] = "not complete: " + (why[i].empty() ? "?" : why[i]);
    } else {
      // Text left by a successful CompleteImage would otherwise count this output as missing
      // below.
      why[i].clear();
    }
  });
  std::vector<long> not_complete;
  size_t missing = 0, shown = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (why[i].empty()) continue;
    ++missing;
    // Absent numbered frames get no line of their own, only a place in the summary: 200 absent and
    // 3 incomplete frames print 3 lines here, yet missing is 203.
    if (shown < 10 && (why[i] != "not there" || !jobs[i].frame)) {
      ++shown;
      std::fprintf(stderr, "denoir: %s%s: %s\n", FramePrefix(jobs[i]).c_str(), jobs[i].out.c_str(),
                   why[i].c_str());
    }
    if (jobs[i].frame) not_complete.push_back(*jobs[i].frame);
  }
  const std::vector<FrameRun> holes = FrameRunsOf(not_complete);
  if (missing == 0) {
    if (!o.quiet) {
      std::printf("denoir: %zu of %zu %s of %s %s there and complete\n", jobs.size(), jobs.size(),
                  jobs.size() == 1 ? "output" : "outputs", o.output.c_str(),
                  jobs.size() == 1 ? "is" : "are");
    }
    return kExitOk;
  }
  // Outputs without a frame number leave holes empty even when missing is not 0.
  if (!holes.empty()) {
    std::printf("denoir: %zu of %zu outputs of %s are not there or not complete: frames %s\n",
                missing, jobs.size(), o.output.c_str(), FrameRunsText(holes).c_str());
  } else {
    std::printf("denoir: %s is not there or not complete\n", o.output.c_str());
  }
  std::printf(
      "denoir: the same render with --skip-existing (or the same denoir submit) renders them\n");
  return kExitFailed;
}

}  // namespace denoir::cli
