// The 8-bit pixel's two byte orders: R, G, B, A (frei0r's and OpenFX's) and
// the core's A, R, G, B, one into the other.
#ifndef DENOIR_CORE_SWIZZLE_H
#define DENOIR_CORE_SWIZZLE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace denoir {

// A pixel read as one 32-bit word moves from R, G, B, A to the core's A, R, G,
// B byte order by a rotation of 8 bits, and back by the opposite rotation.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline uint32_t ToArgb(uint32_t v) { return (v >> 8) | (v << 24); }
inline uint32_t ToRgba(uint32_t v) { return (v << 8) | (v >> 24); }
#else
inline uint32_t ToArgb(uint32_t v) { return (v << 8) | (v >> 24); }
inline uint32_t ToRgba(uint32_t v) { return (v >> 8) | (v << 24); }
#endif

// Pixels ahead of the swizzle's reads that it asks the memory for: the frame
// streams in from memory, and the hardware prefetchers alone leave the pass
// waiting on it.
constexpr size_t kSwizzlePrefetchPixels = 1024;

// Rotates each of count words from R, G, B, A to A, R, G, B (to_argb) or
// back, from src to dst; the two may be the same. Lines of the src pixels
// below readable, kSwizzlePrefetchPixels ahead, are prefetched.
template <bool to_argb>
void Swizzle(const void* src, void* dst, size_t count, size_t readable = 0) {
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  size_t i = 0;
#if defined(__SSE2__)
  // x86 is little-endian: R, G, B, A is the word A<<24 | B<<16 | G<<8 | R.
  for (; i + 4 <= count; i += 4) {
    if (i % 16 == 0 && i + kSwizzlePrefetchPixels < readable) {
      _mm_prefetch(reinterpret_cast<const char*>(s + 4 * (i + kSwizzlePrefetchPixels)),
                   _MM_HINT_T0);
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i r = to_argb ? _mm_or_si128(_mm_slli_epi32(v, 8), _mm_srli_epi32(v, 24))
                              : _mm_or_si128(_mm_srli_epi32(v, 8), _mm_slli_epi32(v, 24));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), r);
  }
#endif
  for (; i < count; ++i) {
    uint32_t v;
    memcpy(&v, s + 4 * i, sizeof v);
    v = to_argb ? ToArgb(v) : ToRgba(v);
    memcpy(d + 4 * i, &v, sizeof v);
  }
}

}  // namespace denoir

#endif
