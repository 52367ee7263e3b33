// The AVX2 row kernels: the SSE2 methods (see kernels_sse2.cpp for why each is
// exact) on 256-bit vectors. Every header is included before the target
// switch, so no inline function of theirs is compiled for AVX2; the helpers
// here have internal linkage. Each row's tail goes to the scalar reference.
#include "core/row_kernels.h"

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)

#include <immintrin.h>

#include "core/prefetch.h"
#include "core/scalar_kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace denoir {
namespace {

// The raised scale of kernels_sse2.cpp, where the exactness is argued.
inline __m256 RaisedQuotient(__m256 n, __m256 m) {
  return _mm256_castsi256_ps(
      _mm256_add_epi32(_mm256_castps_si256(_mm256_div_ps(n, m)), _mm256_set1_epi32(2)));
}

// 8-bit, eight pixels a step, without the table, colours taken times 256 as in
// the SSE2 kernel: truncating c * scale is the table entry once the packs
// saturate 256 to 255 (and INT_MIN to 0).
void Row8(const PF_Pixel* src, PF_Pixel* dst, int32_t count, const uint8_t* table) {
  const __m256 full_scale = _mm256_set1_ps(256.0f);
  const __m256i red_byte = _mm256_set1_epi32(0xFF00);
  const __m256i alpha_byte = _mm256_set1_epi32(0xFF);
  // Each pixel's green and blue into the second byte of its 32-bit lane.
  const __m256i take_green =
      _mm256_setr_epi8(-1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1,
                       -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1);
  const __m256i take_blue =
      _mm256_setr_epi8(-1, 3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1, 3, -1, -1,
                       -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1);
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                              0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    PrefetchAhead<8>(src, i, count);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i r = _mm256_and_si256(v, red_byte);
    const __m256i g = _mm256_shuffle_epi8(v, take_green);
    const __m256i b = _mm256_shuffle_epi8(v, take_blue);
    const __m256i m = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    const __m256 scale = RaisedQuotient(full_scale, _mm256_cvtepi32_ps(m));
    const __m256i qr = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(r), scale));
    const __m256i qg = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(g), scale));
    const __m256i qb = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(b), scale));
    // (alpha * m * 256) >> 16 is (alpha * m) >> 8.
    const __m256i alpha = _mm256_mulhi_epu16(_mm256_and_si256(v, alpha_byte), m);
    const __m256i planar =
        _mm256_packus_epi16(_mm256_packus_epi32(alpha, qr), _mm256_packus_epi32(qg, qb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_shuffle_epi8(planar, interleave));
  }
  _mm256_zeroupper();
  scalar::RemoveBlackRow8(src + i, dst + i, count - i, table);
}

// (c << 15) / m in eight 32-bit lanes, from the raised scale of max(m, 1):
// the floor or one more, then one exact step down.
inline __m256i Quotient16(__m256i c, __m256i m, __m256 scale) {
  const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(c), scale));
  const __m256i num = _mm256_slli_epi32(c, 15);
  return _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_mullo_epi32(q, m), num));
}

// 16-bit, eight pixels a step, in planar 32-bit lanes: in each half the
// first run's two pixels, then the second run's, [0, 1, 4, 5 | 2, 3, 6, 7].
void Row16(PF_Pixel16* px, int32_t count) {
  const __m256i low_half = _mm256_set1_epi32(0xFFFF);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256 full_scale = _mm256_set1_ps(32768.0f);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i* at = reinterpret_cast<__m256i*>(px + i);
    PrefetchAhead<8>(px, i, count);
    const __m256i v0 = _mm256_loadu_si256(at);
    const __m256i v1 = _mm256_loadu_si256(at + 1);
    // Per pixel, 32-bit lanes (alpha, green) and (red, blue).
    const __m256 ag0 = _mm256_castsi256_ps(_mm256_and_si256(v0, low_half));
    const __m256 ag1 = _mm256_castsi256_ps(_mm256_and_si256(v1, low_half));
    const __m256 rb0 = _mm256_castsi256_ps(_mm256_srli_epi32(v0, 16));
    const __m256 rb1 = _mm256_castsi256_ps(_mm256_srli_epi32(v1, 16));
    const __m256i a = _mm256_castps_si256(_mm256_shuffle_ps(ag0, ag1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i g = _mm256_castps_si256(_mm256_shuffle_ps(ag0, ag1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(rb0, rb1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i b = _mm256_castps_si256(_mm256_shuffle_ps(rb0, rb1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i m = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    const __m256 scale = RaisedQuotient(full_scale, _mm256_cvtepi32_ps(_mm256_max_epi32(m, one)));
    const __m256i qr = Quotient16(r, m, scale);
    const __m256i qg = Quotient16(g, m, scale);
    const __m256i qb = Quotient16(b, m, scale);
    // The low 16 bits of (alpha * m) >> 15; the product fits 32 bits.
    const __m256i alpha =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(a, m), 15), low_half);
    // Back to (alpha, red) and (green, blue) pairs, then to the two runs.
    const __m256i ar = _mm256_or_si256(alpha, _mm256_slli_epi32(qr, 16));
    const __m256i gb = _mm256_or_si256(qg, _mm256_slli_epi32(qb, 16));
    _mm256_storeu_si256(at, _mm256_unpacklo_epi32(ar, gb));
    _mm256_storeu_si256(at + 1, _mm256_unpackhi_epi32(ar, gb));
  }
  _mm256_zeroupper();
  scalar::RemoveBlackRow16(px + i, count - i);
}

// Float, two pixels a step.
void RowFloat(PF_PixelFloat* px, int32_t count) {
  const __m256 threshold = _mm256_set1_ps(scalar::kFloatThreshold);
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    float* at = &px[i].alpha;
    PrefetchAhead<2>(px, i, count);
    const __m256 v = _mm256_loadu_ps(at);
    const __m256 red = _mm256_permute_ps(v, 0x55);
    const __m256 green = _mm256_permute_ps(v, 0xAA);
    const __m256 blue = _mm256_permute_ps(v, 0xFF);
    const __m256 m = _mm256_max_ps(blue, _mm256_max_ps(green, red));
    const __m256 alpha = _mm256_mul_ps(m, v);
    const __m256 colours =
        _mm256_and_ps(_mm256_div_ps(v, m), _mm256_cmp_ps(m, threshold, _CMP_GT_OQ));
    _mm256_storeu_ps(at, _mm256_blend_ps(colours, alpha, 0x11));
  }
  _mm256_zeroupper();
  scalar::RemoveBlackRowFloat(px + i, count - i);
}

constexpr RowKernels kAvx2{"avx2", Row8, Row16, RowFloat};

}  // namespace

const RowKernels* Avx2RowKernels() { return &kAvx2; }

}  // namespace denoir

#pragma GCC pop_options

#else

namespace denoir {
const RowKernels* Avx2RowKernels() { return nullptr; }
}  // namespace denoir

#endif
