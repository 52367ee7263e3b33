// The float mode the kernels run under. A host may run its threads with
// flush-to-zero, denormals-are-zero, another rounding direction or unmasked
// exceptions; the rules are IEEE arithmetic with round-to-nearest, and the
// vector paths do arithmetic on lanes the scalar rule never computes. So each
// pass saves the caller's SSE control word, runs under the IEEE default with
// every exception masked, and restores the caller's word on the way out.
#ifndef DENOIR_CORE_FLOAT_MODE_H
#define DENOIR_CORE_FLOAT_MODE_H

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace denoir {

class IeeeFloatMode {
 public:
#if defined(__x86_64__) || defined(_M_X64)
  // Round to nearest, all six exceptions masked, no flush-to-zero, no
  // denormals-are-zero.
  static constexpr unsigned kIeeeDefault = 0x1F80;

  IeeeFloatMode() : saved_(_mm_getcsr()) { _mm_setcsr(kIeeeDefault); }
  ~IeeeFloatMode() { _mm_setcsr(saved_); }
#else
  IeeeFloatMode() {}
#endif
  IeeeFloatMode(const IeeeFloatMode&) = delete;
  IeeeFloatMode& operator=(const IeeeFloatMode&) = delete;

 private:
#if defined(__x86_64__) || defined(_M_X64)
  unsigned saved_;
#endif
};

}  // namespace denoir

#endif
