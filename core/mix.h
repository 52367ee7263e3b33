// The mix of a result back toward its source by a 16.16 ratio, channel by
// channel: ratio 0 gives the result, 0x10000 the source. Integer channels mix
// in fixed point and round half up; float channels mix in single precision.
#ifndef DENOIR_CORE_MIX_H
#define DENOIR_CORE_MIX_H

#include <stdint.h>

#include <cmath>
#include <type_traits>

#include "host/pf_basic.h"

namespace denoir {

// One channel of the mix; ratio is 0..PF_FIXED_ONE (1.0).
template <typename T>
inline T MixChannel(T result, T source, PF_Fixed ratio) {
  if constexpr (std::is_floating_point_v<T>) {
    const float r = static_cast<float>(ratio) / 65536.0f;
    return result + (source - result) * r;
  } else {
    const int64_t v = (static_cast<int64_t>(result) * (PF_FIXED_ONE - ratio) +
                       static_cast<int64_t>(source) * ratio + 32768) >>
                      16;
    return static_cast<T>(v);
  }
}

// A fraction 0..1 as a mix ratio, rounded to nearest; below 0 and NaN give 0,
// above 1 gives PF_FIXED_ONE.
inline PF_Fixed MixRatio(double fraction) {
  if (!(fraction > 0.0)) return 0;
  if (fraction >= 1.0) return PF_FIXED_ONE;
  return static_cast<PF_Fixed>(std::lround(fraction * PF_FIXED_ONE));
}

}  // namespace denoir

#endif
