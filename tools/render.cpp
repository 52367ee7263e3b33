#include "tools/render.h"

#include <OpenImageIO/imageio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <thread>

#include "core/downsample.h"
#include "sim/downsample.h"
#include "tools/frames.h"
#include "tools/image_file.h"
#include "tools/module_host.h"
#include "tools/progress.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

// One output file to make from one input file.
struct FrameJob {
  std::optional<long> frame;  // the frame number in a sequence
  std::string in, out;
};

// "frame 12: " in a sequence, nothing for a single image.
std::string FramePrefix(const FrameJob& job) {
  return job.frame ? "frame " + std::to_string(*job.frame) + ": " : "";
}

// What every frame of one render shares.
struct Context {
  const RenderOptions& options;
  Session& session;
  bool classic = false;
  Downsampling down;
  PF_Fixed blend = 0;
};

// A path as it names a file, for comparing outputs with inputs.
std::string Identity(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : p.string();
}

const char* DepthText(sim::Depth depth) {
  switch (depth) {
    case sim::Depth::k8:
      return "8 bits";
    case sim::Depth::k16:
      return "16 bits";
    case sim::Depth::kFloat:
      return "32-bit float";
  }
  return "?";
}

struct Outcome {
  bool ok = false;
  std::string line;
  std::vector<std::string> notes;
};

// Renders one frame: reads, converts, renders through the module, converts
// back and writes. Reports in outcome; never throws for a bad file.
void RenderFrame(const Context& ctx, const FrameJob& job, int worker, Outcome* outcome) {
  const std::string prefix = FramePrefix(job);
  auto fail = [&](const std::string& what) {
    outcome->ok = false;
    outcome->line = "denoir: " + prefix + what;
  };

  FileImage file;
  std::string error;
  if (!ReadImageFile(job.in, &file, &error)) return fail(job.in + ": " + error);

  sim::Depth depth = DefaultDepth(file.type);
  if (ctx.options.depth) {
    depth = static_cast<sim::Depth>(*ctx.options.depth);
  } else if (ctx.classic && file.type != SampleType::kU8) {
    return fail(job.in + ": holds " + SampleTypeName(file.type) +
                " samples and the classic module renders 8 bits only (--depth 8 converts it)");
  }

  int width = file.width, height = file.height;
  if (ctx.classic) {
    width = DownsampledCount(file.width, ctx.down.x_num, ctx.down.x_den);
    height = DownsampledCount(file.height, ctx.down.y_num, ctx.down.y_den);
    if (width <= 0 || height <= 0) {
      return fail(job.in + ": downsampled, its " + std::to_string(file.width) + "x" +
                  std::to_string(file.height) + " pixels leave none to render");
    }
  }

  sim::World input(depth, width, height);
  sim::World output(depth, width, height);
  if (width == file.width && height == file.height) {
    ToWorld(file, input);
  } else {
    // The host's copy of the layer at the downsampled size.
    sim::World full(depth, file.width, file.height);
    ToWorld(file, full);
    sim::Downsample(full, input);
  }

  const std::string module = ModuleLabel(ctx.session.module());
  if (ctx.classic) {
    sim::ClassicFrame frame;
    frame.source = &input;
    frame.output = &output;
    frame.values = {{1, ctx.blend}};
    frame.downsample_x = PF_RationalScale{ctx.down.x_num, ctx.down.x_den};
    frame.downsample_y = PF_RationalScale{ctx.down.y_num, ctx.down.y_den};
    frame.width = file.width;
    frame.height = file.height;
    sim::Effect& instance = ctx.session.instance(worker);
    if (PF_Err err = instance.RenderClassic(frame)) {
      return fail(CommandFailure(module, PF_Cmd_RENDER, err, instance.shown_message()) + " for " +
                  job.in);
    }
  } else {
    const sim::SmartFrameResult r = ctx.session.instance(0).RenderSmart(input, output);
    const PF_Cmd cmd = r.pre_render ? PF_Cmd_SMART_PRE_RENDER : PF_Cmd_SMART_RENDER;
    if (PF_Err err = r.pre_render ? r.pre_render : r.render) {
      return fail(module + ": " + CommandText(cmd) + " returned error " + ErrorWordText(err) +
                  " for " + job.in);
    }
  }

  FileImage result;
  const SampleType type = ctx.options.type.value_or(file.type);
  FromWorld(output, type, &result);
  result.date_time = file.date_time;
  // A downsampled result is a picture of its own; at full size it lies where
  // the input lay.
  if (width == file.width && height == file.height) result.window = file.window;
  if (ctx.options.premultiply) Premultiply(&result);

  WriteOptions write;
  write.overwrite = ctx.options.force;
  write.associated = ctx.options.premultiply;
  std::string note;
  if (!WriteImageFile(job.out, result, write, &error, &note)) return fail(job.out + ": " + error);
  if (!note.empty()) outcome->notes.push_back("denoir: note: " + prefix + job.out + ": " + note);

  outcome->ok = true;
  outcome->line = "denoir: " + prefix + job.in + " -> " + job.out + " (" + std::to_string(width) +
                  "x" + std::to_string(height) + ", " + module + " at " + DepthText(depth) + ")";
}

