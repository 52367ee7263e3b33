// The AVX2 rows of R, G, B, A pixels in one pass: the 8-bit rule from an
// R, G, B, A source to a straight R, G, B, A destination (no swizzle), and
// the rows from a straight or premultiplied source to a premultiplied
// destination (made straight, the rule, premultiplied, in the registers).
// Each takes one channel a vector in 32-bit lanes, as the AVX-512 rows do
// (kernels_avx512_premultiplied.cpp) on sixteen; each step below states why
// it gives the scalar reference's bytes.
// The rows to a premultiplied destination stream whole lines past the caches
// to the destination's aligned lines, as there; the pixels before the first
// line boundary and after the last whole step take the scalar reference.
// Every header is included before the target switch.
#include "core/kernels_avx2_rgba.h"

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)

#include <immintrin.h>

#include "core/mix.h"
#include "core/prefetch.h"
#include "core/scalar_kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "core/kernels_avx2_steps.h"

// Inlined into every row loop: a call would pass the vectors through memory
// on Win64.
#define DENOIR_STEP inline __attribute__((always_inline))

namespace denoir {
namespace avx2 {
namespace {

// The pixels before a row's first 64-byte boundary, at most count; all of
// them where the row is not aligned to its own channel size (it meets no
// boundary a whole pixel at a time).
template <typename Pixel>
inline int32_t PixelsBeforeLine(const Pixel* row, int32_t count) {
  const auto at = reinterpret_cast<uintptr_t>(row);
  if (at % sizeof(Pixel) != 0) return count;
  const auto n = static_cast<int32_t>((0 - at) % 64 / sizeof(Pixel));
  return n < count ? n : count;
}

// floor(n / d) from an estimate q that is it or one above it: one lower where
// the remainder n - q * d (exact in 32 bits, however n wraps) is negative.
DENOIR_STEP __m256i Corrected(__m256i q, __m256i n, __m256i d) {
  const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
  return _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));  // - 1 where r < 0
}

// round(c * a / 65535) = (c * a + 32767) / 65535 for 16-bit c and a: with
// x = c * a + 32768 (below 2^32), (x + (x >> 16)) >> 16, exact for every
// product up to 65535^2 (each checked).
DENOIR_STEP __m256i Premultiplied16(__m256i c, __m256i a) {
  const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(c, a), _mm256_set1_epi32(32768));
  return _mm256_srli_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 16)), 16);
}

// 8-bit premultiplied to straight: min((c * 255 + a / 2) / a, 255). The
// numerator n (below 2^16, exact as a float) times the raised reciprocal
// (1 + 2^-20) / a rounded to nearest, which lies in
// [1 / a, (1 / a)(1 + 2^-19)], truncated: the product is not below n / a, and
// where n / a < 255 it exceeds it by less than 255 * 2^-19 plus half a unit
// in the last place below 256 (2^-17), short of the 1 / a >= 1 / 255 by
// which a quotient that is not an integer lies below the next one. Where a
// is 0 the product is infinite or a NaN, INT_MIN truncated, and the unsigned
// minimum makes it 255 in place of the rule's c: a pixel of alpha 0 comes
// out all 0 from any colour.
DENOIR_STEP __m256i Straight8(__m256i c, __m256i a, __m256 reciprocal) {
  const __m256i num =
      _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(c, 8), c), _mm256_srli_epi32(a, 1));
  const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(num), reciprocal));
  return _mm256_min_epu32(q, _mm256_set1_epi32(255));
}

// The 8-bit rule's colours without a float product each: the VBMI row's
// multiplier R = floor((2^24 + 256) / m) (kernels_avx512_vbmi.cpp states why
// floor(c R / 2^16) is the table entry for c <= m, 256 where c == m), here
// in 32-bit lanes, where c R <= 2^24 + 256 is exact: a multiply and a shift
// a colour. Where m is 0, R is INT_MIN and c is 0, so the product is 0.
DENOIR_STEP __m256i Multiplier8(__m256i m) {
  const __m256 numerator = _mm256_set1_ps(16777472.0f);  // 2^24 + 256
  return _mm256_cvttps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(m)));
}
DENOIR_STEP __m256i Rule8(__m256i c, __m256i multiplier) {
  return _mm256_srli_epi32(_mm256_mullo_epi32(c, multiplier), 16);
}

