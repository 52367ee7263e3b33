// denoir-bench: the per-frame pass of each pixel format against what memory
// allows, one thread, side by side in one run.
//
//   denoir-bench [Google Benchmark flags]   the benchmarks, then one summary
//                                           line per format and frame size
//   denoir-bench --prove                    instead, compares every vector path
//                                           with the scalar reference over the
//                                           complete input domains
//   denoir-bench --soak [FRAMES]            instead, renders FRAMES (default
//                                           5000) frames through each loaded
//                                           module and checks the ledger and
//                                           that memory stays flat
//
// Per format and size: memcpy of the frame; the floor, an in-place vector load
// and store of every byte with the kernels' prefetch; RemoveBlackInPlace
// through the scalar reference, through each vector path this processor runs,
// and as dispatched; and a whole frame through the loaded DeNoir_64 module in
// the simulated host (the host's copy of the input onto the output, then the
// pass). Each iteration starts from the same source frame, copied in untimed,
// as the host's copy leaves the output before the pass. With
// --benchmark_repetitions the summary uses the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/soak.h"
#include "core/denoir_core.h"
#include "core/float_mode.h"
#include "core/kernel_proof.h"
#include "core/row_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "core/cpu_features.h"
#include "core/prefetch.h"
#define DENOIR_BENCH_X86_64 1
#endif

#ifdef DENOIR_BENCH_MODULE
#include <memory>

#include "sim/effect.h"
#endif

namespace denoir {
namespace {

struct Format {
  const char* name;  // as the summary names it
  PixelFormatCode code;
  int pixel_size;
};
const Format kFormats[] = {
    {"8", PixelFormat8, 4}, {"16", PixelFormat16, 8}, {"float", PixelFormatFloat, 16}};

struct Size {
  int width, height;
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};

std::string Label(const Format& f, const Size& s) {
  return std::string(f.name) + " " + std::to_string(s.width) + "x" + std::to_string(s.height);
}

const uint8_t* Table() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(kDivisionTableSize);
    BuildDivisionTable(t.data());
    return t;
  }();
  return table.data();
}

// A light effect over black, as the modules see it: a soft glow with noise
// on a dark ground, a quarter of the pixels pure black, alpha mostly opaque.
std::vector<unsigned char> SourceFrame(const Format& f, const Size& s) {
  std::vector<unsigned char> bytes(static_cast<size_t>(s.width) * s.height * f.pixel_size);
  uint64_t seed = 0x5EED;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const float dx = (x - s.width * 0.5f) / s.width, dy = (y - s.height * 0.5f) / s.height;
      const float glow = 1.0f / (1.0f + 40.0f * (dx * dx + dy * dy));
      float c[4];
      const bool black = next() % 4 == 0;
      c[0] = next() % 8 == 0 ? (next() % 1000) / 1000.0f : 1.0f;
      for (int i = 1; i < 4; ++i) {
        c[i] = black ? 0.0f : glow * (0.3f + 0.7f * static_cast<float>(next() % 1000) / 1000.0f);
      }
      unsigned char* p = bytes.data() + (static_cast<size_t>(y) * s.width + x) * f.pixel_size;
      for (int i = 0; i < 4; ++i) {
        if (f.code == PixelFormat8) {
          p[i] = static_cast<unsigned char>(c[i] * 255.0f);
        } else if (f.code == PixelFormat16) {
          const auto v = static_cast<uint16_t>(c[i] * 32768.0f);
          std::memcpy(p + 2 * i, &v, 2);
        } else {
          std::memcpy(p + 4 * i, &c[i], 4);
        }
      }
    }
  }
  return bytes;
}

// A frame, the bytes every iteration starts from, and its descriptor.
struct Frame {
  std::vector<unsigned char> source, bytes;
  PF_EffectWorld world{};

  Frame(const Format& f, const Size& s) : source(SourceFrame(f, s)), bytes(source) {
    world.data = bytes.data();
    world.rowbytes = s.width * f.pixel_size;
    world.width = s.width;
    world.height = s.height;
  }
  void Restore(benchmark::State& state) {
    state.PauseTiming();
    std::memcpy(bytes.data(), source.data(), bytes.size());
    state.ResumeTiming();
  }
};

void CountPixels(benchmark::State& state, const Size& s, size_t frame_bytes) {
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(s.width) * s.height,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
}

// The floor: every byte loaded into a vector register and stored back, with an
// empty asm in between that the compiler must assume changes the value, and
// the lines ahead prefetched as the kernels do.
#ifdef DENOIR_BENCH_X86_64
inline void PrefetchLines(const unsigned char* p, size_t i, size_t n, size_t step) {
  for (size_t at = i + kPrefetchBytes; at < i + kPrefetchBytes + step && at < n; at += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(p + at), _MM_HINT_T0);
  }
}

