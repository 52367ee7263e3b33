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

// Asks for the line kPrefetchBytes past pixel i of a row of count pixels,
// when that is still inside the row.
template <typename Pixel>
inline void PrefetchAhead(const Pixel* row, int32_t i, int32_t count) {
  constexpr int32_t ahead = kPrefetchBytes / static_cast<int32_t>(sizeof(Pixel));
  if (i < count - ahead) _mm_prefetch(reinterpret_cast<const char*>(row + i + ahead), _MM_HINT_T0);
}

}  // namespace denoir

#endif
