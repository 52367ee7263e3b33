// The 8-bit row of the AVX-512 VBMI set (F, BW, VL and VBMI): thirty-two
// pixels a step in 16-bit lanes, one channel a vector, the colours' quotients
// from integer multiplies. Its whole vectors start at the destination's first
// 64-byte boundary; the pixels before it and after them take the same steps
// under masks, as in kernels_avx512.cpp. Every header is included before the
// target switch.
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

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")

namespace denoir {
namespace avx512 {
namespace {

// The quotients without a division per colour. For c <= m <= 255
// and Q = 256 c / m, the integer R = floor((2^24 + 256) / m) lies in
// (2^24 / m, (2^24 + 256) / m], so c * R / 2^16 is not below Q and exceeds it
// by at most 256 c / (2^16 m) < 1 / m, while the next integer above Q is at
// least 1 / m above it: floor(c * R / 2^16) is floor(Q), the table entry, 256
// (c == m) saturating to 255 in the pack. With R = H 2^16 + L that floor is
// c * H + ((c * L) >> 16), a 16-bit multiply plus a high multiply, neither
// overflowing (c * H <= 256).
//
// R comes from one float division rounded to nearest and truncated:
// 2^24 + 256 is a float, for m a power of two the quotient is exact, and
// otherwise it lies in [2^(23-j), 2^(24-j)) for 2^j < m < 2^(j+1), spaced
// 2^-j, while the next integer above it is at least 1 / m > 2^(-j-1) away,
// so rounding never reaches it (nor falls below the floor, itself a float).
// m == 0 gives infinity, truncated to INT_MIN (H = 0x8000, L = 0), whose
// products with c == 0 are 0.
struct Words8 {
  __m512i alpha, red, green, blue;  // alpha already (A m) >> 8; colours c
  __m512i high, low;                // H and L of each pixel's R
};

// Byte k of pixel j of two vectors, a 32-pixel table: as the low byte of word
// j for the colours (their high bytes cleared by the permute's mask), as the
// high byte for alpha, so that (A m) >> 8 is the high half of A 256 times m.
struct ByteIndex {
  alignas(64) uint8_t at[64];
};
constexpr ByteIndex TakeChannel(int k) {
  ByteIndex t{};
  for (int j = 0; j < 32; ++j) {
    t.at[2 * j] = t.at[2 * j + 1] = static_cast<uint8_t>(4 * j + k);
  }
  return t;
}
constexpr ByteIndex kTakeChannel8[4] = {TakeChannel(0), TakeChannel(1), TakeChannel(2),
                                        TakeChannel(3)};
constexpr __mmask64 kLowBytes = 0x5555555555555555ull;

// R's low (half 0) or high (half 1) words of the even pixels' and the odd
// pixels' 32-bit lanes, back in pixel order.
struct WordIndex {
  alignas(64) uint16_t at[32];
};
constexpr WordIndex TakeHalf(int half) {
  WordIndex t{};
  for (int j = 0; j < 16; ++j) {
    t.at[2 * j] = static_cast<uint16_t>(2 * j + half);
    t.at[2 * j + 1] = static_cast<uint16_t>(32 + 2 * j + half);
  }
  return t;
}
constexpr WordIndex kLowHalves = TakeHalf(0), kHighHalves = TakeHalf(1);

// The packs leave alpha and red of pixels 8 L to 8 L + 7 in 128-bit lane L of
// the first (bytes 0-7 and 8-15), green and blue in the second (bit 6 of an
// index picks it); vector o of the result is pixels 16 o to 16 o + 15.
constexpr ByteIndex TakePixels(int o) {
  ByteIndex t{};
  for (int p = 0; p < 16; ++p) {
    const int j = 16 * o + p, at = 16 * (j / 8) + j % 8;
    t.at[4 * p] = static_cast<uint8_t>(at);
    t.at[4 * p + 1] = static_cast<uint8_t>(at + 8);
    t.at[4 * p + 2] = static_cast<uint8_t>(64 + at);
    t.at[4 * p + 3] = static_cast<uint8_t>(64 + at + 8);
  }
  return t;
}
constexpr ByteIndex kTakePixels[2] = {TakePixels(0), TakePixels(1)};

DENOIR_VECTOR_STEP __m512i Index(const ByteIndex& t) { return _mm512_load_si512(t.at); }
DENOIR_VECTOR_STEP __m512i Index(const WordIndex& t) { return _mm512_load_si512(t.at); }

// R = floor((2^24 + 256) / m) for m in 32-bit lanes.
DENOIR_VECTOR_STEP __m512i Multiplier8(__m512i m) {
  const __m512 numerator = _mm512_set1_ps(16777472.0f);  // 2^24 + 256
  return _mm512_cvttps_epi32(_mm512_div_round_ps(numerator, _mm512_cvtepi32_ps(m), kNearest));
}

// Pixels 0-15 and 16-31 to channels, m, alpha and R.
DENOIR_VECTOR_STEP Words8 Divide8(__m512i v0, __m512i v1) {
  Words8 w;
  w.red = _mm512_maskz_permutex2var_epi8(kLowBytes, v0, Index(kTakeChannel8[1]), v1);
  w.green = _mm512_maskz_permutex2var_epi8(kLowBytes, v0, Index(kTakeChannel8[2]), v1);
  w.blue = _mm512_maskz_permutex2var_epi8(kLowBytes, v0, Index(kTakeChannel8[3]), v1);
  const __m512i alpha256 =
      _mm512_maskz_permutex2var_epi8(~kLowBytes, v0, Index(kTakeChannel8[0]), v1);
  const __m512i m = _mm512_max_epu16(_mm512_max_epu16(w.red, w.green), w.blue);
  w.alpha = _mm512_mulhi_epu16(alpha256, m);
  const __m512i even = Multiplier8(_mm512_and_si512(m, _mm512_set1_epi32(0xFFFF)));
  const __m512i odd = Multiplier8(_mm512_srli_epi32(m, 16));
  w.low = _mm512_permutex2var_epi16(even, Index(kLowHalves), odd);
  w.high = _mm512_permutex2var_epi16(even, Index(kHighHalves), odd);
  return w;
}

DENOIR_VECTOR_STEP __m512i Quotient8(__m512i c, const Words8& w) {
  return _mm512_add_epi16(_mm512_mullo_epi16(c, w.high), _mm512_mulhi_epu16(c, w.low));
}

// The quotients, saturated to bytes by the packs, back to pixels 0-15 (v0)
// and 16-31 (v1).
DENOIR_VECTOR_STEP void Pixels8(const Words8& w, __m512i& v0, __m512i& v1) {
  const __m512i alpha_red = _mm512_packus_epi16(w.alpha, Quotient8(w.red, w));
  const __m512i green_blue = _mm512_packus_epi16(Quotient8(w.green, w), Quotient8(w.blue, w));
  v0 = _mm512_permutex2var_epi8(alpha_red, Index(kTakePixels[0]), green_blue);
  v1 = _mm512_permutex2var_epi8(alpha_red, Index(kTakePixels[1]), green_blue);
}

DENOIR_VECTOR_STEP void Store8(const Words8& w, PF_Pixel* dst) {
  __m512i v0, v1;
  Pixels8(w, v0, v1);
  _mm512_storeu_si512(dst, v0);
  _mm512_storeu_si512(dst + 16, v1);
}

// Up to 32 pixels under masks.
inline void MaskedPixels8(const PF_Pixel* src, PF_Pixel* dst, int32_t n) {
  const __mmask16 first = n >= 16 ? 0xFFFF : FirstLanes(n);
  const __mmask16 second = n > 16 ? FirstLanes(n - 16) : 0;
  __m512i v0, v1;
  Pixels8(Divide8(_mm512_maskz_loadu_epi32(first, src), _mm512_maskz_loadu_epi32(second, src + 16)),
          v0, v1);
  _mm512_mask_storeu_epi32(dst, first, v0);
  _mm512_mask_storeu_epi32(dst + 16, second, v1);
}

}  // namespace

// Each step divides for the next 32 pixels before it finishes its own, so that
// the divisions of one overlap the multiplies of the other. The next pixels
// are read before this step's are written: a destination that is the source
// is the same run, and otherwise they do not overlap.
void Row8Vbmi(const PF_Pixel* src, PF_Pixel* dst, int32_t count, const uint8_t*) {
  const int32_t head = PixelsBeforeLine(dst, count);
  if (head > 0) MaskedPixels8(src, dst, head);
  int32_t i = head;
  if (i + 32 <= count) {
    Words8 now = Divide8(_mm512_loadu_si512(src + i), _mm512_loadu_si512(src + i + 16));
    for (; i + 64 <= count; i += 32) {
      PrefetchPast<128>(src + i);
      const Words8 next =
          Divide8(_mm512_loadu_si512(src + i + 32), _mm512_loadu_si512(src + i + 48));
      Store8(now, dst + i);
      now = next;
    }
    Store8(now, dst + i);
    i += 32;
  }
  if (i < count) MaskedPixels8(src + i, dst + i, count - i);
}

}  // namespace avx512
}  // namespace denoir

#pragma GCC pop_options
#pragma GCC diagnostic pop

#endif
