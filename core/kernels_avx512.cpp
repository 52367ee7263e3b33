// The AVX-512 row kernels (F, BW and VL): the SSE2 methods (see
// kernels_sse2.cpp for why each is exact) on 512-bit vectors. The whole
// vectors of a row start at a 64-byte boundary where its pixels allow; the
// pixels before it and after the last whole vector take the same steps through
// masked loads and stores: lanes outside the mask are neither read nor
// written, fault nowhere, and enter the arithmetic as zero pixels whose
// results are dropped. A second set differs only in its 8-bit row
// (kernels_avx512_vbmi.cpp). Every header is included before the target
// switch, so no inline function of theirs is compiled for AVX-512; the
// helpers here have internal linkage.
#include "core/row_kernels.h"

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)

// GCC 12's AVX-512 intrinsics fill the lanes they leave unused from a
// variable initialised with itself, which the uninitialised-value warnings
// report wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "core/kernels_avx512_shared.h"
#include "core/prefetch.h"
#include "core/scalar_kernels.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")

#include "core/kernels_avx512_steps.h"

namespace denoir {
namespace {

using avx512::Channel16;
using avx512::FirstLanes;
using avx512::kFirstPixels;
using avx512::kLastPixels;
using avx512::kNearest;
using avx512::kPairWords;
using avx512::NonzeroRatioOf;
using avx512::PixelsBeforeLine;
using avx512::Quotient65535;
using avx512::Transpose;

// 8-bit, sixteen pixels a vector in 32-bit lanes, the AVX2 row's method
// (kernels_avx2.cpp): colours taken times 256, the scale from the raised
// numerator 256 (1 + 2^-22), truncated products, 256 saturated to 255 and
// INT_MIN (m == 0) to 0 by the packs, then back to pixels by one byte shuffle.
DENOIR_VECTOR_STEP __m512i Quotient8(__m512i c, __m512 scale) {
  return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(c), scale));
}

DENOIR_VECTOR_STEP __m512i Pixels8Bw(__m512i v) {
  const __m512i take_green = _mm512_broadcast_i32x4(
      _mm_setr_epi8(-1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1));
  const __m512i take_blue = _mm512_broadcast_i32x4(
      _mm_setr_epi8(-1, 3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1));
  const __m512i interleave =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  const __m512i r = _mm512_and_si512(v, _mm512_set1_epi32(0xFF00));
  const __m512i g = _mm512_shuffle_epi8(v, take_green);
  const __m512i b = _mm512_shuffle_epi8(v, take_blue);
  const __m512i m = _mm512_max_epi32(_mm512_max_epi32(r, g), b);
  const __m512 scale =
      _mm512_div_round_ps(_mm512_set1_ps(256.0f + 0x1p-14f), _mm512_cvtepi32_ps(m), kNearest);
  // (alpha * m * 256) >> 16 is (alpha * m) >> 8.
  const __m512i alpha = _mm512_mulhi_epu16(_mm512_and_si512(v, _mm512_set1_epi32(0xFF)), m);
  const __m512i planar =
      _mm512_packus_epi16(_mm512_packs_epi32(alpha, Quotient8(r, scale)),
                          _mm512_packs_epi32(Quotient8(g, scale), Quotient8(b, scale)));
  return _mm512_shuffle_epi8(planar, interleave);
}

// Up to 15 pixels under a mask.
inline void MaskedPixels8Bw(const PF_Pixel* src, PF_Pixel* dst, int32_t n) {
  const __mmask16 lanes = FirstLanes(n);
  _mm512_mask_storeu_epi32(dst, lanes, Pixels8Bw(_mm512_maskz_loadu_epi32(lanes, src)));
}

// The pixels before the destination's first line boundary and those after
// the last whole vector under a mask, whole vectors between.
void Row8(const PF_Pixel* src, PF_Pixel* dst, int32_t count, const uint8_t*) {
  const int32_t head = PixelsBeforeLine(dst, count);
  if (head > 0) MaskedPixels8Bw(src, dst, head);
  int32_t i = head;
  for (; i + 16 <= count; i += 16) {
    PrefetchPast<64>(src + i);
    _mm512_storeu_si512(dst + i, Pixels8Bw(_mm512_loadu_si512(src + i)));
  }
  if (i < count) MaskedPixels8Bw(src + i, dst + i, count - i);
}

