// How many of a frame's columns (or rows) the host's downsampling leaves: the
// one rule the classic module renders by and the host's downsampled copy of a
// layer is sized by. Header-only and free of any library, so that a module
// built without one can include it.
#ifndef DENOIR_CORE_DOWNSAMPLE_H
#define DENOIR_CORE_DOWNSAMPLE_H

#include <stdint.h>

namespace denoir {

// A scale num/den of 1 or more, or a zero den, leaves all size; below 1 the
// count is num / den * size in double precision, truncated toward zero. Each
// step is rounded to a double also where the processor computes wider, so
// that, for example, 300 at 1/3 gives 100 and 49 at 1/49 gives 0.
inline int32_t DownsampledCount(int32_t size, int32_t num, uint32_t den) {
  if (static_cast<uint32_t>(num) >= den) return size;
  const volatile double factor = static_cast<double>(num) / static_cast<double>(den);
  const volatile double product = factor * static_cast<double>(size);
  // |factor| < 1, so the product lies strictly within the range of size.
  return static_cast<int32_t>(product);
}

}  // namespace denoir

#endif
