// The AVX-512 rows from an R, G, B, A source, straight or premultiplied, to a
// premultiplied destination (F, BW and VL), for both AVX-512 sets: sixteen
// pixels a step, one channel a vector in 32-bit lanes (the 8-bit premultiply
// in 16-bit words), each pixel through the registers once (made straight, the rule, premultiplied)
// from the source row to the destination row. The whole vectors are streamed past the caches to the
// destination's aligned lines (the output of a frame is written once, and is not read again by the
// pass), so that its lines are not read first; the pixels before the first line boundary and after
// the last whole vector take the scalar reference. Every header is included before the target
// switch.
#include "core/row_kernels.h"

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)

// As in kernels_avx512.cpp: GCC 12's AVX-512 intrinsics trip the
// uninitialised-value warnings wherever they are inlined.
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
namespace avx512 {
namespace {

// round(c * a / 65535) for c * a < 2^32: with x = c * a + 32768,
// (x + (x >> 16)) >> 16. That is (y + 1 + (y >> 16)) >> 16 for
// y = x - 1 = c * a + 32767, exact over that range, with the 1 taken into
// the constant: y >> 16 and x >> 16 differ only where x is k 2^16, and there
// both sums shift to k.
DENOIR_VECTOR_STEP __m512i Premultiplied16(__m512i c, __m512i a) {
  const __m512i x = _mm512_add_epi32(_mm512_mullo_epi32(c, a), _mm512_set1_epi32(32768));
  return _mm512_srli_epi32(_mm512_add_epi32(x, _mm512_srli_epi32(x, 16)), 16);
}

// 16-bit premultiplied to straight: min((c * 65535 + a / 2) / a, 65535), for
// half = a / 2 and ratio = RatioOf(a), estimated as c * ratio + 1/2 in one
// rounding up: not below the quotient, whose fraction is what a / 2
// truncated leaves. Where the quotient is below full (c < a) the estimate is
// less than 1/2 + 2^-7 + 2^-8 above it, so truncating gives it or one more,
// and the remainder (exact in 32 bits although the numerator may pass 2^31)
// corrects it; where it is not, the estimate (below 2^32 for a >= 1) and its
// correction are at least full, and the unsigned minimum makes them full.
// Where a is 0 the estimate is infinite or a NaN, all ones truncated, so
// full in place of the rule's c: the alpha there is 0, and the pixel comes
// out all 0 from any colour.
DENOIR_VECTOR_STEP __m512i Straight16(__m512i c, __m512i a, __m512i half, __m512 ratio) {
  const __m512i num = _mm512_add_epi32(_mm512_sub_epi32(_mm512_slli_epi32(c, 16), c), half);
  const __m512i q = _mm512_cvttps_epu32(
      _mm512_fmadd_round_ps(_mm512_cvtepi32_ps(c), ratio, _mm512_set1_ps(0.5f), kUpward));
  return _mm512_min_epu32(Corrected(q, num, a), _mm512_set1_epi32(65535));
}

DENOIR_VECTOR_STEP void Pixels16(__m512i& v0, __m512i& v1, bool premultiplied) {
  __m512i r = Channel16(v0, v1, 0);
  __m512i g = Channel16(v0, v1, 1);
  __m512i b = Channel16(v0, v1, 2);
  const __m512i a = Channel16(v0, v1, 3);
  if (premultiplied) {
    const __m512 ratio = RatioOf(a);
    const __m512i half = _mm512_srli_epi32(a, 1);
    r = Straight16(r, a, half, ratio);
    g = Straight16(g, a, half, ratio);
    b = Straight16(b, a, half, ratio);
  }
  const __m512i m = _mm512_max_epi32(_mm512_max_epi32(r, g), b);
  // Where m is 0 the quotients are INT_MIN, and alpha 0.
  const __m512 ratio = RatioOf(m);
  // p / 65535 for p = alpha * m < 2^32 is (p + (p >> 16) + 1) >> 16.
  const __m512i p = _mm512_mullo_epi32(a, m);
  const __m512i alpha = _mm512_srli_epi32(
      _mm512_add_epi32(_mm512_add_epi32(p, _mm512_srli_epi32(p, 16)), _mm512_set1_epi32(1)), 16);
  r = Premultiplied16(Quotient65535(r, ratio, m), alpha);
  g = Premultiplied16(Quotient65535(g, ratio, m), alpha);
  b = Premultiplied16(Quotient65535(b, ratio, m), alpha);
  const __m512i pairs = _mm512_load_si512(kPairWords);
  const __m512i rg = _mm512_permutex2var_epi16(r, pairs, g);
  const __m512i ba = _mm512_permutex2var_epi16(b, pairs, alpha);
  v0 = _mm512_permutex2var_epi32(rg, _mm512_load_si512(kFirstPixels), ba);
  v1 = _mm512_permutex2var_epi32(rg, _mm512_load_si512(kLastPixels), ba);
}

// Float: c / a where a != 0 (unordered: a NaN alpha divides), the rule's
// operations in its order, then c * a.
DENOIR_VECTOR_STEP void PixelsFloat(const float* from, float* to, bool premultiplied, bool opaque) {
  __m512 r = _mm512_loadu_ps(from), g = _mm512_loadu_ps(from + 16);
  __m512 b = _mm512_loadu_ps(from + 32), a = _mm512_loadu_ps(from + 48);
  Transpose(r, g, b, a);
  if (opaque) a = _mm512_set1_ps(1.0f);
  if (premultiplied) {
    const __mmask16 nonzero = _mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_NEQ_UQ);
    r = _mm512_mask_div_ps(r, nonzero, r, a);
    g = _mm512_mask_div_ps(g, nonzero, g, a);
    b = _mm512_mask_div_ps(b, nonzero, b, a);
  }
  const __m512 m = _mm512_max_ps(b, _mm512_max_ps(g, r));
  const __mmask16 divide =
      _mm512_cmp_ps_mask(m, _mm512_set1_ps(scalar::kFloatThreshold), _CMP_GT_OQ);
  a = _mm512_mul_ps(m, a);
  r = _mm512_mul_ps(_mm512_maskz_div_ps(divide, r, m), a);
  g = _mm512_mul_ps(_mm512_maskz_div_ps(divide, g, m), a);
  b = _mm512_mul_ps(_mm512_maskz_div_ps(divide, b, m), a);
  Transpose(r, g, b, a);
  _mm512_stream_ps(to, r);
  _mm512_stream_ps(to + 16, g);
  _mm512_stream_ps(to + 32, b);
  _mm512_stream_ps(to + 48, a);
}

// An opaque source's alpha is taken as full (all ones at 8 and 16 bits, 1.0
// in float) and its colour as straight.
template <RgbaSource kSource>
void Row8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count) {
  constexpr Out8 kOut =
      kSource == RgbaSource::kPremultiplied ? Out8::kFromPremultiplied : Out8::kFromStraight;
  const __m512i full = _mm512_set1_epi32(kSource == RgbaSource::kOpaque ? 0xFF000000 : 0);
  for (int32_t i = 0; i + 16 <= count; i += 16) {
    PrefetchPast<64>(src + i);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i),
                        Pixels8<kOut>(_mm512_or_si512(_mm512_loadu_si512(src + i), full)));
  }
}