// (c << 15) / m in sixteen 32-bit lanes, the SSE2 kernel's one division
// rounded toward zero, c / (m / 32768), whatever the caller's control word
// says. Where m == 0 (so c == 0) it is 0 / 0, a NaN, which truncates to
// INT_MIN: its low 16 bits, all the step below keeps, are 0.
DENOIR_VECTOR_STEP __m512i Quotient16(__m512i c, __m512 divisor) {
  constexpr int kTowardZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
  return _mm512_cvttps_epi32(_mm512_div_round_ps(_mm512_cvtepi32_ps(c), divisor, kTowardZero));
}

// 16-bit, sixteen pixels in two vectors, one channel a vector in pixel order
// by one two-register word permute each, and back by two word and two
// doubleword permutes.
DENOIR_VECTOR_STEP void Pixels16(__m512i& v0, __m512i& v1) {
  const __m512i a = Channel16(v0, v1, 0);
  const __m512i r = Channel16(v0, v1, 1);
  const __m512i g = Channel16(v0, v1, 2);
  const __m512i b = Channel16(v0, v1, 3);
  const __m512i m = _mm512_max_epi32(_mm512_max_epi32(r, g), b);
  // m / 32768, exact: m with a smaller exponent.
  const __m512 divisor = _mm512_mul_ps(_mm512_cvtepi32_ps(m), _mm512_set1_ps(1.0f / 32768.0f));
  const __m512i qr = Quotient16(r, divisor);
  const __m512i qg = Quotient16(g, divisor);
  const __m512i qb = Quotient16(b, divisor);
  // The rule keeps the low 16 bits of (alpha * m) >> 15, the product fits 32
  // bits, and the permutes below take only the low words.
  const __m512i alpha = _mm512_srli_epi32(_mm512_mullo_epi32(a, m), 15);
  const __m512i pairs = _mm512_load_si512(kPairWords);
  const __m512i ar = _mm512_permutex2var_epi16(alpha, pairs, qr);
  const __m512i gb = _mm512_permutex2var_epi16(qg, pairs, qb);
  v0 = _mm512_permutex2var_epi32(ar, _mm512_load_si512(kFirstPixels), gb);
  v1 = _mm512_permutex2var_epi32(ar, _mm512_load_si512(kLastPixels), gb);
}

// Up to 15 pixels under masks, one 64-bit lane per pixel.
inline void MaskedPixels16(PF_Pixel16* px, int32_t n) {
  const auto first = static_cast<__mmask8>(n >= 8 ? 0xFF : (1u << n) - 1);
  const auto second = static_cast<__mmask8>(n > 8 ? (1u << (n - 8)) - 1 : 0);
  __m512i v0 = _mm512_maskz_loadu_epi64(first, px);
  __m512i v1 = _mm512_maskz_loadu_epi64(second, px + 8);
  Pixels16(v0, v1);
  _mm512_mask_storeu_epi64(px, first, v0);
  _mm512_mask_storeu_epi64(px + 8, second, v1);
}

void Row16(PF_Pixel16* px, int32_t count) {
  const int32_t head = PixelsBeforeLine(px, count);
  if (head > 0) MaskedPixels16(px, head);
  int32_t i = head;
  for (; i + 16 <= count; i += 16) {
    PrefetchPast<128>(px + i);
    __m512i v0 = _mm512_loadu_si512(px + i);
    __m512i v1 = _mm512_loadu_si512(px + i + 8);
    Pixels16(v0, v1);
    _mm512_storeu_si512(px + i, v0);
    _mm512_storeu_si512(px + i + 8, v1);
  }
  if (i < count) MaskedPixels16(px + i, count - i);
}

// Float, four pixels a vector. maxps(a, b) is a > b ? a : b with an ordered
// compare, the rule's own step; the colour lanes are divided (true division)
// where m is above the threshold and set to +0 elsewhere.
DENOIR_VECTOR_STEP __m512 PixelsFloat(__m512 v) {
  const __m512 red = _mm512_permute_ps(v, 0x55);
  const __m512 green = _mm512_permute_ps(v, 0xAA);
  const __m512 blue = _mm512_permute_ps(v, 0xFF);
  const __m512 m = _mm512_max_ps(blue, _mm512_max_ps(green, red));
  const __mmask16 divide =
      _mm512_cmp_ps_mask(m, _mm512_set1_ps(scalar::kFloatThreshold), _CMP_GT_OQ);
  const __m512 colours = _mm512_maskz_div_ps(divide, v, m);
  return _mm512_mask_mul_ps(colours, 0x1111, m, v);  // alpha lanes: m * A
}

// Up to 3 pixels under a mask.
inline void MaskedPixelsFloat(PF_PixelFloat* px, int32_t n) {
  const __mmask16 lanes = FirstLanes(4 * n);
  _mm512_mask_storeu_ps(&px->alpha, lanes, PixelsFloat(_mm512_maskz_loadu_ps(lanes, &px->alpha)));
}

