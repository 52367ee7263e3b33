// Software prefetch for the x86-64 vector row kernels. On their own, the
// hardware prefetchers leave the in-place pass waiting on memory between
// bursts of arithmetic; asking for the line 4 KiB ahead of the loads keeps the
// two overlapped.
#ifndef DENOIR_CORE_PREFETCH_H
#define DENOIR_CORE_PREFETCH_H

#include <stdint.h>
#include <xmmintrin.h>

namespace denoir {

constexpr int32_t kPrefetchBytes = 4096;

// Asks for the lines kPrefetchBytes past each line of a step of kStepBytes
// (one line for a step shorter than a line, which then asks for it once per
// step: harmless), past the row's end as well: rows mostly follow one another
// in memory, and a row whose first 4 KiB nobody asked for starts with a wait
// on memory, which cost the AVX2 kernels a fifth of their time on 1920-pixel
// 8-bit rows (the shorter the rows, the more of each). A prefetch reads
// nothing that the program sees and faults on no address, so the lines past
// the image's last row, or of a row that lies elsewhere, cost only the
// bandwidth of their fetch.
template <int32_t kStepBytes>
inline void PrefetchPast(const void* step) {
  const auto at = reinterpret_cast<uintptr_t>(step) + kPrefetchBytes;
  for (int32_t k = 0; k < kStepBytes || k == 0; k += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(at + k), _MM_HINT_T0);
  }
}

}  // namespace denoir

#endif
