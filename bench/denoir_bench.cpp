// denoir-bench: the per-frame pass of each pixel format against what memory
// allows, one thread, side by side in one run (see --help and README.md).
//
// Per format and size: memcpy of the frame; the floor in each kind this
// machine runs (floor.h); RemoveBlackInPlace through the scalar reference,
// through each vector path, and as dispatched; and the smart frame: the
// simulated host's copy of the input onto the output alone, the pass alone on
// the output the copy leaves, and the whole frame through the loaded DeNoir_64
// module. Every iteration starts with the frame's buffers out of the caches,
// put there untimed, as a frame of the host's arrives from memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/floor.h"
#include "bench/frames.h"
#include "bench/isa_cap.h"
#include "bench/summary.h"
#include "core/denoir_core.h"
#include "core/float_mode.h"
#include "core/row_kernels.h"
#include "sim/frame_memory.h"

#ifdef DENOIR_BENCH_MODULE
#include "sim/effect.h"
#endif

namespace denoir {
namespace bench {
namespace {

constexpr const char* kUsage = R"(usage: denoir-bench [options] [Google Benchmark options]

The 8-bit, 16-bit and float pass, one thread, against memcpy and the floor
(the fastest in-place load and store of the frame this machine has), and the
smart frame (the simulated host's copy, then the pass) through the loaded
DeNoir_64 module. Prints the Google Benchmark table, then the summary lines.

options:
  --isa=NAME        measure as a machine whose widest instruction set is NAME
                    (scalar, sse2, avx2, avx512 or avx512vbmi; default: the
                    widest this one runs):
                    the dispatched path is the fastest kernel set within NAME
                    and the floor uses no wider vectors; the smart frame is the
                    host's copy then that pass, in this program
  --sizes=LIST      frame sizes, comma-separated, from 1920x1080, 3840x2160,
                    7680x4320 (default: all three)
  --help            this text

Other options of Google Benchmark (--benchmark_filter=REGEX,
--benchmark_format=..., --benchmark_out=FILE) pass through. Unless given,
these are set (the summary uses the medians):
)";

// Short repetitions, many of them, in random order: what else the machine
// does moves the medians less than with a few long ones.
char kDefaults[][48] = {"--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true",
                        "--benchmark_min_time=0.1", "--benchmark_report_aggregates_only=true"};

struct Options {
  IsaCap cap;
  std::vector<Size> sizes;
};
Options options;

// The kernel sets within the cap, scalar first and the fastest last.
std::vector<const RowKernels*> Paths() {
  const RowKernelSets all = AvailableRowKernels(options.cap.isa);
  return std::vector<const RowKernels*>(all.sets, all.sets + all.count);
}

// The pass as the modules run it, or under a cap the same traversal through
// the fastest set within it.
void DispatchedPass(const PF_EffectWorld* world, PixelFormatCode code) {
  if (!options.cap.capped) return RemoveBlackInPlace(world, Table(), code);
  static const RowKernels& fastest = options.cap.Fastest();
  RemoveBlackInPlaceWith(fastest, world, Table(), code);
}

// A frame's memory as the simulated host allocates its worlds (huge pages
// where the system gives them).
struct Buffer {
  sim::FrameMemory bytes;
  size_t size;
  explicit Buffer(size_t n) : bytes(n), size(n) { std::memset(bytes.data(), 0, size); }
  unsigned char* data() { return bytes.data(); }
};

// Each format and size has its buffers made once and kept for the program's
// life (at the three sizes, about 5 GB besides 1.2 GB of source frames): every
// benchmark of a format and size then runs on the same memory, so that no
// ratio between two of them rests on where the system placed two different
// allocations. Which: 0 the frame, 1 memcpy's destination.
template <typename Held, typename Make>
Held& Kept(const Format& f, const Size& s, int which, Make make) {
  static std::map<std::tuple<int, int, int, int>, std::unique_ptr<Held>> kept;
  auto& held = kept[{f.code, s.width, s.height, which}];
  if (!held) held = make();
  return *held;
}

Buffer& KeptBuffer(const Format& f, const Size& s, int which) {
  return Kept<Buffer>(f, s, which,
                      [&] { return std::make_unique<Buffer>(SourceFrame(f, s).size()); });
}

// A frame restored from the source before each iteration, untimed.
struct Frame {
  const std::vector<unsigned char>& source;
  Buffer& work;
  PF_EffectWorld world{};

