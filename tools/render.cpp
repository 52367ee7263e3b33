#include "tools/render.h"

#include <OpenImageIO/imageio.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "core/mix.h"
#include "tools/frame_file.h"
#include "tools/frames.h"
#include "tools/image_file.h"
#include "tools/module_host.h"
#include "tools/process_limits.h"
#include "tools/progress.h"
#include "tools/render_frame.h"
#include "tools/render_plan.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

// Bytes of memory available to new work: the kernel's estimate, within
// what the process's control group leaves.
size_t AvailableMemory() { return MemoryAvailable(); }

// No frame yet.
constexpr size_t kNoFrame = static_cast<size_t>(-1);

// What a frame's failure to be written is called by the frames that meet it
// after it.
std::string StopReason(const FrameJob& first) {
  return first.frame ? "frame " + std::to_string(*first.frame) : first.out;
}

// Frames in ascending order as runs of consecutive numbers.
std::vector<FrameRun> RunsOf(const std::vector<long>& frames) {
  std::vector<FrameRun> runs;
  for (long f : frames) {
    if (!runs.empty() && runs.back().last + 1 == f) {
      runs.back().last = f;
    } else {
      runs.push_back(FrameRun{f, f, 1});
    }
  }
  return runs;
}

// Bytes this process may still take for a frame: the memory available, and
// within the limits of its address space and data (ulimit -v, ulimit -d)
// what it does not use yet. 0 when nothing is known.
size_t MemoryAllowed() {
  size_t allowed = AvailableMemory();
  size_t size_pages = 0, resident = 0, shared = 0, text = 0, library = 0, data_pages = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  const bool known = f && std::fscanf(f, "%zu %zu %zu %zu %zu %zu", &size_pages, &resident, &shared,
                                      &text, &library, &data_pages) == 6;
  if (f) std::fclose(f);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto within = [&](int resource, size_t used) {
    struct rlimit limit;
    if (!known || getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const size_t room = limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur) - used : 1;
    allowed = allowed ? std::min(allowed, room) : room;
  };
  within(RLIMIT_AS, size_pages * page);
  within(RLIMIT_DATA, data_pages * page);
  return allowed;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // A hang-up (the terminal closed) and a broken pipe (standard error read
  // by a program that has stopped, as in denoir render ... 2>&1 | head) stop
  // the render as Ctrl-C does: the frames under way are written whole and
  // the temporary files go.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
  // Past the file-size limit a write fails with EFBIG and is reported, where
  // the signal would end the process with its temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() { return g_interrupted.load(); }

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

int RunRender(const RenderOptions& o,
              const std::function<int(const RenderPlan&)>& instead_of_rendering) {
  // The command line first: nothing is loaded or read before it is sound.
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
  std::string error;
  RenderPlan plan;
  if (!PlanFrames(o, &plan, &error)) {
    std::fprintf(stderr, "denoir: %s\n", error.c_str());
    return kExitFailed;
  }
  std::vector<FrameJob>& jobs = plan.jobs;

  if (o.premultiply && o.straight)
    throw UsageError("--premultiply and --straight exclude each other");
  if (o.premultiply && !AssociatedFormat(jobs.front().out)) {
    auto out = OIIO::ImageOutput::create(jobs.front().out);
    throw UsageError(std::string("--premultiply is for EXR output, whose convention is "
                                 "associated alpha; ") +
                     (out ? out->format_name() : "its") + " files keep straight colour");
  }

  std::optional<LoadedModule> loaded = LoadModule(o.module, &error);
  if (!loaded) {
    std::fprintf(stderr, "denoir: %s\n", error.c_str());
    return kExitFailed;
  }
  const std::unique_ptr<sim::Module>& module = loaded->module;
  const bool classic = module->kind() == sim::EntryKind::kClassic;
  const std::string label = ModuleLabel(*module);
  if (classic && o.depth && *o.depth != 8) {
    throw UsageError("--depth " + std::to_string(*o.depth) + ": the classic module " + label +
                     " renders 8 bits only; --module smart renders 16 and 32");
  }
  if (!classic && o.blend) {
    throw UsageError("--blend sets the classic module's slider; " + label + " has no parameters");
  }
  if (!classic && o.downsample) {
    throw UsageError("--downsample is for the classic module; " + label +
                     " renders every pixel it is given");
  }

  const size_t planned = jobs.size();
  std::vector<std::string> problems;
  if (!CheckOutputs(o, &plan, &problems)) {
    const size_t shown = std::min<size_t>(problems.size(), 5);
    for (size_t i = 0; i < shown; ++i) std::fprintf(stderr, "denoir: %s\n", problems[i].c_str());
    if (problems.size() > shown) {
      std::fprintf(stderr, "denoir: ... and %zu more\n", problems.size() - shown);
    }
    std::fprintf(stderr, "denoir: nothing rendered\n");
    return kExitFailed;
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
    for (const std::string& note : plan.notes) std::fprintf(stderr, "%s\n", note.c_str());
  }
  if (instead_of_rendering) return instead_of_rendering(plan);
  if (jobs.empty()) {
    if (!o.quiet) {
      std::fprintf(stderr, "denoir: nothing to render: %s there already (--skip-existing)\n",
                   planned == 1 ? "the output is"
                                : ("all " + std::to_string(planned) + " outputs are").c_str());
    }
    return kExitOk;
  }

  // The CPUs this process may use, not the machine's: a scheduler hands out
  // fewer by affinity or a control group's quota.
  const unsigned cores = CpuBudget();
  size_t wanted = cores;
  if (o.jobs > 0) {
    wanted = static_cast<size_t>(o.jobs);
  } else if (const size_t need = FrameNeed(jobs.front().in, o.depth)) {
    // As many frames at once as the memory available holds.
    wanted = std::clamp<size_t>(AvailableMemory() / need, 1, cores);
  }
  const int workers = static_cast<int>(std::min(jobs.size(), wanted));
  // OpenImageIO's threads decode, encode and convert each frame, so one frame
  // uses every CPU the process has; the pool is shared by the frames under way.
  LimitLibraryThreads(cores);

  sim::Host host;
  int status = kExitOk;
  AlphaRange alpha;  // over the frames of a sequence
  size_t alpha_frames = 0;
  // --skip-existing: outputs another process completed while this one ran.
  std::atomic<size_t> kept_meanwhile{0};
  std::vector<long> failed_frames;
  Progress::Style style;
  style.quiet = o.quiet;
  style.bar = o.bar.value_or(isatty(STDERR_FILENO) == 1) && jobs.size() > 1;
  Progress progress(jobs.size(), style, stderr);
  {
    Session session(host, *module, classic ? workers : 1);
    if (!session.Start(&error)) {
      progress.Close();
      std::fprintf(stderr, "denoir: %s\n", error.c_str());
      return kExitFailed;
    }
    Context ctx{o, session, classic, down, MixRatio(o.blend.value_or(0.0)), MemoryAllowed()};

    std::atomic<size_t> next{0};
    // Set by the first frame whose output failed for a reason every frame
    // would meet; no further frame starts, and the ones under way that fail
    // the same way refer to it for the reason.
    std::atomic<bool> stopped{false};
    std::atomic<size_t> first_stop{kNoFrame};
    std::mutex alpha_mutex, failed_mutex;
    auto work = [&](int worker) {
      Worker state;
      for (size_t i; !Interrupted() && !stopped.load() && (i = next.fetch_add(1)) < jobs.size();) {
        Outcome outcome;
        try {
          RenderFrame(ctx, jobs[i], worker, state, &outcome);
        } catch (const std::bad_alloc&) {
          outcome.ok = false;
          outcome.line = "denoir: " + FramePrefix(jobs[i]) + jobs[i].in + ": out of memory";
        } catch (const std::exception& e) {
          outcome.ok = false;
          outcome.line = "denoir: " + FramePrefix(jobs[i]) + jobs[i].in + ": " + e.what();
        }
        // Only frames written count: a frame that failed left no file.
        if (outcome.ok && outcome.alpha.count()) {
          std::lock_guard<std::mutex> lock(alpha_mutex);
          alpha += outcome.alpha;
          ++alpha_frames;
        }
        if (outcome.kept) ++kept_meanwhile;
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
        if (!outcome.ok && jobs[i].frame) {
          std::lock_guard<std::mutex> lock(failed_mutex);
          failed_frames.push_back(*jobs[i].frame);
        }
        progress.Finish(i, outcome.ok, outcome.line, outcome.notes);
      }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads) t.join();
    progress.Close();

    if (!session.Stop(&error)) {
      std::fprintf(stderr, "denoir: %s\n", error.c_str());
      status = kExitFailed;
    }
  }
  // The module must leave the host as it found it.
  host.CheckBalanced();
  const std::vector<std::string> violations = host.Violations();
  for (const std::string& v : violations) {
    std::fprintf(stderr, "denoir: internal error: %s misused the host: %s\n", label.c_str(),
                 v.c_str());
  }
  if (!violations.empty()) return kExitInternal;

  const size_t done = progress.done(), failed = progress.failed();
  // Frames kept because another process completed them meanwhile count as
  // kept, not as rendered.
  const size_t written = done - failed - kept_meanwhile.load();
  const size_t asked = jobs.size() - kept_meanwhile.load();
  if (Interrupted()) {
    std::fprintf(stderr, "denoir: interrupted: %zu of %zu frames written, %zu failed\n", written,
                 asked, failed);
    return kExitInterrupted;
  }
  const bool sequence = planned > 1 || plan.missing_count;
  if (sequence && (!o.quiet || failed || done < jobs.size())) {
    const double s = progress.seconds();
    std::string after;
    if (failed) {
      after += ", " + std::to_string(failed) + " failed";
      std::sort(failed_frames.begin(), failed_frames.end());
      if (!failed_frames.empty()) after += " (frames " + FrameRunsText(RunsOf(failed_frames)) + ")";
    }
    if (done < jobs.size()) {
      after += ", stopped at the first frame that could not be written: " +
               std::to_string(jobs.size() - done) + " not started";
    }
    if (const size_t kept = plan.kept + kept_meanwhile.load()) {
      after += ", " + std::to_string(kept) + " kept (--skip-existing)";
    }
    if (plan.missing_count) {
      after += ", " + std::to_string(plan.missing_count) + " missing from the sequence";
    }
    std::fprintf(stderr,
                 "denoir: %zu of %zu frames rendered through %s in %s (%.1f frames/s, %d at once "
                 "on %u CPUs)%s\n",
                 written, asked, label.c_str(), Progress::Clock(s).c_str(),
                 s > 0 ? written / s : 0.0, workers, cores, after.c_str());
  }
  if (jobs.size() > 1 && alpha.count() && !o.quiet) {
    std::fprintf(stderr, "denoir: note: %zu of %zu frames: %s %s\n", alpha_frames, written,
                 AlphaText(alpha).c_str(),
                 o.clamp_alpha ? "had alpha outside 0..1, clamped to 0..1 (NaN kept)"
                               : "have alpha outside 0..1, which breaks \"over\"; "
                                 "--clamp-alpha clamps it");
  }
  if (failed || done < jobs.size()) status = kExitFailed;
  return status;
}

}  // namespace denoir::cli