// The frames of the render, in frame order. Throws UsageError.
std::vector<FrameJob> PlanFrames(const RenderOptions& o, std::string* error) {
  std::string why;
  const auto in_pattern = FramePattern::Parse(o.input, &why);
  if (!why.empty()) throw UsageError(why);
  const auto out_pattern = FramePattern::Parse(o.output, &why);
  if (!why.empty()) throw UsageError(why);

  if (!in_pattern && !out_pattern) {
    if (o.frames) throw UsageError("--frames needs a frame pattern (#### or %04d) in IN and OUT");
    return {FrameJob{std::nullopt, o.input, o.output}};
  }
  if (!in_pattern) throw UsageError("OUT holds a frame pattern but IN does not");
  if (!out_pattern) {
    throw UsageError("IN holds a frame pattern, so OUT needs one too (#### or %04d)");
  }

  std::vector<long> frames;
  if (o.frames) {
    auto list = ParseFrameList(*o.frames, &why);
    if (!list) throw UsageError(why);
    frames = std::move(*list);
  } else {
    frames = in_pattern->FindOnDisk();
    if (frames.empty()) {
      *error = o.input + ": no files on disk match the frame pattern (--frames names frames)";
      return {};
    }
  }
  std::vector<FrameJob> jobs;
  jobs.reserve(frames.size());
  for (long f : frames) jobs.push_back(FrameJob{f, in_pattern->Path(f), out_pattern->Path(f)});
  return jobs;
}