  Frame(const Format& f, const Size& s) : source(SourceFrame(f, s)), work(KeptBuffer(f, s, 0)) {
    world.data = work.data();
    world.rowbytes = s.width * f.pixel_size();
    world.width = s.width;
    world.height = s.height;
  }
  void Restore(benchmark::State& state) {
    state.PauseTiming();
    std::memcpy(work.data(), source.data(), work.size);
    Evict(work.data(), work.size);
    state.ResumeTiming();
  }
};

void CountPixels(benchmark::State& state, const Size& s, size_t frame_bytes) {
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(s.width) * s.height,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
}

void BenchMemcpy(benchmark::State& state, Format f, Size s) {
  Frame frame(f, s);
  Buffer& to = KeptBuffer(f, s, 1);
  for (auto _ : state) {
    frame.Restore(state);
    state.PauseTiming();
    Evict(to.data(), to.size);
    state.ResumeTiming();
    std::memcpy(to.data(), frame.work.data(), to.size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.work.size);
}

void BenchFloor(benchmark::State& state, Format f, Size s, const FloorKind* kind) {
  Frame frame(f, s);
  for (auto _ : state) {
    frame.Restore(state);
    kind->run(frame.work.data(), frame.work.size);
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.work.size);
}

void BenchPath(benchmark::State& state, Format f, Size s, const RowKernels* k) {
  Frame frame(f, s);
  for (auto _ : state) {
    frame.Restore(state);
    RemoveBlackInPlaceWith(*k, &frame.world, Table(), f.code);
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.work.size);
}

void BenchDispatched(benchmark::State& state, Format f, Size s) {
  Frame frame(f, s);
  for (auto _ : state) {
    frame.Restore(state);
    DispatchedPass(&frame.world, f.code);
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.work.size);
}

// The float mode switch alone: save, set and restore once.
void BenchFloatModeSwitch(benchmark::State& state) {
  for (auto _ : state) {
    IeeeFloatMode mode;
    benchmark::ClobberMemory();
  }
}

#ifdef DENOIR_BENCH_MODULE
// The loaded DeNoir_64, started once for the program: nullptr and a message
// when it does not load or start.
sim::Effect* SmartModule(std::string* error) {
  static std::string failure;
  static sim::Host host;
  static std::unique_ptr<sim::Module> module;
  static std::unique_ptr<sim::Effect> effect;
  if (!effect && failure.empty()) {
    module = sim::Module::LoadAsHost(sim::InstalledModulePath("DeNoir_64"), &failure);
    if (module) {
      effect = std::make_unique<sim::Effect>(host, *module);
      if (effect->Start() != 0) {
        failure = "failed to start";
        effect.reset();
      }
    }
    if (failure.empty() && !effect) failure = "not loaded";
  }
  *error = "DeNoir_64: " + failure;
  return effect.get();
}

// The input and output worlds of a smart frame, held in the simulated host.
struct SmartFrame {
  sim::World input, output;
  SmartFrame(const Format& f, const Size& s)
      : input(f.depth, s.width, s.height), output(f.depth, s.width, s.height) {
    const std::vector<unsigned char>& source = SourceFrame(f, s);
    input.SetPixels(std::vector<uint8_t>(source.begin(), source.end()));
  }
  static void EvictWorld(sim::World& w) {
    Evict(w.Row(0), static_cast<size_t>(w.stride()) * w.height());
  }
  // Untimed: both worlds out of the caches, as at the start of a frame.
  void Arrive(benchmark::State& state) {
    state.PauseTiming();
    EvictWorld(input);
    EvictWorld(output);
    state.ResumeTiming();
  }
  // What the simulated host's copy does with two whole gapless worlds: one
  // move of the block.
  void HostCopy() {
    const size_t bytes = static_cast<size_t>(input.stride()) * input.height();
    std::memmove(output.Row(0), input.Row(0), bytes);
  }
};

// The host's worlds of a format and size, kept as the buffers are.
SmartFrame& KeptSmartFrame(const Format& f, const Size& s) {
  return Kept<SmartFrame>(f, s, 2, [&] { return std::make_unique<SmartFrame>(f, s); });
}

void BenchSmartCopy(benchmark::State& state, Format f, Size s) {
  SmartFrame& frame = KeptSmartFrame(f, s);
  for (auto _ : state) {
    frame.Arrive(state);
    frame.HostCopy();
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, static_cast<size_t>(s.width) * s.height * f.pixel_size());
}

// The pass on the output as the host's copy leaves it.
void BenchSmartPass(benchmark::State& state, Format f, Size s) {
  SmartFrame& frame = KeptSmartFrame(f, s);
  for (auto _ : state) {
    frame.Arrive(state);
    state.PauseTiming();
    frame.HostCopy();
    state.ResumeTiming();
    DispatchedPass(frame.output.get(), f.code);
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, static_cast<size_t>(s.width) * s.height * f.pixel_size());
}

using Clock = std::chrono::steady_clock;
double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The whole frame: through the module, or under a cap the host's copy then
// the capped pass, each also timed on its own within the frame.
void BenchSmartFrame(benchmark::State& state, Format f, Size s) {
  std::string error;
  sim::Effect* effect = options.cap.capped ? nullptr : SmartModule(&error);
  if (!options.cap.capped && effect == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  SmartFrame& frame = KeptSmartFrame(f, s);
  double copy_ms = 0, pass_ms = 0;
  for (auto _ : state) {
    frame.Arrive(state);
    if (effect == nullptr) {
      const auto start = Clock::now();
      frame.HostCopy();
      const auto copied = Clock::now();
      DispatchedPass(frame.output.get(), f.code);
      copy_ms += Milliseconds(copied - start);
      pass_ms += Milliseconds(Clock::now() - copied);
    } else {
      const sim::SmartFrameResult r = effect->RenderSmart(frame.input, frame.output);
      if (r.pre_render != 0 || r.render != 0) {
        state.SkipWithError("DeNoir_64 failed a frame");
        break;
      }
      state.PauseTiming();
      effect->host().ClearCalls();
      state.ResumeTiming();
    }
    benchmark::ClobberMemory();
  }
  if (effect == nullptr) {
    // The frame's two parts as they ran within it, per frame.
    state.counters["copy-ms"] = benchmark::Counter(copy_ms, benchmark::Counter::kAvgIterations);
    state.counters["pass-ms"] = benchmark::Counter(pass_ms, benchmark::Counter::kAvgIterations);
  }
  CountPixels(state, s, static_cast<size_t>(s.width) * s.height * f.pixel_size());
}
#endif

void RegisterAll() {
  const std::vector<const RowKernels*> paths = Paths();
  for (const Format& f : kFormats) {
    for (const Size& s : options.sizes) {
      auto add = [&](const std::string& what, auto fn, auto... args) {
        benchmark::RegisterBenchmark((Prefix(f, s) + what).c_str(), fn, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      };
      add("memcpy", BenchMemcpy, f, s);
      for (int i = 0; i < kFloorKindCount; ++i) {
        const FloorKind* kind = &kFloorKinds[i];
        // SSE2 is the floor of every x86-64 machine, a scalar cap's too.
        if (kind->isa <= std::max(options.cap.isa, Isa::kSse2))
          add(std::string("floor-") + kind->name, BenchFloor, f, s, kind);
      }
      for (const RowKernels* k : paths) add(k->name, BenchPath, f, s, k);
      add("dispatched", BenchDispatched, f, s);
#ifdef DENOIR_BENCH_MODULE
      add("smart-copy", BenchSmartCopy, f, s);
      add("smart-pass", BenchSmartPass, f, s);
      add("smart-frame", BenchSmartFrame, f, s);
#endif
    }
  }
  benchmark::RegisterBenchmark("float-mode/save-set-restore", BenchFloatModeSwitch);
}

bool ParseSizes(std::string list) {
  options.sizes.clear();
  list += ",";
  for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
    const std::string one = list.substr(at, comma - at);
    bool known = false;
    for (const Size& s : kSizes) {
      if (one == std::to_string(s.width) + "x" + std::to_string(s.height)) {
        options.sizes.push_back(s);
        known = true;
      }
    }
    if (!known) return false;
  }
  return !options.sizes.empty();
}

// Takes this program's options out of argv and puts the default Google
// Benchmark options before the rest, so that those given override them.
// Returns -1 to go on, else the exit status.
int ParseOptions(std::vector<char*>& args, int argc, char** argv) {
  options.sizes.assign(std::begin(kSizes), std::end(kSizes));
  args.push_back(argv[0]);
  for (char* d : kDefaults) args.push_back(d);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      for (const char* d : kDefaults) std::printf("  %s\n", d);
      return 0;
    } else if (bool bad = false; TakeIsaOption("denoir-bench", argv[i], &options.cap, &bad)) {
      if (bad) return 2;
    } else if (a.rfind("--sizes=", 0) == 0) {
      if (!ParseSizes(a.substr(8))) {
        std::fprintf(stderr, "denoir-bench: --sizes: %s\n", a.substr(8).c_str());
        return 2;
      }
    } else if (a.rfind("--benchmark_", 0) == 0) {
      args.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "denoir-bench: unknown option %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  return -1;
}

}  // namespace
}  // namespace bench
}  // namespace denoir

int main(int argc, char** argv) {
  using namespace denoir::bench;
  std::vector<char*> args;
  const int status = ParseOptions(args, argc, argv);
  if (status >= 0) return status;
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  RegisterAll();
  SummaryReporter reporter(isatty(STDOUT_FILENO) != 0, options.sizes, options.cap.isa,
                           options.cap.capped);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
