// denoir-ofx-bench: a 3840x2160 frame through the OpenFX bundle's binary in
// the tests' small host, per depth, against the floor of a render that reads
// one frame and writes another: the frame's copy (load and store). On one
// thread (the host without the multithread suite, so the plug-in renders
// alone) beside the one-thread copy, and through the multithread suite on
// every core beside the copy in bands on every core; all in one run, each
// timed pass preceded by the two frames put out of the caches. Medians.
// Under --isa=NAME the plug-in's pass over the rows runs in this program
// through the fastest kernel set within NAME, alone and in as many bands on
// as many threads, since the plug-in chooses its own.
//   denoir-ofx-bench [--isa=NAME] [RUNS [BINARY]]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bench/frames.h"
#include "bench/isa_cap.h"
#include "bench/median.h"
#include "ofx/pixels.h"
#include "tests/ofx/ofx_host.h"
#include "tests/ofx/ofx_images.h"

namespace denoir::ofx_test {
namespace {

constexpr int kWidth = 3840, kHeight = 2160;

// The copy of n bytes in as many bands as threads, each on a thread of its own
// (the calling one for one band).
void Copy(const uint8_t* from, uint8_t* to, size_t n, unsigned threads) {
  if (threads == 1) {
    memcpy(to, from, n);
    return;
  }
  std::vector<std::thread> t;
  for (unsigned i = 0; i < threads; ++i) {
    const size_t begin = n * i / threads / 64 * 64,
                 end = i + 1 == threads ? n : n * (i + 1) / threads / 64 * 64;
    t.emplace_back([=] { memcpy(to + begin, from + begin, end - begin); });
  }
  for (std::thread& x : t) x.join();
}

// The plug-in's pass over the window's rows through the kernel set k, alone or
// in as many bands on as many threads, as the plug-in splits a render.
template <typename T>
void Pass(const RowKernels& k, TestImage<T>& source, TestImage<T>& output, SourceAlpha state,
          const uint8_t* table, unsigned threads) {
  auto image = [](TestImage<T>& im) {
    return ofx::Image{static_cast<char*>(im.layout.data),
                      im.layout.row_bytes,
                      im.layout.x1,
                      im.layout.y1,
                      im.layout.x2,
                      im.layout.y2,
                      im.components};
  };
  const ofx::Frame f{sizeof(T) == 1   ? ofx::Depth::kByte
                     : sizeof(T) == 2 ? ofx::Depth::kShort
                                      : ofx::Depth::kFloat,
                     state == SourceAlpha::kOpaque          ? ofx::Alpha::kOpaque
                     : state == SourceAlpha::kPremultiplied ? ofx::Alpha::kPremultiplied
                                                            : ofx::Alpha::kStraight,
                     0,
                     image(source),
                     image(output),
                     0,
                     0,
                     kWidth,
                     kHeight,
                     table};
  if (threads == 1) return ofx::RenderRowsWith(k, f, 0, kHeight);
  std::vector<std::thread> t;
  for (unsigned i = 0; i < threads; ++i) {
    const int begin = static_cast<int>(kHeight * i / threads),
              end = static_cast<int>(kHeight * (i + 1) / threads);
    t.emplace_back([&, begin, end] { ofx::RenderRowsWith(k, f, begin, end); });
  }
  for (std::thread& x : t) x.join();
}

template <typename T>
void Depth(const char* binary, int runs, const bench::Format& format, SourceAlpha state,
           unsigned cores, const bench::IsaCap& cap, const uint8_t* table) {
  // The benchmarks' glow over black, its A, R, G, B channels as R, G, B, A.
  TestImage<T> source(0, 0, kWidth, kHeight, 4, Rows::kTight, StateName(state));
  TestImage<T> output(0, 0, kWidth, kHeight, 4, Rows::kTight, kOfxImagePreMultiplied);
  const auto& argb = bench::SourceFrame(format, bench::Size{kWidth, kHeight});
  const T* a = reinterpret_cast<const T*>(argb.data());
  T* s = source.At(0, 0);
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
    for (int c = 0; c < 4; ++c) s[4 * i + c] = a[4 * i + (c + 1) % 4];
  }
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4 * sizeof(T);
  auto evict = [&] {
    bench::Evict(source.At(0, 0), bytes);
    bench::Evict(output.At(0, 0), bytes);
  };
  const uint8_t* from = reinterpret_cast<const uint8_t*>(source.At(0, 0));
  uint8_t* to = reinterpret_cast<uint8_t*>(output.At(0, 0));

