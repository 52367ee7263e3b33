// The floor: the fastest in-place pass over a frame that this machine has, an
// aligned vector load and store of every byte with nothing in between, in each
// vector width the processor runs, with ordinary and with non-temporal
// (streaming) stores. The benchmark measures every kind and takes the fastest.
#ifndef DENOIR_BENCH_FLOOR_H
#define DENOIR_BENCH_FLOOR_H

#include <stddef.h>

#include "core/cpu_features.h"

namespace denoir {
namespace bench {

struct FloorKind {
  const char* name;                         // "avx2", "avx512-stream", ...
  Isa isa;                                  // the core's level of its instructions
  void (*run)(unsigned char* p, size_t n);  // loads and stores the n bytes at p
};

// Every kind, narrowest first; only those with isa <= HighestIsa() may run.
extern const FloorKind kFloorKinds[];
extern const int kFloorKindCount;

}  // namespace bench
}  // namespace denoir

#endif
