// denoir-frei0r-bench: a frame through the loaded filter (dlopen, as hosts
// load it) against a plain copy of the frame, and against the core's own
// 8-bit pass over the same pixels already in its byte order, so that the cost
// of the R, G, B, A swizzle shows. Medians of many runs, side by side.
//   denoir-frei0r-bench [RUNS [FILTER.so]]
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "bench/isa_cap.h"
#include "bench/median.h"
#include "core/denoir_core.h"
#include "core/float_mode.h"
#include "core/mix.h"
#include "frei0r/rgba_frame.h"

namespace {

// The median of runs calls after three untimed ones.
template <typename Once>
double MedianMs(int runs, Once&& once) {
  for (int i = 0; i < 3; ++i) once();
  return denoir::bench::MedianMs(runs, once);
}

// Returns only when the symbol exists, since a missing one ends the program, so callers use the
// pointer unchecked. Fn must be given explicitly, as no argument carries it.
template <typename Fn>
Fn Symbol(void* library, const char* name) {
  void* p = dlsym(library, name);
  if (p == nullptr) {
    fprintf(stderr, "denoir-frei0r-bench: %s missing: %s\n", name, dlerror());
    exit(1);
  }
  return reinterpret_cast<Fn>(p);
}

}  // namespace

int main(int argc, char** argv) {
  denoir::bench::IsaCap cap;
  std::vector<const char*> args;
  if (!denoir::bench::TakeIsaArguments("denoir-frei0r-bench", argc, argv, &cap, &args)) return 2;
  // Text that is not a number makes atoi give 0, which the check on runs below turns into the
  // usage message.
  const int runs = args.size() > 0 ? atoi(args[0]) : 41;
  const char* path = args.size() > 1 ? args[1] : DENOIR_FREI0R_FILTER;
  if (args.size() > 2 || runs < 1) {
    fprintf(stderr,
            "usage: denoir-frei0r-bench [--isa=NAME] [RUNS [FILTER.so]]  (default 41 runs, the "
            "build's filter; NAME %s)\n",
            denoir::bench::kIsaNames);
    return 2;
  }
  const denoir::RowKernels& kernels = cap.Fastest();
  // RTLD_NOW resolves the library's undefined functions at load, so no lazy binding falls inside a
  // timed call.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    fprintf(stderr, "denoir-frei0r-bench: %s\n", dlerror());
    return 1;
  }
  // decltype takes each pointer type from the frei0r header without linking against the function
  // itself.
  auto init = Symbol<decltype(&f0r_init)>(library, "f0r_init");
  auto construct = Symbol<decltype(&f0r_construct)>(library, "f0r_construct");
  auto destruct = Symbol<decltype(&f0r_destruct)>(library, "f0r_destruct");
  auto set_param = Symbol<decltype(&f0r_set_param_value)>(library, "f0r_set_param_value");
  auto update = Symbol<decltype(&f0r_update)>(library, "f0r_update");
  init();

  // Serves the passes run inside this program; the loaded filter uses a table of its own, built by
  // init.
  std::vector<uint8_t> table(denoir::kDivisionTableSize);
  denoir::BuildDivisionTable(table.data());

  if (cap.capped) {
    printf("the filter's frame pass in this program, kernels %s (capped by --isa)\n", kernels.name);
  }
  printf("%-11s %-32s %9s %9s\n", "frame", "pass", "ms", "x copy");
  const struct { unsigned w, h; } sizes[] = {{1920, 1080}, {3840, 2160}};
  for (const auto& s : sizes) {
    const size_t n = static_cast<size_t>(s.w) * s.h;
    std::vector<uint32_t> in(n), out(n);
    // The fixed seed gives every run of the program the same pixels.
    std::mt19937 rng(7);
    for (uint32_t& v : in) v = static_cast<uint32_t>(rng());
    std::vector<PF_Pixel> argb(n), argb_out(n);
    memcpy(argb.data(), in.data(), n * 4);

    f0r_instance_t inst = construct(s.w, s.h);
    const double copy = MedianMs(runs, [&] { memcpy(out.data(), in.data(), n * 4); });
    const double core = MedianMs(runs, [&] {
      // The uncapped pass goes through the core's entry point. Under a cap the chosen kernel is
      // called directly, so the float mode is set here, as RemoveBlackRgbaWith does around its own
      // rows.
      if (!cap.capped) {
        denoir::RemoveBlackRow8(argb.data(), argb_out.data(), static_cast<int32_t>(n),
                                table.data());
        return;
      }
      denoir::IeeeFloatMode mode;
      kernels.row8(argb.data(), argb_out.data(), static_cast<int32_t>(n), table.data());
    });
    // The filter as loaded, or under the cap its frame pass here.
    auto frame_pass = [&](double blend, const uint32_t* from, uint32_t* to) {
      // Set once, ahead of the timing, so the figures hold the frame pass alone.
      set_param(inst, &blend, 0);
      // Used by the capped branch only; the loaded filter works out its ratio from blend in
      // set_param.
      const PF_Fixed ratio = denoir::MixRatio(blend);
      return MedianMs(runs, [&] {
        if (cap.capped)
          return denoir::RemoveBlackRgbaWith(kernels, from, to, n, ratio, table.data());
        update(inst, 0.0, from, to);
      });
    };
    const double filter = frame_pass(0.0, in.data(), out.data());
    // Starts from the result the line above left in out, and each call then converts the output of
    // the one before, so the pixels differ from those of the other rows.
    const double in_place = frame_pass(0.0, out.data(), out.data());
    // A blend strictly between 0 and 1 takes the mixing path, which the two passes at 0 skip.
    const double mixed = frame_pass(0.25, in.data(), out.data());
    // An instance keeps the size it was constructed with, so each frame size needs its own.
    destruct(inst);

    char frame[32];
    snprintf(frame, sizeof frame, "%ux%u", s.w, s.h);
    const struct {
      const char* name;
      double ms;
    } rows[] = {{"memcpy of the frame", copy},
                {"core 8-bit pass, ARGB in order", core},
                {"filter, blend 0", filter},
                {"filter, blend 0, in place", in_place},
                {"filter, blend 0.25", mixed}};
    // The last column divides by the memcpy time of the same size: with a copy of 2 ms, a pass of
    // 3 ms prints 1.50.
    for (const auto& r : rows)
      printf("%-11s %-32s %9.3f %9.2f\n", frame, r.name, r.ms, r.ms / copy);
  }
  // Comes after the last destruct, because the pointers from Symbol lead into the library.
  dlclose(library);
  return 0;
}
