// The AVX2 row kernels: the SSE2 methods (see kernels_sse2.cpp for why each is
// exact) on 256-bit vectors. Every header is included before the target
// switch, so no inline function of theirs is compiled for AVX2; the helpers
// here have internal linkage. Each row's tail goes to the scalar reference.
#include "core/kernels_avx2_rgba.h"

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)

#include <immintrin.h>

#include "core/float_mode.h"
#include "core/prefetch.h"
#include "core/scalar_kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "core/kernels_avx2_steps.h"

namespace denoir {
namespace {

using avx2::Transpose;

// The leading pixels of a row of count that go to the scalar reference so
// that the vector stores from p on are 32-byte aligned and never straddle
// two cache lines; none when p is not aligned to its own channel size.
template <typename Pixel>
inline int32_t HeadPixels(const void* p, int32_t count) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at % sizeof(Pixel) != 0) return 0;
  const auto head = static_cast<int32_t>(((32 - (at & 31)) & 31) / sizeof(Pixel));
  return head < count ? head : count;
}

// 8-bit, eight pixels at a time, without the table, colours taken times 256
// as in the SSE2 kernel: truncating c * scale is the table entry once the
// packs saturate 256 to 255 (and INT_MIN to 0). The scale is raised before
// the division, not after it, which saves an add a step: the numerator is 256
// raised by two units in the last place, 256 (1 + 2^-22), so
// RN(256 (1 + 2^-22) / m) lies within (256 / m)(1 + 2^-22)(1 +- 2^-24), inside
// the SSE2 kernel's [256 / m, (256 / m)(1 + 2^-21)]. For m == 0 the scale is
// infinity, and 0 times it a NaN, as there.
struct Row8Constants {
  Row8Constants() {}  // defined here, so compiled for AVX2
  const __m256 raised_full_scale = _mm256_set1_ps(256.0f + 0x1p-14f);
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
};

inline __m256i Convert8(const Row8Constants& k, __m256i v) {
  const __m256i r = _mm256_and_si256(v, k.red_byte);
  const __m256i g = _mm256_shuffle_epi8(v, k.take_green);
  const __m256i b = _mm256_shuffle_epi8(v, k.take_blue);
  const __m256i m = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
  const __m256 scale = _mm256_div_ps(k.raised_full_scale, _mm256_cvtepi32_ps(m));
  const __m256i qr = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(r), scale));
  const __m256i qg = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(g), scale));
  const __m256i qb = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(b), scale));
  // (alpha * m * 256) >> 16 is (alpha * m) >> 8.
  const __m256i alpha = _mm256_mulhi_epu16(_mm256_and_si256(v, k.alpha_byte), m);
  const __m256i planar =
      _mm256_packus_epi16(_mm256_packus_epi32(alpha, qr), _mm256_packus_epi32(qg, qb));
  return _mm256_shuffle_epi8(planar, k.interleave);
}

// After the head, sixteen pixels (one cache line) a step while they last,
// then eight.
void Row8(const PF_Pixel* src, PF_Pixel* dst, int32_t count, const uint8_t* table) {
  const int32_t head = HeadPixels<PF_Pixel>(dst, count);
  scalar::RemoveBlackRow8(src, dst, head, table);
  src += head;
  dst += head;
  count -= head;
  const Row8Constants k;
  const auto* from = reinterpret_cast<const __m256i*>(src);
  auto* to = reinterpret_cast<__m256i*>(dst);
  int32_t i = 0;
  for (; i + 16 <= count; i += 16, from += 2, to += 2) {
    PrefetchPast<64>(src + i);
    const __m256i v0 = _mm256_loadu_si256(from);
    const __m256i v1 = _mm256_loadu_si256(from + 1);
    _mm256_storeu_si256(to, Convert8(k, v0));
    _mm256_storeu_si256(to + 1, Convert8(k, v1));
  }
  if (i + 8 <= count) {
    _mm256_storeu_si256(to, Convert8(k, _mm256_loadu_si256(from)));
    i += 8;
  }
  _mm256_zeroupper();
  scalar::RemoveBlackRow8(src + i, dst + i, count - i, table);
}

