// The vector steps that both AVX-512 kernel files take: the 16-bit rows'
// channel and pixel permutes, the float rows' transpose, and the corrected
// quotient of the 16-bit rule's colour with its ratio. AVX-512 code with internal linkage:
// included after the target switch, unlike every other header.
#ifndef DENOIR_CORE_KERNELS_AVX512_STEPS_H
#define DENOIR_CORE_KERNELS_AVX512_STEPS_H

#include <immintrin.h>
#include <stdint.h>

#include "core/kernels_avx512_shared.h"

namespace denoir {
namespace avx512 {
namespace {

// Word k of each pixel of the two vectors, in pixel order, as the low
// halves of 32-bit lanes; the permute's mask zeroes the high halves, so the
// odd indices are never used.
alignas(64) constexpr uint16_t kTakeChannel[4][32] = {
    {0,  0, 4,  0, 8,  0, 12, 0, 16, 0, 20, 0, 24, 0, 28, 0,
     32, 0, 36, 0, 40, 0, 44, 0, 48, 0, 52, 0, 56, 0, 60, 0},
    {1,  0, 5,  0, 9,  0, 13, 0, 17, 0, 21, 0, 25, 0, 29, 0,
     33, 0, 37, 0, 41, 0, 45, 0, 49, 0, 53, 0, 57, 0, 61, 0},
    {2,  0, 6,  0, 10, 0, 14, 0, 18, 0, 22, 0, 26, 0, 30, 0,
     34, 0, 38, 0, 42, 0, 46, 0, 50, 0, 54, 0, 58, 0, 62, 0},
    {3,  0, 7,  0, 11, 0, 15, 0, 19, 0, 23, 0, 27, 0, 31, 0,
     35, 0, 39, 0, 43, 0, 47, 0, 51, 0, 55, 0, 59, 0, 63, 0}};
// The low words of two channels' lanes, alternately: a pixel's first and
// second channels, or its third and fourth.
alignas(64) constexpr uint16_t kPairWords[32] = {0,  32, 2,  34, 4,  36, 6,  38, 8,  40, 10,
                                                 42, 12, 44, 14, 46, 16, 48, 18, 50, 20, 52,
                                                 22, 54, 24, 56, 26, 58, 28, 60, 30, 62};
// Those pairs back into pixels: the first eight, then the last eight.
alignas(64) constexpr uint32_t kFirstPixels[16] = {0, 16, 1, 17, 2, 18, 3, 19,
                                                   4, 20, 5, 21, 6, 22, 7, 23};
alignas(64) constexpr uint32_t kLastPixels[16] = {8,  24, 9,  25, 10, 26, 11, 27,
                                                  12, 28, 13, 29, 14, 30, 15, 31};

DENOIR_VECTOR_STEP __m512i Channel16(__m512i v0, __m512i v1, int k) {
  return _mm512_maskz_permutex2var_epi16(0x55555555u, v0, _mm512_load_si512(kTakeChannel[k]), v1);
}

// The 4x4 transpose of the 32-bit lanes within each 128-bit lane of four
// vectors: four pixels a vector to one channel a vector, and back.
DENOIR_VECTOR_STEP void Transpose(__m512& a, __m512& b, __m512& c, __m512& d) {
  const __m512 ab_low = _mm512_unpacklo_ps(a, b), ab_high = _mm512_unpackhi_ps(a, b);
  const __m512 cd_low = _mm512_unpacklo_ps(c, d), cd_high = _mm512_unpackhi_ps(c, d);
  a = _mm512_shuffle_ps(ab_low, cd_low, _MM_SHUFFLE(1, 0, 1, 0));
  b = _mm512_shuffle_ps(ab_low, cd_low, _MM_SHUFFLE(3, 2, 3, 2));
  c = _mm512_shuffle_ps(ab_high, cd_high, _MM_SHUFFLE(1, 0, 1, 0));
  d = _mm512_shuffle_ps(ab_high, cd_high, _MM_SHUFFLE(3, 2, 3, 2));
}

// floor(n / d) from an estimate q that is it or one above it: one lower where
// the remainder n - q * d (exact in 32 bits, however n wraps) is negative,
// its sign spread over the lane.
DENOIR_VECTOR_STEP __m512i Corrected(__m512i q, __m512i n, __m512i d) {
  const __m512i r = _mm512_sub_epi32(n, _mm512_mullo_epi32(q, d));
  return _mm512_add_epi32(q, _mm512_srai_epi32(r, 31));
}

// 65535 / d rounded up: in [65535 / d, (65535 / d)(1 + 2^-23)], so a colour
// up to 65535 times it lies at most 2^-7 above the true product, never below
// it. Infinity where d is 0.
DENOIR_VECTOR_STEP __m512 RatioOf(__m512i d) {
  return _mm512_div_round_ps(_mm512_set1_ps(65535.0f), _mm512_cvtepi32_ps(d), kUpward);
}
// The same where d is not 0, and 0 where it is: the quotients there are 0.
DENOIR_VECTOR_STEP __m512 NonzeroRatioOf(__m512i d) {
  return _mm512_maskz_div_round_ps(_mm512_test_epi32_mask(d, d), _mm512_set1_ps(65535.0f),
                                   _mm512_cvtepi32_ps(d), kUpward);
}

// The 16-bit rule's colour at full scale 65535, x * 65535 / m for x <= m:
// x times the ratio, rounded up, lies less than 2^-7 + 2^-8 (the rounding
// below 65536) above the quotient and not below it, so truncated it is the
// quotient or one more, and the remainder x * 65535 - q * m corrects it.
// With NonzeroRatioOf(m), 0 where m is 0; with RatioOf(m), INT_MIN there (0
// times infinity, a NaN, truncated), for a caller that multiplies it by an
// alpha of 0.
DENOIR_VECTOR_STEP __m512i Quotient65535(__m512i c, __m512 ratio, __m512i m) {
  const __m512i q = _mm512_cvttps_epi32(_mm512_mul_round_ps(_mm512_cvtepi32_ps(c), ratio, kUpward));
  return Corrected(q, _mm512_sub_epi32(_mm512_slli_epi32(c, 16), c), m);
}

}  // namespace
}  // namespace avx512
}  // namespace denoir

#endif
