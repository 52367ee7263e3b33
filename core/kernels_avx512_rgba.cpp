// The AVX-512 8-bit rows from R, G, B, A to straight R, G, B, A (F, BW and
// VL), for both AVX-512 sets: the rule alone, and the rule mixed toward the
// source. Sixteen pixels a step, one channel a vector in 32-bit lanes, through
// the step that the rows to a premultiplied destination take
// (kernels_avx512_steps.h), each result then finished with its source vector.
// Ordinary stores: the row may be in place, whose lines are in the cache
// already. The whole vectors start at the destination's first 64-byte
// boundary; the pixels before it and after them take the same steps under
// masks, as in kernels_avx512.cpp. Every header is included before the target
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
#include "core/mix.h"
#include "core/prefetch.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")

#include "core/kernels_avx512_steps.h"

namespace denoir {
namespace avx512 {
namespace {

// The host's mix of a result's bytes toward the source's by a 16.16 ratio,
// as the AVX2 rows' Mix (kernels_avx2_rgba.cpp) takes it: the weight of
// MixWeightOf (mix.h), base + floor(((s - q) w + 32768) / 65536) in 16-bit
// words of the even and of the odd bytes, the quotients' low bytes added to
// the base's bytes.
struct Mix {
  bool from_result;
  __m512i w;
  explicit Mix(int32_t ratio) {
    const MixWeight m = MixWeightOf(ratio);
    from_result = m.from_result;
    w = _mm512_set1_epi16(m.weight);
  }

  // floor((d w + 32768) / 65536) in each word.
  DENOIR_VECTOR_STEP __m512i Quotient(__m512i d) const {
    return _mm512_add_epi16(_mm512_mulhi_epi16(d, w),
                            _mm512_srli_epi16(_mm512_mullo_epi16(d, w), 15));
  }
  DENOIR_VECTOR_STEP __m512i operator()(__m512i q, __m512i s) const {
    const __m512i low = _mm512_set1_epi16(0xFF);
    const __m512i even =
        Quotient(_mm512_sub_epi16(_mm512_and_si512(s, low), _mm512_and_si512(q, low)));
    const __m512i odd =
        Quotient(_mm512_sub_epi16(_mm512_srli_epi16(s, 8), _mm512_srli_epi16(q, 8)));
    const __m512i quotients =
        _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, even, _mm512_slli_epi16(odd, 8));
    return _mm512_add_epi8(from_result ? q : s, quotients);
  }
};

// The rule's result as it is.
struct Unmixed {
  DENOIR_VECTOR_STEP __m512i operator()(__m512i q, __m512i) const { return q; }
};

// Up to 15 pixels under a mask: the lanes outside it are neither read nor
// written, and enter the arithmetic as zero pixels whose results are dropped.
template <typename Finish>
inline void MaskedPixels8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t n, const Finish& finish) {
  const __mmask16 lanes = FirstLanes(n);
  const __m512i v = _mm512_maskz_loadu_epi32(lanes, src);
  _mm512_mask_storeu_epi32(dst, lanes, finish(Pixels8<Out8::kStraight>(v), v));
}

// The pixels before the destination's first line boundary and those after
// the last whole vector under a mask, whole vectors between.
template <typename Finish>
DENOIR_VECTOR_STEP void StraightRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count,
                                     const Finish& finish) {
  const int32_t head = PixelsBeforeLine(dst, count);
  if (head > 0) MaskedPixels8(src, dst, head, finish);
  int32_t i = head;
  for (; i + 16 <= count; i += 16) {
    PrefetchPast<64>(src + i);
    const __m512i v = _mm512_loadu_si512(src + i);
    _mm512_storeu_si512(dst + i, finish(Pixels8<Out8::kStraight>(v), v));
  }
  if (i < count) MaskedPixels8(src + i, dst + i, count - i, finish);
}

}  // namespace

void RgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, const uint8_t*) {
  StraightRow8(src, dst, count, Unmixed());
}

void MixedRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, int32_t ratio,
                   const uint8_t*) {
  StraightRow8(src, dst, count, Mix(ratio));
}

}  // namespace avx512
}  // namespace denoir

#pragma GCC pop_options
#pragma GCC diagnostic pop

#endif
