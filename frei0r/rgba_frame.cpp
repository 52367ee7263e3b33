#include "frei0r/rgba_frame.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/denoir_core.h"
#include "core/mix.h"
#include "core/swizzle.h"

namespace denoir {
namespace {

// Pixels per pass through the row buffer: 4 KiB, which stays in the first
// level cache between the three steps.
constexpr size_t kChunkPixels = 1024;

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

namespace {

// One chunk: swizzled into the buffer, the core's pass in place there, then
// out of the buffer into out, mixed toward in when ratio asks for it. in is
// read before out is written at every position, so in may be out; readable
// pixels from in on belong to the frame.
void Chunk(const uint32_t* in, uint32_t* out, size_t n, size_t readable, PF_Fixed ratio,
           const uint8_t* table, PF_Pixel* buffer) {
  Swizzle<true>(in, buffer, n, readable);
  RemoveBlackRow8(buffer, buffer, static_cast<int32_t>(n), table);
  if (ratio == 0) {
    Swizzle<false>(buffer, out, n);
    return;
  }
  Swizzle<false>(buffer, buffer, n);
  MixBytes(reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(in),
           reinterpret_cast<uint8_t*>(out), n * 4, ratio);
}

}  // namespace

void RemoveBlackRgba(const uint32_t* in, uint32_t* out, size_t count, PF_Fixed ratio,
                     const uint8_t* table) {
  if (ratio >= PF_FIXED_ONE) {
    // The mix at full ratio is the pixel itself.
    if (in != out) memcpy(out, in, count * sizeof(uint32_t));
    return;
  }
  alignas(64) PF_Pixel buffer[kChunkPixels];
  for (size_t done = 0; done < count; done += kChunkPixels) {
    const size_t n = count - done < kChunkPixels ? count - done : kChunkPixels;
    Chunk(in + done, out + done, n, count - done, ratio, table, buffer);
  }
}

}  // namespace denoir