template <RgbaSource kSource>
void Row16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count) {
  const __m512i full = _mm512_set1_epi64(
      kSource == RgbaSource::kOpaque ? static_cast<int64_t>(0xFFFF000000000000ull) : 0);
  for (int32_t i = 0; i + 16 <= count; i += 16) {
    PrefetchPast<128>(src + i);
    __m512i v0 = _mm512_or_si512(_mm512_loadu_si512(src + i), full);
    __m512i v1 = _mm512_or_si512(_mm512_loadu_si512(src + i + 8), full);
    Pixels16(v0, v1, kSource == RgbaSource::kPremultiplied);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), v0);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i + 8), v1);
  }
}

template <RgbaSource kSource>
void RowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count) {
  for (int32_t i = 0; i + 16 <= count; i += 16) {
    PrefetchPast<256>(src + i);
    PixelsFloat(&src[i].red, &dst[i].red, kSource == RgbaSource::kPremultiplied,
                kSource == RgbaSource::kOpaque);
  }
}

// The row loop of a source state.
#define DENOIR_BY_SOURCE(row, source)                                       \
  ((source) == RgbaSource::kPremultiplied ? row<RgbaSource::kPremultiplied> \
   : (source) == RgbaSource::kOpaque      ? row<RgbaSource::kOpaque>        \
                                          : row<RgbaSource::kStraight>)

}  // namespace

// The pixels before the destination's first 64-byte boundary (all of them
// where its pixels meet none) and those after the last whole vector through
// the scalar reference, whole vectors between.
template <typename Pixel, typename Vectors, typename Reference, typename... Args>
void Row(const Pixel* src, Pixel* dst, int32_t count, RgbaSource source, Vectors vectors,
         Reference reference, Args... args) {
  const auto at = reinterpret_cast<uintptr_t>(dst);
  const int32_t head = at % sizeof(Pixel) != 0 ? count : PixelsBeforeLine(dst, count);
  reference(src, dst, head, source, args...);
  const int32_t whole = (count - head) / 16 * 16;
  if (whole > 0) {
    vectors(src + head, dst + head, whole);
    _mm_sfence();  // the streamed lines ordered before whatever follows
  }
  reference(src + head + whole, dst + head + whole, count - head - whole, source, args...);
}

void PremultipliedRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, RgbaSource source,
                       const uint8_t* table) {
  Row(src, dst, count, source, DENOIR_BY_SOURCE(Row8, source), scalar::PremultipliedRgbaRow8,
      table);
}

void PremultipliedRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count,
                        RgbaSource source) {
  Row(src, dst, count, source, DENOIR_BY_SOURCE(Row16, source), scalar::PremultipliedRgbaRow16);
}

void PremultipliedRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count,
                           RgbaSource source) {
  Row(src, dst, count, source, DENOIR_BY_SOURCE(RowFloat, source),
      scalar::PremultipliedRgbaRowFloat);
}

}  // namespace avx512
}  // namespace denoir

#pragma GCC pop_options
#pragma GCC diagnostic pop

#endif