// round(min(c, 255) * w / 255) in 16-bit lanes, w <= 255: the colour clamped
// (the rule's 256 is 255), then (x + 127) / 255 for x = c * w <= 65025, which
// is the high word of (x + 128) * 257 over that range (every x checked).
DENOIR_STEP __m256i Premultiplied16Lanes(__m256i c, __m256i w) {
  const __m256i x = _mm256_add_epi16(
      _mm256_mullo_epi16(_mm256_min_epu16(c, _mm256_set1_epi16(255)), w), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

enum class Out { kStraight, kFromStraight, kFromPremultiplied };

// Eight R, G, B, A pixels through the rule to straight or to premultiplied
// pixels.
template <Out kOut>
DENOIR_STEP __m256i Pixels8(__m256i v) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i a = _mm256_srli_epi32(v, 24);
  // Each pixel's green and blue byte into the low byte of its lane.
  const __m256i take_green =
      _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1,
                       5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
  const __m256i take_blue =
      _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1,
                       6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
  __m256i r = _mm256_and_si256(v, byte);
  __m256i g = _mm256_shuffle_epi8(v, take_green);
  __m256i b = _mm256_shuffle_epi8(v, take_blue);
  if constexpr (kOut == Out::kFromPremultiplied) {
    const __m256 reciprocal = _mm256_div_ps(_mm256_set1_ps(1.0f + 0x1p-20f), _mm256_cvtepi32_ps(a));
    r = Straight8(r, a, reciprocal);
    g = Straight8(g, a, reciprocal);
    b = Straight8(b, a, reciprocal);
  }
  const __m256i m = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
  const __m256i multiplier = Multiplier8(m);
  // alpha * m <= 65025 fits the low word of each lane, whose high words are 0.
  const __m256i alpha = _mm256_srli_epi32(_mm256_mullo_epi16(a, m), 8);
  // Per 128-bit lane four R and four G, four B and four A in 16-bit lanes;
  // 256 stays, for the byte pack to saturate to 255.
  __m256i rg = _mm256_packus_epi32(Rule8(r, multiplier), Rule8(g, multiplier));
  __m256i ba = _mm256_packus_epi32(Rule8(b, multiplier), alpha);
  if constexpr (kOut != Out::kStraight) {
    // Alpha's own lanes are taken times 255 / 255: kept.
    rg = Premultiplied16Lanes(rg, _mm256_packus_epi32(alpha, alpha));
    ba = Premultiplied16Lanes(ba, _mm256_packus_epi32(alpha, _mm256_set1_epi32(255)));
  }
  // Per 128-bit lane the bytes come out as four R, four G, four B, four A.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                              0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm256_shuffle_epi8(_mm256_packus_epi16(rg, ba), interleave);
}

// 16-bit premultiplied to straight: min((c * 65535 + a / 2) / a, 65535),
// estimated as c * ratio + 1/2 in single precision for ratio the raised
// 65535 / a (RatioOf): not below the quotient, whose fraction is what a / 2
// truncated leaves. Where the quotient is below full the estimate lies less
// than one above it (at most 1 / (2 a) from that fraction, plus 0.07), so
// truncating gives it or one more, and the remainder (exact in 32 bits
// although the numerator may pass 2^31) corrects it;
// where it is not (c >= a), the estimate and its correction are at least
// full, or past 2^31 (INT_MIN truncated, INT_MAX corrected), and the unsigned
// minimum makes them full. Where a is 0 that is full in place of the rule's
// c: a pixel of alpha 0 comes out all 0 from any colour.
DENOIR_STEP __m256i Straight16(__m256i c, __m256i a, __m256 ratio) {
  const __m256i num =
      _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(c, 16), c), _mm256_srli_epi32(a, 1));
  const __m256i q = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(c), ratio), _mm256_set1_ps(0.5f)));
  return _mm256_min_epu32(Corrected(q, num, a), _mm256_set1_epi32(65535));
}

// 65535 / d raised by 2^-20, rounded to nearest: in
// [65535 / d, (65535 / d)(1 + 2^-20)], so a colour up to 65535 times it lies
// at most 0.07 above the true product, never below it. Infinity where d is 0.
DENOIR_STEP __m256 RatioOf(__m256i d) {
  return _mm256_div_ps(_mm256_set1_ps(65535.0f + 0x1p-5f), _mm256_cvtepi32_ps(d));
}

