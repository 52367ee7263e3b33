#include "tools/render/render.h"

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "core/mix.h"
#include "tools/base/interrupt.h"
#include "tools/base/process_limits.h"
#include "tools/formats/frame_file.h"
#include "tools/formats/movie_file.h"
#include "tools/modules/module_host.h"
#include "tools/render/progress.h"
#include "tools/render/render_frame.h"
#include "tools/render/render_plan.h"

namespace denoir::cli {
namespace {

// No frame yet.
constexpr size_t kNoFrame = static_cast<size_t>(-1);

// What a frame's failure to be written is called by the frames that meet it
// after it.
std::string StopReason(const FrameJob& first) {
  return first.frame ? "frame " + std::to_string(*first.frame) : first.out;
}

// Bytes this process may still take for frames: the memory available, and
// within the limits of its address space and data (ulimit -v, ulimit -d)
// what it does not map yet (its libraries, the image library's threads) less
// what it will map beside the frames: the stacks of threads still to be made
// and the arenas of its allocator. 0 when nothing is known.
size_t MemoryAllowed(size_t threads_to_come) {
  const size_t available = MemoryAvailable();
  size_t left = AddressSpaceLeft();
  if (left) {
    const size_t beside = threads_to_come * ThreadStack() + ArenasToCome();
    left = left > beside ? left - beside : 1;
  }
  if (available == 0 || left == 0) return std::max(available, left);
  return std::min(available, left);
}

// The most memory one frame of the plan needs, from every input's header
// (read on every core); 0 when none is known.
size_t LargestNeed(const std::vector<FrameJob>& jobs, const std::optional<int>& depth) {
  std::atomic<size_t> largest{0};
  OnEveryCore(jobs.size(), [&](size_t i) {
    const size_t need = FrameNeed(jobs[i], depth);
    for (size_t seen = largest.load(); need > seen && !largest.compare_exchange_weak(seen, need);) {
    }
  });
  return largest.load();
}

}  // namespace

std::optional<Downsampling> ParseDownsampling(const std::string& text, std::string* error) {
  auto one = [&](const std::string& part, int32_t* num, uint32_t* den) {
    const size_t slash = part.find('/');
    char* end = nullptr;
    if (slash == std::string::npos || slash == 0 || slash + 1 == part.size()) return false;
    const std::string a = part.substr(0, slash), b = part.substr(slash + 1);
    for (const std::string& s : {a, b}) {
      if (s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    const long n = std::strtol(a.c_str(), &end, 10);
    const long d = std::strtol(b.c_str(), &end, 10);
    if (n < 1 || d < 1 || n > d) return false;
    *num = static_cast<int32_t>(n);
    *den = static_cast<uint32_t>(d);
    return true;
  };
  Downsampling d;
  const size_t comma = text.find(',');
  const bool ok = comma == std::string::npos ? one(text, &d.x_num, &d.x_den) &&
                                                   (d.y_num = d.x_num, d.y_den = d.x_den, true)
                                             : one(text.substr(0, comma), &d.x_num, &d.x_den) &&
                                                   one(text.substr(comma + 1), &d.y_num, &d.y_den);
  if (!ok) {
    *error = "--downsample: \"" + text +
             "\" is not X or X,Y with each a fraction num/den, 1 <= num <= den (e.g. 1/2,1/3)";
    return std::nullopt;
  }
  return d;
}

namespace {

// A render as its steps hand it on: the options, the plan, the module.
struct Render {
  Render(const RenderOptions& options, Downsampling downsampling)
      : o(options), down(downsampling) {}
  const RenderOptions& o;
  Downsampling down;
  RenderPlan plan;
  size_t planned = 0;  // frames planned, before outputs there already are kept
  std::optional<LoadedModule> loaded;
  bool classic = false;
  std::string label;  // the module's file name, for messages
  unsigned cores = 0;
  int workers = 0;
  size_t memory = 0;  // what the frames may hold at once; 0: not known
  // Frames without an input are failures held as runs (not for submit,
  // whose tasks meet them).
  bool set_aside_absent = true;
};

// What the frames report as they finish, on any worker.
struct Tally {
  std::mutex mutex;
  AlphaRange alpha;  // over the frames of a sequence
  size_t alpha_frames = 0;
  std::vector<long> failed_frames;
  // --skip-existing: outputs another process completed while this one ran.
  std::atomic<size_t> kept_meanwhile{0};
};

// The options on their own, before anything is loaded or read: the
// downsampling they ask for. Throws UsageError.
Downsampling CheckCommandLine(const RenderOptions& o) {
  if (o.depth && *o.depth != 8 && *o.depth != 16 && *o.depth != 32) {
    throw UsageError("--depth is 8, 16 or 32");
  }
  if (o.blend && !IsMixFraction(*o.blend)) throw UsageError("--blend is 0..1");
  if (o.jobs < 0) throw UsageError("--jobs is at least 1");
  Downsampling down;
  if (o.downsample) {
    std::string why;
    auto d = ParseDownsampling(*o.downsample, &why);
    if (!d) throw UsageError(why);
    down = *d;
  }
  if (o.skip_existing && o.force) {
    throw UsageError(
        "--skip-existing keeps the outputs there already, --force writes over them: "
        "give one");
  }
  return down;
}

// Plan: the frames found and the module loaded, with the options checked
// against both; false once the failure is printed. Throws UsageError.
bool PlanRender(Render* r) {
  const RenderOptions& o = r->o;
  std::string error;
  if (!PlanFrames(o, &r->plan, &error, r->set_aside_absent)) {
    std::fprintf(stderr, "denoir: %s\n", OneLine(error).c_str());
    return false;
  }
  const std::string& first_out = r->plan.jobs.front().out;
  if (o.premultiply && o.straight)
    throw UsageError("--premultiply and --straight exclude each other");
  if (o.premultiply && !AssociatedFormat(first_out)) {
    auto out = OIIO::ImageOutput::create(first_out);
    throw UsageError(std::string("--premultiply is for EXR output, whose convention is "
                                 "associated alpha; ") +
                     (out ? out->format_name() : "its") + " files keep straight colour");
  }

  r->loaded = LoadModule(o.module, &error);
  if (!r->loaded) {
    std::fprintf(stderr, "denoir: %s\n", OneLine(error).c_str());
    return false;
  }
  const sim::Module& module = *r->loaded->module;
  r->classic = module.kind() == sim::EntryKind::kClassic;
  r->label = ModuleLabel(module);
  if (r->classic && o.depth && *o.depth != 8) {
    throw UsageError("--depth " + std::to_string(*o.depth) + ": the classic module " + r->label +
                     " renders 8 bits only; --module smart renders 16 and 32");
  }
  if (!r->classic && o.blend) {
    throw UsageError("--blend sets the classic module's slider; " + r->label +
                     " has no parameters");
  }
  if (!r->classic && o.downsample) {
    throw UsageError("--downsample is for the classic module; " + r->label +
                     " renders every pixel it is given");
  }
  return true;
}

// Prepare outputs: each checked before anything renders (CheckOutputs), and
// the plan's warnings and notes printed; false once the problems are printed.
bool PrepareOutputs(Render* r) {
  const RenderOptions& o = r->o;
  RenderPlan& plan = r->plan;
  r->planned = plan.jobs.size();
  std::vector<std::string> problems;
  if (!CheckOutputs(o, &plan, &problems)) {
    const size_t shown = std::min<size_t>(problems.size(), 5);
    for (size_t i = 0; i < shown; ++i) {
      std::fprintf(stderr, "denoir: %s\n", OneLine(problems[i]).c_str());
    }
    if (problems.size() > shown) {
      std::fprintf(stderr, "denoir: ... and %zu more\n", problems.size() - shown);
    }
    std::fprintf(stderr, "denoir: nothing rendered\n");
    return false;
  }
  // Frames of --frames that are not on disk, as the outputs there already:
  // the first few, then how many more.
  for (const FrameJob& j : plan.absent_first) {
    std::string why = "no such file";
    if (j.movie) MovieSubimage(*j.frame, plan.movie_frames, &why);
    std::fprintf(stderr, "denoir: %s\n", OneLine(FramePrefix(j) + j.in + ": " + why).c_str());
  }
  if (plan.absent_count > plan.absent_first.size()) {
    std::fprintf(stderr, "denoir: ... and %zu more %s (frames %s)\n",
                 plan.absent_count - plan.absent_first.size(),
                 plan.movie_frames ? "that the movie does not hold" : "with no such file",
                 FrameRunsText(plan.absent).c_str());
  }
  if (!o.quiet) {
    if (plan.missing_count) {
      std::fprintf(
          stderr, "denoir: warning: %s: %s missing among the frames on disk (%ld to %ld): %s\n",
          o.input.c_str(),
          plan.missing_count == 1 ? "1 frame is"
                                  : (std::to_string(plan.missing_count) + " frames are").c_str(),
          plan.found.first, plan.found.last, FrameRunsText(plan.missing).c_str());
    }
    for (const std::string& note : plan.notes) std::fprintf(stderr, "%s\n", OneLine(note).c_str());
  }
  return true;
}

// Start workers: how many frames render at once, from --jobs or from the
// memory the largest frame of the plan needs, within the CPUs the process
// may use (not the machine's: a scheduler hands out fewer by affinity or a
// control group's quota), which the image library's threads share; and the
// memory the frames may hold, once those threads are there.
void ChooseWorkers(Render* r) {
  const std::vector<FrameJob>& jobs = r->plan.jobs;
  r->cores = CpuBudget();
  // OpenImageIO's threads decode, encode and convert each frame, so one frame
  // uses every CPU the process has; the pool is shared by the frames under way.
  LimitLibraryThreads(r->cores);
  size_t wanted = r->cores;
  if (r->o.jobs > 0) {
    wanted = static_cast<size_t>(r->o.jobs);
  } else if (const size_t need = LargestNeed(jobs, r->o.depth)) {
    // As many of the largest frames at once as the memory allowed holds.
    const size_t allowed = MemoryAllowed(0);
    if (allowed) wanted = std::clamp<size_t>(allowed / (need + ThreadStack()), 1, r->cores);
  }
  r->workers = static_cast<int>(std::min(jobs.size(), wanted));
  r->memory = MemoryAllowed(static_cast<size_t>(r->workers - 1));
}

// Run frames: the plan's frames on the workers, in frame order as they come
// free, each outcome into progress and tally; stops starting frames at an
// interrupt or at the first output that fails as every further one would.
void RunFrames(Render& r, const Context& ctx, Progress& progress, Tally* tally) {
  const std::vector<FrameJob>& jobs = r.plan.jobs;
  std::atomic<size_t> next{0};
  // Set by the first frame whose output failed for a reason every frame
  // would meet; no further frame starts, and the ones under way that fail
  // the same way refer to it for the reason.
  std::atomic<bool> stopped{false};
  std::atomic<size_t> first_stop{kNoFrame};
  auto work = [&](int worker) {
    Worker state;
    for (size_t i; !Interrupted() && !stopped.load() && (i = next.fetch_add(1)) < jobs.size();) {
      Outcome outcome;
      try {
        RenderFrame(ctx, jobs[i], worker, state, &outcome);
      } catch (const std::bad_alloc&) {
        // Said with the figures a frame refused from its header gets.
        outcome.ok = false;
        outcome.line =
            "denoir: " + FramePrefix(jobs[i]) + jobs[i].in + ": " +
            (state.need && ctx.memory.limit() ? MemoryFailure(state.need, ctx.memory.limit(), true)
                                              : std::string("out of memory"));
        state.Release();
      } catch (const std::exception& e) {
        outcome.ok = false;
        outcome.line = "denoir: " + FramePrefix(jobs[i]) + jobs[i].in + ": " + e.what();
      }
      if (outcome.kept) ++tally->kept_meanwhile;
      if (outcome.stop) {
        // The reason is said once, by the first such frame; the others
        // under way that fail with it are named.
        size_t none = kNoFrame;
        if (!first_stop.compare_exchange_strong(none, i)) {
          outcome.line = "denoir: " + FramePrefix(jobs[i]) + jobs[i].out +
                         ": cannot write it either (see " + StopReason(jobs[none]) + ")";
        }
        stopped.store(true);
      }
      {
        std::lock_guard<std::mutex> lock(tally->mutex);
        // Only frames written count: a frame that failed left no file.
        if (outcome.ok && outcome.alpha.count()) {
          tally->alpha += outcome.alpha;
          ++tally->alpha_frames;
        }
        if (!outcome.ok && jobs[i].frame) tally->failed_frames.push_back(*jobs[i].frame);
      }
      progress.Finish(i, outcome.ok, outcome.line, outcome.notes);
      ctx.memory.Done(&state.held, [&] { state.Release(); });
    }
    ctx.memory.Leave(&state.held);
  };
  // Fewer at once where the process cannot start as many threads.
  r.workers = OnThreads(r.workers, work);
}

// Report: the interrupt, or the sequence's summary line and its note on
// alpha outside 0..1; answers the exit status, status unless a frame failed.
int Report(const Render& r, const Progress& progress, Tally& tally, int status) {
  const RenderOptions& o = r.o;
  const RenderPlan& plan = r.plan;
  const size_t frames = plan.jobs.size();
  const size_t done = progress.done(), failed = progress.failed();
  // Frames kept because another process completed them meanwhile count as
  // kept, not as rendered.
  const size_t kept_meanwhile = tally.kept_meanwhile.load();
  const size_t written = done - failed - kept_meanwhile;
  const size_t absent = plan.absent_count;
  const size_t asked = frames - kept_meanwhile + absent;
  if (Interrupted()) {
    std::fprintf(stderr, "denoir: interrupted: %zu of %zu frames written, %zu failed\n", written,
                 asked, failed);
    return kExitInterrupted;
  }
  const bool sequence = r.planned > 1 || plan.missing_count || absent;
  if (sequence && (!o.quiet || failed || absent || done < frames)) {
    const double s = progress.seconds();
    std::string after;
    if (failed || absent) {
      after += ", " + std::to_string(failed + absent) + " failed";
      std::vector<long>& failed_frames = tally.failed_frames;
      std::sort(failed_frames.begin(), failed_frames.end());
      std::vector<FrameRun> runs = FrameRunsOf(failed_frames);
      runs.insert(runs.end(), plan.absent.begin(), plan.absent.end());
      std::sort(runs.begin(), runs.end(),
                [](const FrameRun& a, const FrameRun& b) { return a.first < b.first; });
      if (!runs.empty()) after += " (frames " + FrameRunsText(runs) + ")";
    }
    if (done < frames) {
      after += ", stopped at the first frame that could not be written: " +
               std::to_string(frames - done) + " not started";
    }
    if (const size_t kept = plan.kept + kept_meanwhile) {
      after += ", " + std::to_string(kept) + " kept (--skip-existing)";
    }
    if (plan.missing_count) {
      after += ", " + std::to_string(plan.missing_count) + " missing from the sequence";
    }
    std::fprintf(stderr,
                 "denoir: %zu of %zu frames rendered through %s in %s (%.1f frames/s, %d at once "
                 "on %u CPUs)%s\n",
                 written, asked, r.label.c_str(), Progress::Clock(s).c_str(),
                 s > 0 ? written / s : 0.0, r.workers, r.cores, after.c_str());
  }
  if (frames > 1 && tally.alpha.count() && !o.quiet) {
    std::fprintf(stderr, "denoir: note: %zu of %zu frames: %s %s\n", tally.alpha_frames, written,
                 AlphaText(tally.alpha).c_str(),
                 o.clamp_alpha ? "had alpha outside 0..1, clamped to 0..1 (NaN kept)"
                               : "have alpha outside 0..1, which breaks \"over\"; "
                                 "--clamp-alpha clamps it");
  }
  if (failed || absent || done < frames) status = kExitFailed;
  return status;
}

}  // namespace

int RunRender(const RenderOptions& o,
              const std::function<int(const RenderPlan&)>& instead_of_rendering) {
  // The command line first: nothing is loaded or read before it is sound.
  Render r{o, CheckCommandLine(o)};
  r.set_aside_absent = !instead_of_rendering;
  if (!PlanRender(&r) || !PrepareOutputs(&r)) return kExitFailed;
  if (instead_of_rendering) return instead_of_rendering(r.plan);
  if (r.plan.jobs.empty()) {
    if (!o.quiet) {
      std::fprintf(stderr, "denoir: nothing to render: %s there already (--skip-existing)\n",
                   r.planned == 1 ? "the output is"
                                  : ("all " + std::to_string(r.planned) + " outputs are").c_str());
    }
    return kExitOk;
  }
  ChooseWorkers(&r);

  sim::Host host;
  int status = kExitOk;
  Tally tally;
  Progress::Style style;
  style.quiet = o.quiet;
  style.bar = o.bar.value_or(isatty(STDERR_FILENO) == 1) && r.plan.jobs.size() > 1;
  Progress progress(r.plan.jobs.size(), style, stderr);
  {
    Session session(host, *r.loaded->module, r.classic ? r.workers : 1);
    std::string error;
    if (!session.Start(&error)) {
      progress.Close();
      std::fprintf(stderr, "denoir: %s\n", OneLine(error).c_str());
      return kExitFailed;
    }
    MemoryBudget memory(r.memory);
    const Context ctx{o, session, r.classic, r.down, MixRatio(o.blend.value_or(0.0)), memory};
    RunFrames(r, ctx, progress, &tally);
    progress.Close();
    if (!session.Stop(&error)) {
      std::fprintf(stderr, "denoir: %s\n", OneLine(error).c_str());
      status = kExitFailed;
    }
  }
  if (!HostLeftAsFound(host, r.label)) return kExitInternal;
  return Report(r, progress, tally, status);
}

}  // namespace denoir::cli
