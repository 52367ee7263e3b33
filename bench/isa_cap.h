// The benchmarks' --isa=NAME cap (denoir-bench, denoir-ofx-bench,
// denoir-frei0r-bench): measure as a machine whose widest instruction set is
// NAME, the kernel sets above it left out. The names and levels are the
// core's (core/cpu_features.h); the modules and plug-ins read no setting, so
// a capped benchmark runs their pass in the program itself.
#ifndef DENOIR_BENCH_ISA_CAP_H
#define DENOIR_BENCH_ISA_CAP_H

#include <stdio.h>
#include <string.h>

#include <vector>

#include "core/cpu_features.h"
#include "core/row_kernels.h"

namespace denoir {
namespace bench {

struct IsaCap {
  Isa isa = HighestIsa(DetectCpuFeatures());
  bool capped = false;  // isa is below what the machine runs

  // The fastest kernel set within the cap.
  const RowKernels& Fastest() const {
    const RowKernelSets sets = AvailableRowKernels(isa);
    return *sets.sets[sets.count - 1];
  }
};

constexpr const char* kIsaNames = "scalar, sse2, avx2, avx512 or avx512vbmi";
constexpr const char* kIsaOption = "--isa=";

// When arg is --isa=NAME, sets cap from it and returns true; a NAME that is no
// level, or one above what this machine runs, is told on stderr with the
// program's name and sets *bad.
inline bool TakeIsaOption(const char* program, const char* arg, IsaCap* cap, bool* bad) {
  if (strncmp(arg, kIsaOption, strlen(kIsaOption)) != 0) return false;
  const char* name = arg + strlen(kIsaOption);
  const Isa highest = HighestIsa(DetectCpuFeatures());
  Isa isa;
  if (!IsaFromName(name, &isa) || isa > highest) {
    fprintf(stderr, "%s: --isa: %s is not %s run here (the widest here: %s)\n", program, name,
            kIsaNames, IsaName(highest));
    *bad = true;
    return true;
  }
  cap->isa = isa;
  cap->capped = isa < highest;
  return true;
}

// The program's arguments but --isa=NAME, in order, into *rest, with cap
// set from it; false when NAME is refused (told on stderr as above).
inline bool TakeIsaArguments(const char* program, int argc, char** argv, IsaCap* cap,
                             std::vector<const char*>* rest) {
  for (int i = 1; i < argc; ++i) {
    bool bad = false;
    if (!TakeIsaOption(program, argv[i], cap, &bad)) {
      rest->push_back(argv[i]);
    } else if (bad) {
      return false;
    }
  }
  return true;
}

}  // namespace bench
}  // namespace denoir

#endif