  double render[2], floor[2];
  for (int all = 0; all < 2; ++all) {
    HostOptions options;
    options.cpus = cores;
    if (all == 0) options.missing_suites.insert(kOfxMultiThreadSuite);
    Host host(binary, options);
    if (!host.loaded() || host.Start() != kOfxStatOK) {
      fprintf(stderr, "denoir-ofx-bench: %s does not load in the host\n", binary);
      exit(1);
    }
    host.instance().clip("Source").image = source.layout;
    host.instance().clip("Output").image = output.layout;
    const unsigned threads = all ? cores : 1;
    // Interleaved, so that both see the machine alike.
    std::vector<double> r, f;
    for (int i = 0; i < runs; ++i) {
      evict();
      r.push_back(bench::TimedMs([&] {
        if (cap.capped) return Pass(cap.Fastest(), source, output, state, table, threads);
        if (host.Render(OfxRectI{0, 0, kWidth, kHeight}) != kOfxStatOK) exit(1);
      }));
      evict();
      f.push_back(bench::TimedMs([&] { Copy(from, to, bytes, threads); }));
    }
    render[all] = bench::Median(r);
    floor[all] = bench::Median(f);
    host.Stop();
  }
  printf("%-6s %-15s %9.3f %9.3f %6.2f %9.3f %9.3f %6.2f\n", format.name,
         state == SourceAlpha::kStraight ? "straight"
         : state == SourceAlpha::kOpaque ? "opaque"
                                         : "premultiplied",
         render[0], floor[0], render[0] / floor[0], render[1], floor[1], render[1] / floor[1]);
}

}  // namespace
}  // namespace denoir::ofx_test

int main(int argc, char** argv) {
  using namespace denoir;
  using namespace denoir::ofx_test;
  bench::IsaCap cap;
  std::vector<const char*> args;
  if (!bench::TakeIsaArguments("denoir-ofx-bench", argc, argv, &cap, &args)) return 2;
  const int runs = args.size() > 0 ? atoi(args[0]) : 15;
  const char* binary = args.size() > 1 ? args[1] : DENOIR_OFX_BINARY;
  if (args.size() > 2 || runs < 1) {
    fprintf(stderr,
            "usage: denoir-ofx-bench [--isa=NAME] [RUNS [BINARY]]  (default 15 runs, the build's; "
            "NAME %s)\n",
            bench::kIsaNames);
    return 2;
  }
  std::vector<uint8_t> table(kDivisionTableSize);
  BuildDivisionTable(table.data());
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  printf("OpenFX render of a %dx%d frame, medians of %d runs in ms; %u cores; %s\n", kWidth,
         kHeight, runs, cores,
         cap.capped ? (std::string("the plug-in's pass in this program, kernels ") +
                       cap.Fastest().name + " (capped by --isa)")
                          .c_str()
                    : "the plug-in as loaded");
  printf("%-6s %-15s %9s %9s %6s %9s %9s %6s\n", "depth", "source", "1 thread", "copy", "ratio",
         "all", "copy", "ratio");
  for (SourceAlpha state :
       {SourceAlpha::kStraight, SourceAlpha::kOpaque, SourceAlpha::kPremultiplied}) {
    Depth<uint8_t>(binary, runs, bench::kFormats[0], state, cores, cap, table.data());
    Depth<uint16_t>(binary, runs, bench::kFormats[1], state, cores, cap, table.data());
    Depth<float>(binary, runs, bench::kFormats[2], state, cores, cap, table.data());
  }
  return 0;
}
