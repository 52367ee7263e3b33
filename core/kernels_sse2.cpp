// The SSE2 row kernels, the x86-64 baseline. Same bytes as the scalar rules
// for every input; each row's last few pixels go to the scalar reference, so
// no vector load or store reaches past a row.
#include "core/row_kernels.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include "core/float_mode.h"
#include "core/prefetch.h"
#include "core/scalar_kernels.h"

namespace denoir {
namespace {

// The 8-bit rule divides without a division per channel. For c <= m and
// Q = c * 256 / m:
//
//   scale = RN(256 / m) raised by two units in the last place (an integer add
//   on its bits). RN errs by at most 2^-24 relative and two units add at least
//   2^-23, so 256 / m <= scale <= (256 / m)(1 + 2^-21).
//
//   The exact product c * scale then lies in [Q, Q (1 + 2^-21)], and rounding
//   it (monotone, and floor(Q) is a float) gives a value v with
//   floor(Q) <= v <= Q (1 + 2^-20). Q <= 256, so v exceeds Q by less than
//   2^-12, while a Q that is not an integer lies at least 1 / m >= 1 / 255
//   below the next one: truncating v gives floor(Q), the table entry, with
//   256 (c == m) saturated to 255.
//
// For m == 0 (so c == 0) the scale is infinity, raised to a NaN; the product
// truncates to INT_MIN, which the saturating packs turn into 0.
//
// The 16-bit rule divides each colour once, rounded toward zero:
// c / (m / 32768), both operands exact floats (m / 32768 is m with a smaller
// exponent), so the quotient is the largest float not above
// Q = (c << 15) / m. floor(Q) <= 32768 is itself a float, so
// floor(Q) <= quotient <= Q < floor(Q) + 1, and truncating gives floor(Q)
// with no correction step. It divides by max(m, 1) so that black gives 0.
// The row rounds toward zero (RowTowardZero, float_mode.h). The pass runs
// with every float exception masked (float_mode.h), so nothing traps.
inline __m128 RaisedQuotient(__m128 n, __m128 m) {
  return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(_mm_div_ps(n, m)), _mm_set1_epi32(2)));
}

// 8-bit, four pixels a step, without the table. Colours are taken times 256,
// each in the second byte of its 32-bit lane, so that the scale is
// 256 / (256 m) and alpha is a high multiply: (alpha * 256 m) >> 16.
void Row8(const PF_Pixel* src, PF_Pixel* dst, int32_t count, const uint8_t* table) {
  const __m128i second_byte = _mm_set1_epi32(0xFF00);
  const __m128i low_byte = _mm_set1_epi32(0xFF);
  const __m128 full_scale = _mm_set1_ps(256.0f);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    PrefetchPast<16>(src + i);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i r = _mm_and_si128(v, second_byte);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), second_byte);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(v, 16), second_byte);
    // One non-zero byte per lane, the same byte: the byte max is the max.
    const __m128i m = _mm_max_epu8(_mm_max_epu8(r, g), b);
    const __m128 scale = RaisedQuotient(full_scale, _mm_cvtepi32_ps(m));
    const __m128i qr = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(r), scale));
    const __m128i qg = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(g), scale));
    const __m128i qb = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(b), scale));
    const __m128i alpha = _mm_mulhi_epu16(_mm_and_si128(v, low_byte), m);
    // Planar a0-3 r0-3 g0-3 b0-3; the saturating packs turn 256 into 255 and
    // INT_MIN into 0.
    const __m128i planar = _mm_packus_epi16(_mm_packs_epi32(alpha, qr), _mm_packs_epi32(qg, qb));
    const __m128i half_way = _mm_unpacklo_epi8(planar, _mm_srli_si128(planar, 8));
    const __m128i argb = _mm_unpacklo_epi8(half_way, _mm_srli_si128(half_way, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), argb);
  }
  scalar::RemoveBlackRow8(src + i, dst + i, count - i, table);
}

// Low 32 bits of the lane products; SSE2 multiplies only the even lanes.
inline __m128i MulLo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// (c << 15) / m in four 32-bit lanes, rounded toward zero and truncated.
inline __m128i Quotient16(__m128i c, __m128 divisor) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(c), divisor));
}