// The 16-bit rule's colour at full scale 65535, x * 65535 / m: x times
// RatioOf(m) truncated, the quotient or one more, then corrected by the
// remainder x * 65535 - q * m. Where m is 0, INT_MIN: alpha is 0 there, and
// the premultiplied product with it 0.
DENOIR_STEP __m256i Quotient65535(__m256i c, __m256 ratio, __m256i m) {
  const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(c), ratio));
  return Corrected(q, _mm256_sub_epi32(_mm256_slli_epi32(c, 16), c), m);
}

// Eight R, G, B, A pixels of two vectors, in planar 32-bit lanes in the
// order [0, 1, 4, 5 | 2, 3, 6, 7] (as kernels_avx2.cpp's Row16), to
// premultiplied pixels.
template <bool kPremultiplied>
DENOIR_STEP void Pixels16(__m256i& v0, __m256i& v1) {
  const __m256i low_half = _mm256_set1_epi32(0xFFFF);
  // Per pixel, 32-bit lanes (red, blue) and (green, alpha).
  const __m256 rb0 = _mm256_castsi256_ps(_mm256_and_si256(v0, low_half));
  const __m256 rb1 = _mm256_castsi256_ps(_mm256_and_si256(v1, low_half));
  const __m256 ga0 = _mm256_castsi256_ps(_mm256_srli_epi32(v0, 16));
  const __m256 ga1 = _mm256_castsi256_ps(_mm256_srli_epi32(v1, 16));
  __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(rb0, rb1, _MM_SHUFFLE(2, 0, 2, 0)));
  __m256i b = _mm256_castps_si256(_mm256_shuffle_ps(rb0, rb1, _MM_SHUFFLE(3, 1, 3, 1)));
  __m256i g = _mm256_castps_si256(_mm256_shuffle_ps(ga0, ga1, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i a = _mm256_castps_si256(_mm256_shuffle_ps(ga0, ga1, _MM_SHUFFLE(3, 1, 3, 1)));
  if constexpr (kPremultiplied) {
    const __m256 ratio = RatioOf(a);
    r = Straight16(r, a, ratio);
    g = Straight16(g, a, ratio);
    b = Straight16(b, a, ratio);
  }
  const __m256i m = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
  const __m256 ratio = RatioOf(m);
  // p / 65535 for p = alpha * m < 2^32 is (p + (p >> 16) + 1) >> 16.
  const __m256i p = _mm256_mullo_epi32(a, m);
  const __m256i alpha = _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_add_epi32(p, _mm256_srli_epi32(p, 16)), _mm256_set1_epi32(1)), 16);
  r = Premultiplied16(Quotient65535(r, ratio, m), alpha);
  g = Premultiplied16(Quotient65535(g, ratio, m), alpha);
  b = Premultiplied16(Quotient65535(b, ratio, m), alpha);
  // Per half [r r r r b b b b] and [g g g g a a a a], paired into
  // [r g r g ...] and [b a b a ...], then whole pixels in run order.
  const __m256i rb = _mm256_packus_epi32(r, b);
  const __m256i ga = _mm256_packus_epi32(g, alpha);
  const __m256i rg = _mm256_unpacklo_epi16(rb, ga);
  const __m256i ba = _mm256_unpackhi_epi16(rb, ga);
  v0 = _mm256_unpacklo_epi32(rg, ba);
  v1 = _mm256_unpackhi_epi32(rg, ba);
}

