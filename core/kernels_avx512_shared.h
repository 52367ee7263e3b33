// What the AVX-512 kernel files share: the row loops' lane masks and line
// arithmetic (integer code, compiled for the baseline, as included before the
// target switch), and the rows that the other files define for the sets in
// kernels_avx512.cpp (the VBMI 8-bit row, the R, G, B, A rows). Their shared
// vector steps are in kernels_avx512_steps.h.
#ifndef DENOIR_CORE_KERNELS_AVX512_SHARED_H
#define DENOIR_CORE_KERNELS_AVX512_SHARED_H

#include <immintrin.h>
#include <stdint.h>

#include "core/row_kernels.h"

// The vector steps are inlined into every row loop: a call would pass the
// vectors through memory on Win64.
#define DENOIR_VECTOR_STEP inline __attribute__((always_inline))

namespace denoir {
namespace avx512 {

// Rounded to nearest whatever the caller's control word says, as the 8-bit
// rows' arguments assume.
constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
// Rounded up, likewise: the quotients' estimates that are never below.
constexpr int kUpward = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;

// The mask of the first n of a vector's lanes, 0 <= n <= 16.
inline __mmask16 FirstLanes(int32_t n) { return static_cast<__mmask16>((1u << n) - 1); }

// The pixels before a row's first 64-byte boundary, at most count, when its
// pixels meet one (a row may start at any byte): the whole vectors after them
// are aligned, so that none straddles two cache lines.
template <typename Pixel>
inline int32_t PixelsBeforeLine(const Pixel* row, int32_t count) {
  const auto at = reinterpret_cast<uintptr_t>(row);
  if (at % sizeof(Pixel) != 0) return 0;
  const auto n = static_cast<int32_t>((0 - at) % 64 / sizeof(Pixel));
  return n < count ? n : count;
}

// The 8-bit row of the VBMI set.
void Row8Vbmi(const PF_Pixel* src, PF_Pixel* dst, int32_t count, const uint8_t* table);

// The 8-bit rows from R, G, B, A to straight R, G, B, A of both sets, the
// rule alone and mixed toward the source (kernels_avx512_rgba.cpp).
void RgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, const uint8_t* table);
void MixedRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, int32_t ratio,
                   const uint8_t* table);

// The rows to a premultiplied destination of both sets
// (kernels_avx512_premultiplied.cpp).
void PremultipliedRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, RgbaSource source,
                       const uint8_t* table);
void PremultipliedRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count, RgbaSource source);
void PremultipliedRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count,
                           RgbaSource source);

}  // namespace avx512
}  // namespace denoir

#endif