__attribute__((target("avx2"))) void LoadStoreAvx2(unsigned char* p, size_t n) {
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    PrefetchLines(p, i, n, 128);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<__m256i*>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<__m256i*>(p + i + 32));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<__m256i*>(p + i + 64));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<__m256i*>(p + i + 96));
    __asm__ volatile("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 32), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 64), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 96), d);
  }
  for (; i < n; ++i) __asm__ volatile("" : "+m"(p[i]));
  _mm256_zeroupper();
}
#endif

void LoadStoreSse2(unsigned char* p, size_t n) {
  size_t i = 0;
#ifdef DENOIR_BENCH_X86_64
  for (; i + 64 <= n; i += 64) {
    PrefetchLines(p, i, n, 64);
    __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i*>(p + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i*>(p + i + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<__m128i*>(p + i + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<__m128i*>(p + i + 48));
    __asm__ volatile("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 48), d);
  }
#endif
  for (; i < n; ++i) __asm__ volatile("" : "+m"(p[i]));
}

void LoadStore(unsigned char* p, size_t n) {
#ifdef DENOIR_BENCH_X86_64
  if (DetectCpuFeatures().avx2) return LoadStoreAvx2(p, n);
#endif
  LoadStoreSse2(p, n);
}

void BenchMemcpy(benchmark::State& state, Format f, Size s) {
  Frame frame(f, s);
  std::vector<unsigned char> to(frame.bytes.size());
  for (auto _ : state) {
    frame.Restore(state);
    std::memcpy(to.data(), frame.bytes.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.bytes.size());
}

void BenchFloor(benchmark::State& state, Format f, Size s) {
  Frame frame(f, s);
  for (auto _ : state) {
    frame.Restore(state);
    LoadStore(frame.bytes.data(), frame.bytes.size());
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.bytes.size());
}

void BenchPath(benchmark::State& state, Format f, Size s, const RowKernels* k) {
  Frame frame(f, s);
  for (auto _ : state) {
    frame.Restore(state);
    RemoveBlackInPlaceWith(*k, &frame.world, Table(), f.code);
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.bytes.size());
}

void BenchDispatched(benchmark::State& state, Format f, Size s) {
  Frame frame(f, s);
  for (auto _ : state) {
    frame.Restore(state);
    RemoveBlackInPlace(&frame.world, Table(), f.code);
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.bytes.size());
}

// The dispatched float rows without the pass's save, set and restore of the
// float mode: the difference to "dispatched" is what the mode switch costs.
void BenchFloatRowsWithoutMode(benchmark::State& state, Size s) {
  const Format& f = kFormats[2];
  Frame frame(f, s);
  const RowKernels& k = SelectRowKernels();
  for (auto _ : state) {
    frame.Restore(state);
    for (int y = 0; y < s.height; ++y) {
      k.row_float(reinterpret_cast<PF_PixelFloat*>(frame.bytes.data() +
                                                   static_cast<size_t>(y) * frame.world.rowbytes),
                  s.width);
    }
    benchmark::ClobberMemory();
  }
  CountPixels(state, s, frame.bytes.size());
}

// The float mode switch alone: save, set and restore once.
void BenchFloatModeSwitch(benchmark::State& state) {
  for (auto _ : state) {
    IeeeFloatMode mode;
    benchmark::ClobberMemory();
  }
}

#ifdef DENOIR_BENCH_MODULE
// A whole frame through the loaded DeNoir_64 module in the simulated host:
// smart pre-render, then smart render, in which the host copies the input onto
// the output and the module converts the output in place.
sim::Depth DepthOf(const Format& f) {
  return f.code == PixelFormat8    ? sim::Depth::k8
         : f.code == PixelFormat16 ? sim::Depth::k16
                                   : sim::Depth::kFloat;
}

void BenchModule(benchmark::State& state, Format f, Size s) {
  std::string error;
  const auto module = sim::Module::LoadAsHost(sim::InstalledModulePath("DeNoir_64"), &error);
  if (!module) {
    state.SkipWithError(("DeNoir_64: " + error).c_str());
    return;
  }
  sim::Host host;
  sim::Effect effect(host, *module);
  if (effect.Start() != 0) {
    state.SkipWithError("DeNoir_64 failed to start");
    return;
  }
  const std::vector<unsigned char> source = SourceFrame(f, s);
  sim::World input(DepthOf(f), s.width, s.height), output(DepthOf(f), s.width, s.height);
  input.SetPixels(std::vector<uint8_t>(source.begin(), source.end()));
  for (auto _ : state) {
    const sim::SmartFrameResult r = effect.RenderSmart(input, output);
    if (r.pre_render != 0 || r.render != 0) {
      state.SkipWithError("DeNoir_64 failed a frame");
      break;
    }
    benchmark::ClobberMemory();
  }
  effect.Stop();
  CountPixels(state, s, source.size());
}
#endif

void RegisterAll() {
  const RowKernelSets paths = AvailableRowKernels();
  for (const Format& f : kFormats) {
    for (const Size& s : kSizes) {
      const std::string prefix = std::string(f.name) + "/" + std::to_string(s.width) + "x" +
                                 std::to_string(s.height) + "/";
      auto add = [&](const std::string& what, auto fn, auto... args) {
        benchmark::RegisterBenchmark((prefix + what).c_str(), fn, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      };
      add("memcpy", BenchMemcpy, f, s);
      add("floor", BenchFloor, f, s);
      for (int i = 0; i < paths.count; ++i)
        add(paths.sets[i]->name, BenchPath, f, s, paths.sets[i]);
      add("dispatched", BenchDispatched, f, s);
      if (f.code == PixelFormatFloat) add("dispatched-without-mode", BenchFloatRowsWithoutMode, s);
#ifdef DENOIR_BENCH_MODULE
      add("module", BenchModule, f, s);
#endif
    }
  }
  benchmark::RegisterBenchmark("float-mode/save-set-restore", BenchFloatModeSwitch);
}

// Keeps the console table and remembers each benchmark's real time per
// iteration: the median over repetitions when there are several, else the
// mean of its runs.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      Times& t = times_[run.run_name.function_name];
      if (run.run_type == Run::RT_Iteration) {
        t.sum += run.GetAdjustedRealTime();
        ++t.count;
      } else if (run.aggregate_name == "median") {
        t.median = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // "8 3840x2160: dispatched/memcpy 1.10, dispatched/floor 3.05, scalar/dispatched 10.8"
  void PrintSummary() const {
    for (const Format& f : kFormats) {
      for (const Size& s : kSizes) {
        const std::string prefix = std::string(f.name) + "/" + std::to_string(s.width) + "x" +
                                   std::to_string(s.height) + "/";
        const double memcpy_t = Time(prefix + "memcpy"), floor_t = Time(prefix + "floor"),
                     scalar_t = Time(prefix + "scalar"), dispatched_t = Time(prefix + "dispatched");
        if (memcpy_t <= 0 || floor_t <= 0 || scalar_t <= 0 || dispatched_t <= 0) continue;
        std::printf("%s: dispatched/memcpy %.2f, dispatched/floor %.2f, scalar/dispatched %.1f\n",
                    Label(f, s).c_str(), dispatched_t / memcpy_t, dispatched_t / floor_t,
                    scalar_t / dispatched_t);
      }
    }
    std::fflush(stdout);
  }

 private:
  struct Times {
    double sum = 0;
    int count = 0;
    double median = 0;
  };
  double Time(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end()) return 0;
    if (it->second.median > 0) return it->second.median;
    return it->second.count == 0 ? 0 : it->second.sum / it->second.count;
  }
  std::map<std::string, Times> times_;
};

// --prove: every vector path against the scalar reference over the complete
// domains, the slices spread over the processor's threads. Returns the exit
// status.
int Prove() {
  const RowKernelSets paths = AvailableRowKernels();
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  bool all_same = true;
  auto report = [&all_same](const RowKernels& k, const char* what, const proof::Outcome& out) {
    std::printf("%-6s %-44s %12llu pixels  %s\n", k.name, what,
                static_cast<unsigned long long>(out.pixels),
                out.Same() ? "identical" : out.first_difference.c_str());
    std::fflush(stdout);
    all_same = all_same && out.Same();
  };
  // Runs job(i) for i in [0, n) on every thread and adds up the outcomes.
  auto parallel = [threads](int n, auto job) {
    std::vector<proof::Outcome> outs(threads);
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        for (int i = next++; i < n; i = next++) outs[t] += job(i);
      });
    }
    for (std::thread& th : pool) th.join();
    proof::Outcome total;
    for (const proof::Outcome& o : outs) total += o;
    return total;
  };
  for (int p = 1; p < paths.count; ++p) {
    const RowKernels& k = *paths.sets[p];
    report(k, "8-bit, every (A, R, G, B)", parallel(256, [&](int alpha) {
             return proof::Row8Triples(k, Table(), static_cast<uint8_t>(alpha), 0, 256, 1);
           }));
    report(k, "16-bit, every alpha and channel <= m <= 65535", parallel(256, [&](int slice) {
             std::vector<uint32_t> ms;
             for (uint32_t m = slice * 256u; m < slice * 256u + 256; ++m) ms.push_back(m);
             return proof::Row16Largest(k, ms, 65535);
           }));
    report(k, "float, every combination of special values", proof::RowFloatSpecials(k));
    report(k, "float, random pixels", parallel(64, [&](int chunk) {
             return proof::RowFloatRandom(k, 1000 + chunk, 1u << 22);
           }));
  }
  std::printf(all_same ? "every path gives the scalar reference's bytes\n" : "DIFFERENCES FOUND\n");
  return all_same ? 0 : 1;
}

}  // namespace
}  // namespace denoir

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--prove") == 0) return denoir::Prove();
#ifdef DENOIR_BENCH_SOAK
    if (std::strcmp(argv[i], "--soak") == 0) {
      return denoir::Soak(i + 1 < argc ? std::atoi(argv[i + 1]) : 5000);
    }
#endif
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  denoir::RegisterAll();
  denoir::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