// Float, eight pixels: c / a where a != 0 (unordered: a NaN alpha divides),
// the rule's operations in its order (maxps(x, y) is x > y ? x : y, the
// rule's ordered step), then c * a.
template <RgbaSource kSource>
DENOIR_STEP void PixelsFloat(const float* from, float* to) {
  __m256 r = _mm256_loadu_ps(from), g = _mm256_loadu_ps(from + 8);
  __m256 b = _mm256_loadu_ps(from + 16), a = _mm256_loadu_ps(from + 24);
  Transpose(r, g, b, a);
  if constexpr (kSource == RgbaSource::kOpaque) a = _mm256_set1_ps(1.0f);
  if constexpr (kSource == RgbaSource::kPremultiplied) {
    const __m256 nonzero = _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    r = _mm256_blendv_ps(r, _mm256_div_ps(r, a), nonzero);
    g = _mm256_blendv_ps(g, _mm256_div_ps(g, a), nonzero);
    b = _mm256_blendv_ps(b, _mm256_div_ps(b, a), nonzero);
  }
  const __m256 m = _mm256_max_ps(b, _mm256_max_ps(g, r));
  const __m256 divide = _mm256_cmp_ps(m, _mm256_set1_ps(scalar::kFloatThreshold), _CMP_GT_OQ);
  a = _mm256_mul_ps(m, a);
  r = _mm256_mul_ps(_mm256_and_ps(_mm256_div_ps(r, m), divide), a);
  g = _mm256_mul_ps(_mm256_and_ps(_mm256_div_ps(g, m), divide), a);
  b = _mm256_mul_ps(_mm256_and_ps(_mm256_div_ps(b, m), divide), a);
  Transpose(r, g, b, a);
  _mm256_stream_ps(to, r);
  _mm256_stream_ps(to + 8, g);
  _mm256_stream_ps(to + 16, b);
  _mm256_stream_ps(to + 24, a);
}

// The whole steps of the rows to a premultiplied destination, from dst
// aligned to a line on: sixteen 8-bit or eight 16-bit pixels (one line), or
// eight float pixels (two), a step. An opaque source's alpha is taken as full
// (all ones at 8 and 16 bits, 1.0 in float) and its colour as straight.
template <RgbaSource kSource>
void Steps8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count) {
  constexpr Out kOut =
      kSource == RgbaSource::kPremultiplied ? Out::kFromPremultiplied : Out::kFromStraight;
  const __m256i full = _mm256_set1_epi32(kSource == RgbaSource::kOpaque ? 0xFF000000 : 0);
  for (int32_t i = 0; i + 16 <= count; i += 16) {
    PrefetchPast<64>(src + i);
    const auto* from = reinterpret_cast<const __m256i*>(src + i);
    auto* to = reinterpret_cast<__m256i*>(dst + i);
    const __m256i v0 = _mm256_or_si256(_mm256_loadu_si256(from), full);
    const __m256i v1 = _mm256_or_si256(_mm256_loadu_si256(from + 1), full);
    _mm256_stream_si256(to, Pixels8<kOut>(v0));
    _mm256_stream_si256(to + 1, Pixels8<kOut>(v1));
  }
}

template <RgbaSource kSource>
void Steps16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count) {
  const __m256i full = _mm256_set1_epi64x(
      kSource == RgbaSource::kOpaque ? static_cast<int64_t>(0xFFFF000000000000ull) : 0);
  for (int32_t i = 0; i + 8 <= count; i += 8) {
    PrefetchPast<64>(src + i);
    const auto* from = reinterpret_cast<const __m256i*>(src + i);
    auto* to = reinterpret_cast<__m256i*>(dst + i);
    __m256i v0 = _mm256_or_si256(_mm256_loadu_si256(from), full);
    __m256i v1 = _mm256_or_si256(_mm256_loadu_si256(from + 1), full);
    Pixels16<kSource == RgbaSource::kPremultiplied>(v0, v1);
    _mm256_stream_si256(to, v0);
    _mm256_stream_si256(to + 1, v1);
  }
}

template <RgbaSource kSource>
void StepsFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count) {
  for (int32_t i = 0; i + 8 <= count; i += 8) {
    PrefetchPast<128>(src + i);
    PixelsFloat<kSource>(&src[i].red, &dst[i].red);
  }
}

// The steps of a source state.
#define DENOIR_BY_SOURCE(steps, source)                                       \
  ((source) == RgbaSource::kPremultiplied ? steps<RgbaSource::kPremultiplied> \
   : (source) == RgbaSource::kOpaque      ? steps<RgbaSource::kOpaque>        \
                                          : steps<RgbaSource::kStraight>)

// The pixels before the destination's first line boundary and those after
// the last whole step through the scalar reference, whole steps between.
template <int32_t kStep, typename Pixel, typename Steps, typename Reference, typename... Args>
void Row(const Pixel* src, Pixel* dst, int32_t count, RgbaSource source, Steps steps,
         Reference reference, Args... args) {
  const int32_t head = PixelsBeforeLine(dst, count);
  reference(src, dst, head, source, args...);
  const int32_t whole = (count - head) / kStep * kStep;
  if (whole > 0) {
    steps(src + head, dst + head, whole);
    _mm_sfence();  // the streamed lines ordered before whatever follows
    _mm256_zeroupper();
  }
  reference(src + head + whole, dst + head + whole, count - head - whole, source, args...);
}

}  // namespace

void PremultipliedRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, RgbaSource source,
                       const uint8_t* table) {
  Row<16>(src, dst, count, source, DENOIR_BY_SOURCE(Steps8, source), scalar::PremultipliedRgbaRow8,
          table);
}

void PremultipliedRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count,
                        RgbaSource source) {
  Row<8>(src, dst, count, source, DENOIR_BY_SOURCE(Steps16, source),
         scalar::PremultipliedRgbaRow16);
}

void PremultipliedRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count,
                           RgbaSource source) {
  Row<8>(src, dst, count, source, DENOIR_BY_SOURCE(StepsFloat, source),
         scalar::PremultipliedRgbaRowFloat);
}

namespace {

// The host's mix of a result's bytes toward the source's by a 16.16 ratio,
// rounded half up, as MixWeightOf (mix.h) takes the ratio: base q or s plus
// floor((d w + 32768) / 65536) for d = s - q. In 16-bit words (the even
// bytes, then the odd ones) the product d w (|d w| < 2^23) has the high word
// hi and the low word lo, and the rounded quotient is hi + (lo >> 15). The
// sum lies in 0..255, so the quotients' low bytes added to the base's bytes,
// which wrap, give it.
struct Mix {
  bool from_result;
  __m256i w;
  explicit Mix(int32_t ratio) {
    const MixWeight m = MixWeightOf(ratio);
    from_result = m.from_result;
    w = _mm256_set1_epi16(m.weight);
  }

  // floor((d w + 32768) / 65536) in each word.
  DENOIR_STEP __m256i Quotient(__m256i d) const {
    return _mm256_add_epi16(_mm256_mulhi_epi16(d, w),
                            _mm256_srli_epi16(_mm256_mullo_epi16(d, w), 15));
  }
  DENOIR_STEP __m256i operator()(__m256i q, __m256i s) const {
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i even =
        Quotient(_mm256_sub_epi16(_mm256_and_si256(s, low), _mm256_and_si256(q, low)));
    const __m256i odd =
        Quotient(_mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi16(q, 8)));
    const __m256i quotients =
        _mm256_blendv_epi8(even, _mm256_slli_epi16(odd, 8), _mm256_set1_epi16(-256));
    return _mm256_add_epi8(from_result ? q : s, quotients);
  }
};

// The rule's result as it is.
struct Unmixed {
  DENOIR_STEP __m256i operator()(__m256i q, __m256i) const { return q; }
};

// The 8-bit rule from R, G, B, A to R, G, B, A, sixteen pixels a step with
// ordinary stores (the row may be in place, whose lines are in the cache
// already), each result vector then finished with its source vector; the
// tail through the scalar reference.
template <typename Finish, typename Tail>
DENOIR_STEP void StraightRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count,
                              const Finish& finish, Tail tail) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    PrefetchPast<64>(src + i);
    const auto* from = reinterpret_cast<const __m256i*>(src + i);
    auto* to = reinterpret_cast<__m256i*>(dst + i);
    const __m256i v0 = _mm256_loadu_si256(from), v1 = _mm256_loadu_si256(from + 1);
    _mm256_storeu_si256(to, finish(Pixels8<Out::kStraight>(v0), v0));
    _mm256_storeu_si256(to + 1, finish(Pixels8<Out::kStraight>(v1), v1));
  }
  _mm256_zeroupper();
  tail(src + i, dst + i, count - i);
}

}  // namespace

void RgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, const uint8_t* table) {
  StraightRow8(src, dst, count, Unmixed(), [table](const RgbaPixel8* s, RgbaPixel8* d, int32_t n) {
    scalar::RemoveBlackRgbaRow8(s, d, n, table);
  });
}

void MixedRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, int32_t ratio,
                   const uint8_t* table) {
  const Mix mix(ratio);
  StraightRow8(src, dst, count, mix, [table, ratio](const RgbaPixel8* s, RgbaPixel8* d, int32_t n) {
    scalar::MixedRgbaRow8(s, d, n, ratio, table);
  });
}

}  // namespace avx2
}  // namespace denoir

#pragma GCC pop_options

#endif
