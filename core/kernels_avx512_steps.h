// The vector steps that the AVX-512 kernel files share: the 16-bit rows'
// channel and pixel permutes, the float rows' transpose, the corrected
// quotient of the 16-bit rule's colour with its ratio, and the 8-bit step of
// R, G, B, A pixels to straight or premultiplied pixels. AVX-512 code with internal linkage:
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

// 8-bit premultiplied to straight as a float: min((c * 255 + a / 2) / a, 255)
// for half = a / 2 (the integer) and reciprocal = 1 / a rounded up. The
// numerator n (below 2^16, exact in the multiply-add) times the reciprocal,
// which lies in [1 / a, (1 / a)(1 + 2^-23)], rounded up: not below n / a,
// and where n / a < 255 above it by less than 255 * 2^-23 plus a unit in the
// last place below 256 (2^-16), short of the 1 / a >= 1 / 255 by which a
// quotient that is not an integer lies below the next one; so its floor is
// the quotient. Where a is 0 the product is infinite or a NaN, and the
// minimum (the second operand where either is a NaN) makes it 255 in place
// of the rule's c: the alpha there is 0, and the pixel comes out all 0 from
// any colour.
DENOIR_VECTOR_STEP __m512 Straight8(__m512i c, __m512 half, __m512 reciprocal) {
  const __m512 n = _mm512_fmadd_ps(_mm512_cvtepi32_ps(c), _mm512_set1_ps(255.0f), half);
  const __m512 q = _mm512_roundscale_ps(_mm512_mul_round_ps(n, reciprocal, kUpward),
                                        _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  return _mm512_min_ps(q, _mm512_set1_ps(255.0f));
}

// 8-bit colour through the rule: the A, R, G, B rows' product
// (kernels_avx512.cpp, whose argument kernels_avx2.cpp gives) of the colour
// times 256 and 256 (1 + 2^-22) / (256 m), rounded to nearest whatever the
// caller's control word says, or from a premultiplied source of the colour and
// 256 (1 + 2^-22) / m, that scale times 256 exactly (a power of 2 moves
// between the factors without a rounding), so the same product: INT_MIN where
// m == 0, which the saturating packs make 0, and up to 256 elsewhere, which
// the byte pack saturates to 255 (Premultiplied8 clamps it first).
DENOIR_VECTOR_STEP __m512i Rule8(__m512 c, __m512 scale) {
  return _mm512_cvttps_epi32(_mm512_mul_round_ps(c, scale, kNearest));
}

// round(min(c, 255) * w / 255) in 16-bit words, w <= 255: the colour clamped
// (the rule's 256 is 255), then (x + 127) / 255 for x = c * w <= 65025, which
// is the high word of (x + 128) * 257 over that range (every x checked).
DENOIR_VECTOR_STEP __m512i Premultiplied8(__m512i c, __m512i w) {
  const __m512i x = _mm512_add_epi16(
      _mm512_mullo_epi16(_mm512_min_epu16(c, _mm512_set1_epi16(255)), w), _mm512_set1_epi16(128));
  return _mm512_mulhi_epu16(x, _mm512_set1_epi16(257));
}

// What the 8-bit step makes of sixteen R, G, B, A pixels: the rule's straight
// result, or the rule premultiplied from a straight or premultiplied source.
enum class Out8 { kStraight, kFromStraight, kFromPremultiplied };

// Sixteen R, G, B, A pixels, one channel a vector in 32-bit lanes, through
// the rule (and made straight first, or premultiplied after, as kOut says),
// back to pixels by two packs and one byte shuffle.
template <Out8 kOut>
DENOIR_VECTOR_STEP __m512i Pixels8(__m512i v) {
  const __m512i a = _mm512_srli_epi32(v, 24);
  __m512 r, g, b, scale;
  __m512i alpha;
  if constexpr (kOut == Out8::kFromPremultiplied) {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512 af = _mm512_cvtepi32_ps(a);
    const __m512 reciprocal = _mm512_div_round_ps(_mm512_set1_ps(1.0f), af, kUpward);
    const __m512 half = _mm512_cvtepi32_ps(_mm512_srli_epi32(a, 1));
    r = Straight8(_mm512_and_si512(v, byte), half, reciprocal);
    g = Straight8(_mm512_and_si512(_mm512_srli_epi32(v, 8), byte), half, reciprocal);
    b = Straight8(_mm512_and_si512(_mm512_srli_epi32(v, 16), byte), half, reciprocal);
    const __m512 m = _mm512_max_ps(_mm512_max_ps(r, g), b);
    // The straight source's scale times 256: 256 (1 + 2^-22) / m.
    scale = _mm512_div_round_ps(_mm512_set1_ps(256.0f + 0x1p-14f), m, kNearest);
    // (alpha * m) >> 8, exact in floats: alpha / 256 times m has 16 bits.
    alpha = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_mul_ps(af, _mm512_set1_ps(0x1p-8f)), m));
  } else {
    const __m512i second_byte = _mm512_set1_epi32(0xFF00);  // colours times 256
    const __m512i r256 = _mm512_and_si512(_mm512_slli_epi32(v, 8), second_byte);
    const __m512i g256 = _mm512_and_si512(v, second_byte);
    const __m512i b256 = _mm512_and_si512(_mm512_srli_epi32(v, 8), second_byte);
    const __m512i m = _mm512_max_epi32(_mm512_max_epi32(r256, g256), b256);
    scale = _mm512_div_round_ps(_mm512_set1_ps(256.0f + 0x1p-14f), _mm512_cvtepi32_ps(m), kNearest);
    // (alpha * m * 256) >> 16 is (alpha * m) >> 8.
    alpha = _mm512_mulhi_epu16(a, m);
    r = _mm512_cvtepi32_ps(r256);
    g = _mm512_cvtepi32_ps(g256);
    b = _mm512_cvtepi32_ps(b256);
  }
  // Per 128-bit lane four R and four G, four B and four A in 16-bit words.
  __m512i rg = _mm512_packus_epi32(Rule8(r, scale), Rule8(g, scale));
  __m512i ba = _mm512_packus_epi32(Rule8(b, scale), alpha);
  if constexpr (kOut != Out8::kStraight) {
    // Alpha's own words are not multiplied (the mask keeps them).
    const __m512i w = _mm512_packus_epi32(alpha, alpha);
    rg = Premultiplied8(rg, w);
    ba = _mm512_mask_mov_epi16(ba, 0x0F0F0F0F, Premultiplied8(ba, w));
  }
  // Per 128-bit lane the bytes come out as four R, four G, four B, four A.
  const __m512i interleave =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  return _mm512_shuffle_epi8(_mm512_packus_epi16(rg, ba), interleave);
}

}  // namespace
}  // namespace avx512
}  // namespace denoir

#endif