// Outputs that would write over an input, or that cannot be written.
bool CheckOutputs(const std::vector<FrameJob>& jobs, bool force, std::vector<std::string>* errors) {
  // Inputs by name and, for those on disk, by file: a link to an input under
  // another name is the input too.
  std::map<std::string, std::string> inputs;
  std::map<std::pair<dev_t, ino_t>, std::string> input_files;
  for (const FrameJob& j : jobs) {
    inputs.emplace(Identity(j.in), j.in);
    struct stat st;
    if (stat(j.in.c_str(), &st) == 0)
      input_files.emplace(std::make_pair(st.st_dev, st.st_ino), j.in);
  }
  std::map<std::string, std::string> outputs;
  for (const FrameJob& j : jobs) {
    const std::string prefix = FramePrefix(j);
    const std::string id = Identity(j.out);
    const std::string* input = nullptr;
    if (auto in = inputs.find(id); in != inputs.end()) input = &in->second;
    struct stat st;
    if (input == nullptr && stat(j.out.c_str(), &st) == 0) {
      auto in = input_files.find(std::make_pair(st.st_dev, st.st_ino));
      if (in != input_files.end()) input = &in->second;
    }
    if (input) {
      errors->push_back(prefix + j.out + ": is the input " + *input +
                        "; the tool never writes over an input");
      continue;
    }
    if (!outputs.emplace(id, j.out).second) {
      errors->push_back(prefix + j.out + ": is the output of another frame as well");
      continue;
    }
    std::string why;
    if (!CheckOutputPath(j.out, force, &why)) errors->push_back(prefix + j.out + ": " + why);
  }
  return errors->empty();
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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

int RunRender(const RenderOptions& o) {
  // The command line first: nothing is loaded or read before it is sound.
  if (o.depth && *o.depth != 8 && *o.depth != 16 && *o.depth != 32) {
    throw UsageError("--depth is 8, 16 or 32");
  }
  if (o.blend && !(*o.blend >= 0.0 && *o.blend <= 1.0)) throw UsageError("--blend is 0..1");
  if (o.jobs < 0) throw UsageError("--jobs is at least 1");
  Downsampling down;
  if (o.downsample) {
    std::string why;
    auto d = ParseDownsampling(*o.downsample, &why);
    if (!d) throw UsageError(why);
    down = *d;
  }

  std::string error;
  std::vector<FrameJob> jobs = PlanFrames(o, &error);
  if (jobs.empty()) {
    std::fprintf(stderr, "denoir: %s\n", error.c_str());
    return kExitFailed;
  }

  if (o.premultiply) {
    auto out = OIIO::ImageOutput::create(jobs.front().out);
    if (out && std::strcmp(out->format_name(), "openexr") != 0) {
      throw UsageError(std::string("--premultiply is for EXR output, whose convention is "
                                   "associated alpha; ") +
                       out->format_name() + " files keep straight colour");
    }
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

  std::vector<std::string> problems;
  if (!CheckOutputs(jobs, o.force, &problems)) {
    const size_t shown = std::min<size_t>(problems.size(), 5);
    for (size_t i = 0; i < shown; ++i) std::fprintf(stderr, "denoir: %s\n", problems[i].c_str());
    if (problems.size() > shown) {
      std::fprintf(stderr, "denoir: ... and %zu more\n", problems.size() - shown);
    }
    std::fprintf(stderr, "denoir: nothing rendered\n");
    return kExitFailed;
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int workers = static_cast<int>(
      std::min<size_t>(jobs.size(), o.jobs > 0 ? static_cast<size_t>(o.jobs) : cores));
  // Frames run in parallel here: OpenImageIO's own threads (it compresses
  // with them) get the cores the frames leave.
  OIIO::attribute("threads", static_cast<int>(std::max(1u, cores / workers)));

  sim::Host host;
  int status = kExitOk;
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
    Context ctx{o, session, classic, down,
                static_cast<PF_Fixed>(std::lround(o.blend.value_or(0.0) * PF_FIXED_ONE))};

    std::atomic<size_t> next{0};
    auto work = [&](int worker) {
      for (size_t i; !Interrupted() && (i = next.fetch_add(1)) < jobs.size();) {
        Outcome outcome;
        try {
          RenderFrame(ctx, jobs[i], worker, &outcome);
        } catch (const std::bad_alloc&) {
          outcome.ok = false;
          outcome.line = "denoir: " + FramePrefix(jobs[i]) + jobs[i].in + ": out of memory";
        } catch (const std::exception& e) {
          outcome.ok = false;
          outcome.line = "denoir: " + FramePrefix(jobs[i]) + jobs[i].in + ": " + e.what();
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
  if (Interrupted()) {
    std::fprintf(stderr, "denoir: interrupted: %zu of %zu frames written, %zu failed\n",
                 done - failed, jobs.size(), failed);
    return kExitInterrupted;
  }
  if (jobs.size() > 1 && (!o.quiet || failed)) {
    const double s = progress.seconds();
    std::fprintf(stderr, "denoir: %zu of %zu frames rendered through %s in %s (%.1f frames/s)%s\n",
                 done - failed, jobs.size(), label.c_str(), Progress::Clock(s).c_str(),
                 s > 0 ? (done - failed) / s : 0.0,
                 failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
  }
  if (failed) status = kExitFailed;
  return status;
}

}  // namespace denoir::cli