// 16-bit, four pixels a step, in planar 32-bit lanes.
void Row16(PF_Pixel16* px, int32_t count) {
  const __m128i low_half = _mm_set1_epi32(0xFFFF);
  const __m128i flip = _mm_set1_epi32(0x8000);
  const __m128i zero = _mm_setzero_si128();
  const __m128 to_scale = _mm_set1_ps(1.0f / 32768.0f);
  const RowTowardZero rounding;
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i* at = reinterpret_cast<__m128i*>(px + i);
    PrefetchPast<32>(px + i);
    const __m128i v0 = _mm_loadu_si128(at);
    const __m128i v1 = _mm_loadu_si128(at + 1);
    // Per pixel, 32-bit lanes (alpha, green) and (red, blue); then planar.
    const __m128 ag0 = _mm_castsi128_ps(_mm_and_si128(v0, low_half));
    const __m128 ag1 = _mm_castsi128_ps(_mm_and_si128(v1, low_half));
    const __m128 rb0 = _mm_castsi128_ps(_mm_srli_epi32(v0, 16));
    const __m128 rb1 = _mm_castsi128_ps(_mm_srli_epi32(v1, 16));
    const __m128i a = _mm_castps_si128(_mm_shuffle_ps(ag0, ag1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i g = _mm_castps_si128(_mm_shuffle_ps(ag0, ag1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i r = _mm_castps_si128(_mm_shuffle_ps(rb0, rb1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i b = _mm_castps_si128(_mm_shuffle_ps(rb0, rb1, _MM_SHUFFLE(3, 1, 3, 1)));
    // Unsigned max of lanes below 65536: with bit 15 flipped the signed
    // 16-bit max orders them, and the upper halves are zero.
    const __m128i m =
        _mm_xor_si128(_mm_max_epi16(_mm_max_epi16(_mm_xor_si128(r, flip), _mm_xor_si128(g, flip)),
                                    _mm_xor_si128(b, flip)),
                      flip);
    const __m128i m1 = _mm_sub_epi32(m, _mm_cmpeq_epi32(m, zero));
    const __m128 divisor = _mm_mul_ps(_mm_cvtepi32_ps(m1), to_scale);
    const __m128i qr = Quotient16(r, divisor);
    const __m128i qg = Quotient16(g, divisor);
    const __m128i qb = Quotient16(b, divisor);
    // The low 16 bits of (alpha * m) >> 15; the product fits 32 bits.
    const __m128i alpha = _mm_and_si128(_mm_srli_epi32(MulLo32(a, m), 15), low_half);
    const __m128i ar = _mm_or_si128(alpha, _mm_slli_epi32(qr, 16));
    const __m128i gb = _mm_or_si128(qg, _mm_slli_epi32(qb, 16));
    _mm_storeu_si128(at, _mm_unpacklo_epi32(ar, gb));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi32(ar, gb));
  }
  scalar::RemoveBlackRow16(px + i, count - i);
}

// Float, one pixel a step. maxps(a, b) is a > b ? a : b with an ordered
// compare, the rule's own step; the colour lanes are divided (divps, true
// division) and cleared to +0 unless m is above the threshold.
void RowFloat(PF_PixelFloat* px, int32_t count) {
  const __m128 threshold = _mm_set1_ps(scalar::kFloatThreshold);
  for (int32_t i = 0; i < count; ++i) {
    float* at = &px[i].alpha;
    PrefetchPast<16>(px + i);
    const __m128 v = _mm_loadu_ps(at);
    const __m128 red = _mm_shuffle_ps(v, v, 0x55);
    const __m128 green = _mm_shuffle_ps(v, v, 0xAA);
    const __m128 blue = _mm_shuffle_ps(v, v, 0xFF);
    const __m128 m = _mm_max_ps(blue, _mm_max_ps(green, red));
    const __m128 alpha = _mm_mul_ps(m, v);
    const __m128 colours = _mm_and_ps(_mm_div_ps(v, m), _mm_cmpgt_ps(m, threshold));
    _mm_storeu_ps(at, _mm_move_ss(colours, alpha));
  }
}

constexpr RowKernels kSse2{"sse2",
                           Isa::kSse2,
                           Row8,
                           Row16,
                           RowFloat,
                           nullptr,
                           nullptr,
                           scalar::RemoveBlackRgbaRow16,
                           scalar::RemoveBlackRgbaRowFloat,
                           scalar::PremultipliedRgbaRow8,
                           scalar::PremultipliedRgbaRow16,
                           scalar::PremultipliedRgbaRowFloat};

}  // namespace

const RowKernels* Sse2RowKernels() { return &kSse2; }

}  // namespace denoir

#else

namespace denoir {
const RowKernels* Sse2RowKernels() { return nullptr; }
}  // namespace denoir

#endif
