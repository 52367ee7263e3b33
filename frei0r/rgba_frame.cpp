#include "frei0r/rgba_frame.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/float_mode.h"
#include "core/mix.h"
#include "core/rgba.h"

namespace denoir {
namespace {

// Pixels per pass through the row buffer: 4 KiB, which stays in the first
// level cache between the rule and the mix.
constexpr size_t kChunkPixels = 1024;
// Pixels per call of the unblended row.
constexpr size_t kRunPixels = size_t{1} << 30;

}  // namespace

void MixBytes(const uint8_t* result, const uint8_t* source, uint8_t* dest, size_t count,
              PF_Fixed ratio) {
  size_t k = 0;
#if defined(__SSE2__)
  // result * (1 - ratio) + source * ratio + 1/2, truncated, is
  // base + floor((d * w + 32768) / 65536) with base, d and w taken from the
  // side with the smaller weight: base = result, d = source - result, w = ratio
  // up to one half, else base = source, d = result - source, w = 1 - ratio.
  // w <= 32768 goes in two 16-bit halves, so one pmaddwd makes d * w exactly.
  const bool from_result = ratio <= PF_FIXED_ONE / 2;
  const int32_t w = from_result ? ratio : PF_FIXED_ONE - ratio;
  const __m128i halves = _mm_set1_epi32(((w - (w >> 1)) << 16) | (w >> 1));
  const __m128i round = _mm_set1_epi32(32768);
  const __m128i zero = _mm_setzero_si128();
  auto mix8 = [&](__m128i base, __m128i other) {
    const __m128i d = _mm_sub_epi16(other, base);
    auto part = [&](__m128i dd) {
      return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(dd, halves), round), 16);
    };
    const __m128i step =
        _mm_packs_epi32(part(_mm_unpacklo_epi16(d, d)), part(_mm_unpackhi_epi16(d, d)));
    return _mm_add_epi16(base, step);
  };
  for (; k + 16 <= count; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(result + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
    const __m128i base = from_result ? a : b, other = from_result ? b : a;
    const __m128i lo = mix8(_mm_unpacklo_epi8(base, zero), _mm_unpacklo_epi8(other, zero));
    const __m128i hi = mix8(_mm_unpackhi_epi8(base, zero), _mm_unpackhi_epi8(other, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + k), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; k < count; ++k) dest[k] = MixChannel(result[k], source[k], ratio);
}

void RemoveBlackRgbaWith(const RowKernels& k, const uint32_t* in, uint32_t* out, size_t count,
                         PF_Fixed ratio, const uint8_t* table) {
  if (ratio >= PF_FIXED_ONE) {
    // The mix at full ratio is the pixel itself.
    if (in != out) memcpy(out, in, count * sizeof(uint32_t));
    return;
  }
  IeeeFloatMode mode;
  const auto* src = reinterpret_cast<const RgbaPixel8*>(in);
  auto* dst = reinterpret_cast<RgbaPixel8*>(out);
  if (ratio == 0) {
    // The set's R, G, B, A row from the frame to the output, in runs that
    // its int32_t count holds.
    for (size_t done = 0; done < count; done += kRunPixels) {
      const size_t n = count - done < kRunPixels ? count - done : kRunPixels;
      RgbaRow8With(k, src + done, dst + done, static_cast<int32_t>(n), table);
    }
    return;
  }
  if (k.mixed_rgba8 != nullptr) {
    for (size_t done = 0; done < count; done += kRunPixels) {
      const size_t n = count - done < kRunPixels ? count - done : kRunPixels;
      k.mixed_rgba8(src + done, dst + done, static_cast<int32_t>(n), ratio, table);
    }
    return;
  }
  // Else the rule into a buffer that stays in the first-level cache, then the mix
  // of it and the frame's pixels, read again from the cache, to the output.
  // Each chunk of in is read before the same chunk of out is written.
  alignas(64) RgbaPixel8 buffer[kChunkPixels];
  for (size_t done = 0; done < count; done += kChunkPixels) {
    const size_t n = count - done < kChunkPixels ? count - done : kChunkPixels;
    RgbaRow8With(k, src + done, buffer, static_cast<int32_t>(n), table);
    MixBytes(reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(in + done),
             reinterpret_cast<uint8_t*>(out + done), n * 4, ratio);
  }
}

void RemoveBlackRgba(const uint32_t* in, uint32_t* out, size_t count, PF_Fixed ratio,
                     const uint8_t* table) {
  RemoveBlackRgbaWith(SelectRowKernels(), in, out, count, ratio, table);
}

}  // namespace denoir
