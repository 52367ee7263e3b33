// What the OpenFX effect makes of one pixel, worked out apart from the
// plug-in's code: the source's colour made straight (premultiplied colour
// divided by alpha, rounded to nearest, at most full scale, kept where alpha
// is 0; opaque and RGB images at full alpha), the scalar rule of DeNoir_64
// (8-bit and float on its own A, R, G, B pixels) or the 16-bit rule at full
// scale 65535, the modules' mix toward the straight source, and the result
// premultiplied (rounded to nearest).
#ifndef DENOIR_TESTS_OFX_REFERENCE_H
#define DENOIR_TESTS_OFX_REFERENCE_H

#include <stdint.h>

#include <algorithm>
#include <type_traits>

#include "core/mix.h"
#include "core/scalar_kernels.h"

namespace denoir::ofx_test {

enum class SourceAlpha { kOpaque, kPremultiplied, kStraight };

template <typename T>
constexpr uint64_t kFull = std::is_same_v<T, uint8_t> ? 255 : 65535;

// out = the effect's R, G, B, A for the source pixel s of components 3 or 4;
// table is a built DivisionTable.
template <typename T>
void ExpectedPixel(const T* s, int components, SourceAlpha state, int32_t ratio,
                   const uint8_t* table, T out[4]) {
  T a;
  T c[3] = {s[0], s[1], s[2]};
  if constexpr (std::is_floating_point_v<T>) {
    a = components == 4 && state != SourceAlpha::kOpaque ? s[3] : 1.0f;
    if (components == 4 && state == SourceAlpha::kPremultiplied && a != 0.0f) {
      for (T& x : c) x = x / a;
    }
  } else {
    a = components == 4 && state != SourceAlpha::kOpaque ? s[3] : static_cast<T>(kFull<T>);
    if (components == 4 && state == SourceAlpha::kPremultiplied && a != 0) {
      for (T& x : c) {
        const uint64_t v = (2 * x * kFull<T> + a) / (2 * uint64_t{a});
        x = static_cast<T>(std::min<uint64_t>(v, kFull<T>));
      }
    }
  }
  T r[4];  // the rule's R, G, B, A
  if constexpr (std::is_same_v<T, uint8_t>) {
    PF_Pixel p{a, c[0], c[1], c[2]};
    scalar::RemoveBlackRow8(&p, &p, 1, table);
    r[0] = p.red, r[1] = p.green, r[2] = p.blue, r[3] = p.alpha;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    const uint64_t m = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) r[i] = static_cast<T>(m == 0 ? 0 : c[i] * uint64_t{65535} / m);
    r[3] = static_cast<T>(a * m / 65535);
  } else {
    PF_PixelFloat p{a, c[0], c[1], c[2]};
    scalar::RemoveBlackRowFloat(&p, 1);
    r[0] = p.red, r[1] = p.green, r[2] = p.blue, r[3] = p.alpha;
  }
  if (ratio != 0) {
    const T original[4] = {c[0], c[1], c[2], a};
    for (int i = 0; i < 4; ++i) r[i] = MixChannel(r[i], original[i], ratio);
  }
  for (int i = 0; i < 3; ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      out[i] = r[i] * r[3];
    } else {
      out[i] = static_cast<T>((2 * uint64_t{r[i]} * r[3] + kFull<T>) / (2 * kFull<T>));
    }
  }
  out[3] = r[3];
}

}  // namespace denoir::ofx_test

#endif