// Float, sixteen pixels in four vectors, taken apart into one channel a
// vector so that only the colours are divided: three divisions where
// PixelsFloat takes four. The same operations per channel, in the same order.
// The float rule on sixteen pixels held one channel a vector.
DENOIR_VECTOR_STEP void ChannelsFloat(__m512& a, __m512& r, __m512& g, __m512& b) {
  const __m512 m = _mm512_max_ps(b, _mm512_max_ps(g, r));
  const __mmask16 divide =
      _mm512_cmp_ps_mask(m, _mm512_set1_ps(scalar::kFloatThreshold), _CMP_GT_OQ);
  a = _mm512_mul_ps(m, a);
  r = _mm512_maskz_div_ps(divide, r, m);
  g = _mm512_maskz_div_ps(divide, g, m);
  b = _mm512_maskz_div_ps(divide, b, m);
}

DENOIR_VECTOR_STEP void Pixels16Float(float* at) {
  __m512 a = _mm512_loadu_ps(at), r = _mm512_loadu_ps(at + 16);
  __m512 g = _mm512_loadu_ps(at + 32), b = _mm512_loadu_ps(at + 48);
  Transpose(a, r, g, b);
  ChannelsFloat(a, r, g, b);
  Transpose(a, r, g, b);
  _mm512_storeu_ps(at, a);
  _mm512_storeu_ps(at + 16, r);
  _mm512_storeu_ps(at + 32, g);
  _mm512_storeu_ps(at + 48, b);
}

void RowFloat(PF_PixelFloat* px, int32_t count) {
  const int32_t head = PixelsBeforeLine(px, count);
  if (head > 0) MaskedPixelsFloat(px, head);
  int32_t i = head;
  for (; i + 16 <= count; i += 16) {
    PrefetchPast<256>(px + i);
    Pixels16Float(&px[i].alpha);
  }
  for (; i + 4 <= count; i += 4) {
    _mm512_storeu_ps(&px[i].alpha, PixelsFloat(_mm512_loadu_ps(&px[i].alpha)));
  }
  if (i < count) MaskedPixelsFloat(px + i, count - i);
}

// 16-bit R, G, B, A at full scale 65535, sixteen pixels in two vectors, taken
// apart and put together as Pixels16 does. Colours: Quotient65535, 0 where
// m is 0 (alpha is not multiplied in here). Alpha:
// p / 65535 for p = alpha * m < 2^32 is (p + (p >> 16) + 1) >> 16, exact over
// that range.
DENOIR_VECTOR_STEP void RgbaPixels16(__m512i& v0, __m512i& v1) {
  const __m512i r = Channel16(v0, v1, 0);
  const __m512i g = Channel16(v0, v1, 1);
  const __m512i b = Channel16(v0, v1, 2);
  const __m512i a = Channel16(v0, v1, 3);
  const __m512i m = _mm512_max_epi32(_mm512_max_epi32(r, g), b);
  const __m512 ratio = NonzeroRatioOf(m);  // the colours of black stay 0
  const __m512i qr = Quotient65535(r, ratio, m);
  const __m512i qg = Quotient65535(g, ratio, m);
  const __m512i qb = Quotient65535(b, ratio, m);
  const __m512i p = _mm512_mullo_epi32(a, m);
  const __m512i alpha = _mm512_srli_epi32(
      _mm512_add_epi32(_mm512_add_epi32(p, _mm512_srli_epi32(p, 16)), _mm512_set1_epi32(1)), 16);
  const __m512i pairs = _mm512_load_si512(kPairWords);
  const __m512i rg = _mm512_permutex2var_epi16(qr, pairs, qg);
  const __m512i ba = _mm512_permutex2var_epi16(qb, pairs, alpha);
  v0 = _mm512_permutex2var_epi32(rg, _mm512_load_si512(kFirstPixels), ba);
  v1 = _mm512_permutex2var_epi32(rg, _mm512_load_si512(kLastPixels), ba);
}

inline void MaskedRgbaPixels16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t n) {
  const auto first = static_cast<__mmask8>(n >= 8 ? 0xFF : (1u << n) - 1);
  const auto second = static_cast<__mmask8>(n > 8 ? (1u << (n - 8)) - 1 : 0);
  __m512i v0 = _mm512_maskz_loadu_epi64(first, src);
  __m512i v1 = _mm512_maskz_loadu_epi64(second, src + 8);
  RgbaPixels16(v0, v1);
  _mm512_mask_storeu_epi64(dst, first, v0);
  _mm512_mask_storeu_epi64(dst + 8, second, v1);
}

void RgbaRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count) {
  const int32_t head = PixelsBeforeLine(dst, count);
  if (head > 0) MaskedRgbaPixels16(src, dst, head);
  int32_t i = head;
  for (; i + 16 <= count; i += 16) {
    PrefetchPast<128>(src + i);
    __m512i v0 = _mm512_loadu_si512(src + i);
    __m512i v1 = _mm512_loadu_si512(src + i + 8);
    RgbaPixels16(v0, v1);
    _mm512_storeu_si512(dst + i, v0);
    _mm512_storeu_si512(dst + i + 8, v1);
  }
  if (i < count) MaskedRgbaPixels16(src + i, dst + i, count - i);
}

// Float R, G, B, A: PixelsFloat with the alpha lanes last.
DENOIR_VECTOR_STEP __m512 RgbaPixelsFloat(__m512 v) {
  const __m512 red = _mm512_permute_ps(v, 0x00);
  const __m512 green = _mm512_permute_ps(v, 0x55);
  const __m512 blue = _mm512_permute_ps(v, 0xAA);
  const __m512 m = _mm512_max_ps(blue, _mm512_max_ps(green, red));
  const __mmask16 divide =
      _mm512_cmp_ps_mask(m, _mm512_set1_ps(scalar::kFloatThreshold), _CMP_GT_OQ);
  const __m512 colours = _mm512_maskz_div_ps(divide, v, m);
  return _mm512_mask_mul_ps(colours, 0x8888, m, v);
}

inline void MaskedRgbaPixelsFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t n) {
  const __mmask16 lanes = FirstLanes(4 * n);
  _mm512_mask_storeu_ps(&dst->red, lanes, RgbaPixelsFloat(_mm512_maskz_loadu_ps(lanes, &src->red)));
}

// Sixteen pixels, one channel a vector (R, G, B, A after the transpose), as
// Pixels16Float.
DENOIR_VECTOR_STEP void RgbaPixels16Float(const float* from, float* to) {
  __m512 r = _mm512_loadu_ps(from), g = _mm512_loadu_ps(from + 16);
  __m512 b = _mm512_loadu_ps(from + 32), a = _mm512_loadu_ps(from + 48);
  Transpose(r, g, b, a);
  ChannelsFloat(a, r, g, b);
  Transpose(r, g, b, a);
  _mm512_storeu_ps(to, r);
  _mm512_storeu_ps(to + 16, g);
  _mm512_storeu_ps(to + 32, b);
  _mm512_storeu_ps(to + 48, a);
}

void RgbaRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count) {
  const int32_t head = PixelsBeforeLine(dst, count);
  if (head > 0) MaskedRgbaPixelsFloat(src, dst, head);
  int32_t i = head;
  for (; i + 16 <= count; i += 16) {
    PrefetchPast<256>(src + i);
    RgbaPixels16Float(&src[i].red, &dst[i].red);
  }
  for (; i + 4 <= count; i += 4) {
    _mm512_storeu_ps(&dst[i].red, RgbaPixelsFloat(_mm512_loadu_ps(&src[i].red)));
  }
  if (i < count) MaskedRgbaPixelsFloat(src + i, dst + i, count - i);
}

constexpr RowKernels kAvx512{"avx512",
                             Isa::kAvx512,
                             Row8,
                             Row16,
                             RowFloat,
                             avx512::RgbaRow8,
                             avx512::MixedRgbaRow8,
                             RgbaRow16,
                             RgbaRowFloat,
                             avx512::PremultipliedRow8,
                             avx512::PremultipliedRow16,
                             avx512::PremultipliedRowFloat};
constexpr RowKernels kAvx512Vbmi{"avx512vbmi",
                                 Isa::kAvx512Vbmi,
                                 avx512::Row8Vbmi,
                                 Row16,
                                 RowFloat,
                                 avx512::RgbaRow8,
                                 avx512::MixedRgbaRow8,
                                 RgbaRow16,
                                 RgbaRowFloat,
                                 avx512::PremultipliedRow8,
                                 avx512::PremultipliedRow16,
                                 avx512::PremultipliedRowFloat};

}  // namespace

const RowKernels* Avx512RowKernels() { return &kAvx512; }
const RowKernels* Avx512VbmiRowKernels() { return &kAvx512Vbmi; }

}  // namespace denoir

#pragma GCC pop_options
#pragma GCC diagnostic pop

#else

namespace denoir {
const RowKernels* Avx512RowKernels() { return nullptr; }
const RowKernels* Avx512VbmiRowKernels() { return nullptr; }
}  // namespace denoir

#endif
