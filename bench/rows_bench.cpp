// denoir-rows-bench: what each row kernel computes, apart from memory. Every
// kernel set within the cap runs each row over a 1920x32 window that stays in
// the second level cache, one thread, and the minimum of many passes is
// taken: what the core computes when nothing else runs on it. A row whose
// cost here is above the frame's copy from memory (denoir-ofx-bench,
// denoir-frei0r-bench) is bound by its operations there.
//   denoir-rows-bench [--isa=NAME] [PASSES]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bench/frames.h"
#include "bench/isa_cap.h"
#include "bench/median.h"
#include "core/float_mode.h"
#include "core/rgba.h"
#include "core/row_kernels.h"

namespace denoir::bench {
namespace {

constexpr int kWidth = 1920, kRows = 32, kPixels = kWidth * kRows;

// The smallest time of passes runs of pass over the window, ns a pixel.
template <typename Pass>
double Fastest(int passes, Pass pass) {
  double best = 1e30;
  for (int i = 0; i < passes; ++i) best = std::min(best, TimedMs(pass) * 1e6 / kPixels);
  return best;
}

// A window of pixels with every channel value: a fixed random sequence, a
// quarter of the pixels black, and premultiplied copies (colour at most
// alpha) for the premultiplied sources.
struct Window {
  std::vector<PF_Pixel> argb8 = std::vector<PF_Pixel>(kPixels);
  std::vector<RgbaPixel8> rgba8 = std::vector<RgbaPixel8>(kPixels), premultiplied8 = rgba8;
  std::vector<RgbaPixel16> rgba16 = std::vector<RgbaPixel16>(kPixels), premultiplied16 = rgba16;
  std::vector<RgbaPixelFloat> rgba_float = std::vector<RgbaPixelFloat>(kPixels),
                              premultiplied_float = rgba_float;
  Window() {
    uint32_t x = 1;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int i = 0; i < kPixels; ++i) {
      const uint32_t v = next(), w = next();
      RgbaPixel16 p{static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16),
                    static_cast<uint16_t>(w), static_cast<uint16_t>(w >> 16)};
      if (i % 4 == 0) p.red = p.green = p.blue = 0;
      auto times = [&p](uint16_t c) {
        return static_cast<uint16_t>(uint32_t{c} * p.alpha / 65535);
      };
      rgba16[i] = p;
      premultiplied16[i] = {times(p.red), times(p.green), times(p.blue), p.alpha};
      auto byte = [](uint16_t c) { return static_cast<uint8_t>(c >> 8); };
      rgba8[i] = {byte(p.red), byte(p.green), byte(p.blue), byte(p.alpha)};
      premultiplied8[i] = {byte(times(p.red)), byte(times(p.green)), byte(times(p.blue)),
                           byte(p.alpha)};
      argb8[i] = {rgba8[i].alpha, rgba8[i].red, rgba8[i].green, rgba8[i].blue};
      auto unit = [](uint16_t c) { return c / 65535.0f; };
      rgba_float[i] = {unit(p.red), unit(p.green), unit(p.blue), unit(p.alpha)};
      premultiplied_float[i] = {unit(p.red) * unit(p.alpha), unit(p.green) * unit(p.alpha),
                                unit(p.blue) * unit(p.alpha), unit(p.alpha)};
    }
  }
};

// Runs row(y) for each row of the window.
template <typename Row>
auto EachRow(Row row) {
  return [row] {
    for (int y = 0; y < kRows; ++y) row(y * kWidth);
  };
}

void Measure(const RowKernels& k, const Window& in, int passes) {
  const uint8_t* table = Table();
  std::vector<PF_Pixel> argb8(kPixels);
  std::vector<RgbaPixel8> out8(kPixels);
  std::vector<RgbaPixel16> out16(kPixels);
  std::vector<RgbaPixelFloat> out_float(kPixels);
  IeeeFloatMode mode;
  auto show = [&](const char* what, double ns) { printf("%-11s %-40s %7.3f\n", k.name, what, ns); };
  show("8-bit A, R, G, B",
       Fastest(passes, EachRow([&](int at) { k.row8(&in.argb8[at], &argb8[at], kWidth, table); })));
  show("8-bit R, G, B, A", Fastest(passes, EachRow([&](int at) {
                                     RgbaRow8With(k, &in.rgba8[at], &out8[at], kWidth, table);
                                   })));
  if (k.mixed_rgba8 != nullptr) {
    show("8-bit R, G, B, A mixed 0.25", Fastest(passes, EachRow([&](int at) {
                                                  k.mixed_rgba8(&in.rgba8[at], &out8[at], kWidth,
                                                                PF_FIXED_ONE / 4, table);
                                                })));
  }
  static const struct {
    const char* name;
    RgbaSource state;
  } kStates[] = {{"straight", RgbaSource::kStraight},
                 {"opaque", RgbaSource::kOpaque},
                 {"premultiplied", RgbaSource::kPremultiplied}};
  for (const auto& s : kStates) {
    const bool pre = s.state == RgbaSource::kPremultiplied;
    char what[64];
    snprintf(what, sizeof what, "8-bit to premultiplied, %s", s.name);
    show(what, Fastest(passes, EachRow([&](int at) {
                         k.premultiplied8(&(pre ? in.premultiplied8 : in.rgba8)[at], &out8[at],
                                          kWidth, s.state, table);
                       })));
    snprintf(what, sizeof what, "16-bit to premultiplied, %s", s.name);
    show(what, Fastest(passes, EachRow([&](int at) {
                         k.premultiplied16(&(pre ? in.premultiplied16 : in.rgba16)[at], &out16[at],
                                           kWidth, s.state);
                       })));
    snprintf(what, sizeof what, "float to premultiplied, %s", s.name);
    show(what, Fastest(passes, EachRow([&](int at) {
                         k.premultiplied_float(&(pre ? in.premultiplied_float : in.rgba_float)[at],
                                               &out_float[at], kWidth, s.state);
                       })));
  }
}

int Run(int argc, char** argv) {
  IsaCap cap;
  std::vector<const char*> args;
  if (!TakeIsaArguments("denoir-rows-bench", argc, argv, &cap, &args)) return 2;
  char* end = nullptr;
  const long n = args.empty() ? 200 : strtol(args[0], &end, 10);
  if (args.size() > 1 || (end != nullptr && *end != '\0') || n < 1 || n > 100000) {
    fprintf(stderr, "usage: denoir-rows-bench [--isa=NAME] [PASSES]  (default 200; NAME %s)\n",
            kIsaNames);
    return 2;
  }
  const int passes = static_cast<int>(n);
  const Window window;
  printf("rows over a %dx%d window in the cache, one thread, the fastest of %d passes\n", kWidth,
         kRows, passes);
  printf("%-11s %-40s %7s\n", "set", "row", "ns/px");
  const RowKernelSets sets = AvailableRowKernels(cap.isa);
  std::vector<uint8_t> copy(kPixels * sizeof(PF_Pixel));
  printf("%-11s %-40s %7.3f\n", "-", "8-bit copy (memcpy)", Fastest(passes, [&] {
           memcpy(copy.data(), window.argb8.data(), copy.size());
           asm volatile("" : : "r"(copy.data()) : "memory");  // the copy is kept
         }));
  for (int i = 0; i < sets.count; ++i) Measure(*sets.sets[i], window, passes);
  return 0;
}

}  // namespace
}  // namespace denoir::bench

int main(int argc, char** argv) { return denoir::bench::Run(argc, argv); }
