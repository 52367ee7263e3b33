// Software prefetch for the x86-64 vector row kernels. On their own, the
// hardware prefetchers leave the in-place pass waiting on memory between
// bursts of arithmetic; asking for the line 4 KiB ahead of the loads keeps the
// two overlapped. Only lines of the row itself are asked for.
#ifndef DENOIR_CORE_PREFETCH_H
#define DENOIR_CORE_PREFETCH_H

#include <stdint.h>
#include <xmmintrin.h>

namespace denoir {

constexpr int32_t kPrefetchBytes = 4096;

// Asks for the lines kPrefetchBytes past pixels i to i + step - 1 of a row of
// count pixels, those that are still inside the row. A step of fewer than a
// line's worth of pixels asks for its line once per step, which is harmless.
template <int32_t step, typename Pixel>
inline void PrefetchAhead(const Pixel* row, int32_t i, int32_t count) {
  constexpr int32_t ahead = kPrefetchBytes / static_cast<int32_t>(sizeof(Pixel));
  constexpr int32_t line = 64 / static_cast<int32_t>(sizeof(Pixel));
  constexpr int32_t lines = step > line ? step / line : 1;
  for (int32_t k = 0; k < lines; ++k) {
    const int32_t at = i + ahead + k * line;
    if (at < count) _mm_prefetch(reinterpret_cast<const char*>(row + at), _MM_HINT_T0);
  }
}

}  // namespace denoir

#endif
