// The vector steps that both AVX2 kernel files take: the float rows'
// transpose. AVX2 code with internal linkage: included after the target
// switch, unlike every other header.
#ifndef DENOIR_CORE_KERNELS_AVX2_STEPS_H
#define DENOIR_CORE_KERNELS_AVX2_STEPS_H

#include <immintrin.h>

namespace denoir {
namespace avx2 {
namespace {

// The 4x4 transpose of the 32-bit lanes within each 128-bit lane of four
// vectors: two pixels a vector to one channel a vector, and back.
inline __attribute__((always_inline)) void Transpose(__m256& a, __m256& b, __m256& c, __m256& d) {
  const __m256 ab_low = _mm256_unpacklo_ps(a, b), ab_high = _mm256_unpackhi_ps(a, b);
  const __m256 cd_low = _mm256_unpacklo_ps(c, d), cd_high = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(ab_low, cd_low, _MM_SHUFFLE(1, 0, 1, 0));
  b = _mm256_shuffle_ps(ab_low, cd_low, _MM_SHUFFLE(3, 2, 3, 2));
  c = _mm256_shuffle_ps(ab_high, cd_high, _MM_SHUFFLE(1, 0, 1, 0));
  d = _mm256_shuffle_ps(ab_high, cd_high, _MM_SHUFFLE(3, 2, 3, 2));
}

}  // namespace
}  // namespace avx2
}  // namespace denoir

#endif