// 16-bit, eight pixels a step, in planar 32-bit lanes: in each half the
// first run's two pixels, then the second run's, [0, 1, 4, 5 | 2, 3, 6, 7].
// Each colour is one division rounded toward zero, as in the SSE2 kernel.
// For m == 0 (so c == 0) it is 0 / 0, a NaN, which truncates to INT_MIN and
// the unsigned saturating pack turns into 0.
void Row16(PF_Pixel16* px, int32_t count) {
  const int32_t head = HeadPixels<PF_Pixel16>(px, count);
  scalar::RemoveBlackRow16(px, head);
  px += head;
  count -= head;
  const __m256i low_half = _mm256_set1_epi32(0xFFFF);
  // Each 32-bit lane's upper half moved to its lower half, the upper cleared.
  const __m256i high_half =
      _mm256_setr_epi8(2, 3, -1, -1, 6, 7, -1, -1, 10, 11, -1, -1, 14, 15, -1, -1, 2, 3, -1, -1, 6,
                       7, -1, -1, 10, 11, -1, -1, 14, 15, -1, -1);
  const __m256 to_scale = _mm256_set1_ps(1.0f / 32768.0f);
  const RowTowardZero rounding;
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i* at = reinterpret_cast<__m256i*>(px + i);
    PrefetchPast<64>(px + i);
    const __m256i v0 = _mm256_loadu_si256(at);
    const __m256i v1 = _mm256_loadu_si256(at + 1);
    // Per pixel, 32-bit lanes (alpha, green) and (red, blue).
    const __m256 ag0 = _mm256_castsi256_ps(_mm256_and_si256(v0, low_half));
    const __m256 ag1 = _mm256_castsi256_ps(_mm256_and_si256(v1, low_half));
    const __m256 rb0 = _mm256_castsi256_ps(_mm256_shuffle_epi8(v0, high_half));
    const __m256 rb1 = _mm256_castsi256_ps(_mm256_shuffle_epi8(v1, high_half));
    const __m256i a = _mm256_castps_si256(_mm256_shuffle_ps(ag0, ag1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i g = _mm256_castps_si256(_mm256_shuffle_ps(ag0, ag1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(rb0, rb1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i b = _mm256_castps_si256(_mm256_shuffle_ps(rb0, rb1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i m = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    const __m256 divisor = _mm256_mul_ps(_mm256_cvtepi32_ps(m), to_scale);
    const __m256i qr = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(r), divisor));
    const __m256i qg = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(g), divisor));
    const __m256i qb = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(b), divisor));
    // The low 16 bits of (alpha * m) >> 15; the product fits 32 bits.
    const __m256i alpha =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(a, m), 15), low_half);
    // Sixteen-bit (alpha, green) and (red, blue) runs, then back to pixels:
    // per half [a r a r ...], [g b g b ...], then whole pixels in run order.
    const __m256i ag = _mm256_packus_epi32(alpha, qg);
    const __m256i rb = _mm256_packus_epi32(qr, qb);
    const __m256i ar = _mm256_unpacklo_epi16(ag, rb);
    const __m256i gb = _mm256_unpackhi_epi16(ag, rb);
    _mm256_storeu_si256(at, _mm256_unpacklo_epi32(ar, gb));
    _mm256_storeu_si256(at + 1, _mm256_unpackhi_epi32(ar, gb));
  }
  _mm256_zeroupper();
  scalar::RemoveBlackRow16(px + i, count - i);
}

// Float, eight pixels a step after the head, taken apart into one channel a
// vector so that only the colours are divided: three divisions for eight
// pixels where a vector of two whole pixels takes four. maxps(a, b) is
// a > b ? a : b with an ordered compare, the rule's own step; the colours are
// divided (true division) where m is above the threshold and +0 elsewhere.
void RowFloat(PF_PixelFloat* px, int32_t count) {
  const int32_t head = HeadPixels<PF_PixelFloat>(px, count);
  scalar::RemoveBlackRowFloat(px, head);
  px += head;
  count -= head;
  const __m256 threshold = _mm256_set1_ps(scalar::kFloatThreshold);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    float* at = &px[i].alpha;
    PrefetchPast<128>(px + i);
    __m256 a = _mm256_loadu_ps(at), r = _mm256_loadu_ps(at + 8);
    __m256 g = _mm256_loadu_ps(at + 16), b = _mm256_loadu_ps(at + 24);
    Transpose(a, r, g, b);
    const __m256 m = _mm256_max_ps(b, _mm256_max_ps(g, r));
    const __m256 divide = _mm256_cmp_ps(m, threshold, _CMP_GT_OQ);
    a = _mm256_mul_ps(m, a);
    r = _mm256_and_ps(_mm256_div_ps(r, m), divide);
    g = _mm256_and_ps(_mm256_div_ps(g, m), divide);
    b = _mm256_and_ps(_mm256_div_ps(b, m), divide);
    Transpose(a, r, g, b);
    _mm256_storeu_ps(at, a);
    _mm256_storeu_ps(at + 8, r);
    _mm256_storeu_ps(at + 16, g);
    _mm256_storeu_ps(at + 24, b);
  }
  _mm256_zeroupper();
  scalar::RemoveBlackRowFloat(px + i, count - i);
}

constexpr RowKernels kAvx2{"avx2",
                           Isa::kAvx2,
                           Row8,
                           Row16,
                           RowFloat,
                           avx2::RgbaRow8,
                           avx2::MixedRgbaRow8,
                           scalar::RemoveBlackRgbaRow16,
                           scalar::RemoveBlackRgbaRowFloat,
                           avx2::PremultipliedRow8,
                           avx2::PremultipliedRow16,
                           avx2::PremultipliedRowFloat};

}  // namespace

const RowKernels* Avx2RowKernels() { return &kAvx2; }

}  // namespace denoir

#pragma GCC pop_options

#else

namespace denoir {
const RowKernels* Avx2RowKernels() { return nullptr; }
}  // namespace denoir

#endif
