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
  // Round to nearest, all six exceptions masked, no flush-to-zero, no
  // denormals-are-zero.
  static constexpr unsigned kIeeeDefault = 0x1F80;
  // The same, rounding toward zero (0x6000): the 16-bit pass's, whose vector
  // rows divide so.
  static constexpr unsigned kTowardZero = kIeeeDefault | 0x6000;

#if defined(__x86_64__) || defined(_M_X64)
  explicit IeeeFloatMode(unsigned mode = kIeeeDefault) : saved_(_mm_getcsr()) { _mm_setcsr(mode); }
  ~IeeeFloatMode() { _mm_setcsr(saved_); }
#else
  explicit IeeeFloatMode(unsigned = kIeeeDefault) {}
#endif
  IeeeFloatMode(const IeeeFloatMode&) = delete;
  IeeeFloatMode& operator=(const IeeeFloatMode&) = delete;

 private:
#if defined(__x86_64__) || defined(_M_X64)
  unsigned saved_;
#endif
};

#if defined(__x86_64__) || defined(_M_X64)
// Rounding toward zero for a 16-bit row's divisions, with the caller's mode
// otherwise kept and restored after the row. The control word is written only
// where the caller rounds otherwise: each write holds up the pipeline, two a
// row cost a fifth of the pass over 1920-pixel rows, so the frame pass sets
// the direction once (IeeeFloatMode::kTowardZero) and its rows write nothing.
class RowTowardZero {
 public:
  RowTowardZero()
      : caller_(_mm_getcsr()), row_((caller_ & ~_MM_ROUND_MASK) | _MM_ROUND_TOWARD_ZERO) {
    if (row_ != caller_) _mm_setcsr(row_);
  }
  ~RowTowardZero() {
    if (row_ != caller_) _mm_setcsr(caller_);
  }
  RowTowardZero(const RowTowardZero&) = delete;
  RowTowardZero& operator=(const RowTowardZero&) = delete;

 private:
  const unsigned caller_, row_;
};
#endif

}  // namespace denoir

#endif
