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

// The ratio as the vector rows mix by it, a signed 16-bit weight. With
// d = source - result, (result (65536 - ratio) + source ratio + 32768) >> 16
// is result + floor((d ratio + 32768) / 65536); below one half the weight is
// the ratio itself, and from one half on it is ratio - 65536, whose missing
// 65536 d turns result into result + d = source. So the mix is
// base + floor((d weight + 32768) / 65536), base the result or the source.
struct MixWeight {
  bool from_result;  // the base is the result
  int16_t weight;
};
inline MixWeight MixWeightOf(PF_Fixed ratio) {
  const bool from_result = ratio < PF_FIXED_ONE / 2;
  return {from_result, static_cast<int16_t>(from_result ? ratio : ratio - PF_FIXED_ONE)};
}

// The blend as a user states it: a fraction from 0 (the result) to 1 (the
// source). Whether a stated fraction is one; NaN is not.
inline bool IsMixFraction(double fraction) { return fraction >= 0.0 && fraction <= 1.0; }

// A fraction held to 0..1, for a host that clamps what it is given rather than
// refusing it; NaN gives 0.
inline double ClampMixFraction(double fraction) {
  return std::isnan(fraction) || fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
}

// A fraction as a mix ratio, rounded to nearest; it is clamped first, so below
// 0 and NaN give 0 and above 1 gives PF_FIXED_ONE.
inline PF_Fixed MixRatio(double fraction) {
  return static_cast<PF_Fixed>(std::lround(ClampMixFraction(fraction) * PF_FIXED_ONE));
}

// A ratio from a caller held to 0..PF_FIXED_ONE, the range MixChannel takes.
inline PF_Fixed ClampMixRatio(PF_Fixed ratio) {
  return ratio < 0 ? 0 : ratio > PF_FIXED_ONE ? PF_FIXED_ONE : ratio;
}

}  // namespace denoir

#endif
