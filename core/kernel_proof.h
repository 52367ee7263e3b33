// Comparisons of a row-kernel set against the scalar reference over whole
// input domains: the proof that a faster path gives the same bytes. The
// test suite runs them (a strided subset in unoptimised builds) and
// denoir-prove runs the complete sets.
#ifndef DENOIR_CORE_KERNEL_PROOF_H
#define DENOIR_CORE_KERNEL_PROOF_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "core/row_kernels.h"

namespace denoir {
namespace proof {

// splitmix64: a fixed sequence on every platform, for the proof's random
// pixels and the tests' random rows.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  void Fill(unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(Next() >> 56);
  }
};

struct Outcome {
  uint64_t pixels = 0;  // pixels compared
  // 16-bit colours whose single-precision quotient, rounded to nearest,
  // truncates one too high: the inputs that the vector paths' rounding
  // toward zero is there for.
  uint64_t corrections = 0;
  std::string first_difference;  // empty when every pixel matched

  bool Same() const { return first_difference.empty(); }
  Outcome& operator+=(const Outcome& other);
};

// 8-bit: every (G, B) for each R in [r_begin, r_end) stepping by r_step, at
// one alpha; in place and into a separate destination.
Outcome Row8Triples(const RowKernels& k, const uint8_t* table, uint8_t alpha, int r_begin,
                    int r_end, int r_step);

// 8-bit: every (alpha, largest) pair and every (channel, largest) pair, with
// the largest channel in each of the three positions.
Outcome Row8Pairs(const RowKernels& k, const uint8_t* table);

// 16-bit, for each largest channel m listed: every alpha from 0 to top, with
// the other two colours together running through every channel value from 0
// to m and the largest moving between the three positions. top is 32768 for
// the host's range or 65535 for every 16-bit value.
Outcome Row16Largest(const RowKernels& k, const std::vector<uint32_t>& largest, uint32_t top);

// 16-bit: random pixels over the whole 16-bit range.
Outcome Row16Random(const RowKernels& k, uint64_t seed, uint32_t pixels);

// Float: every combination of the special values in the four channels.
Outcome RowFloatSpecials(const RowKernels& k);

// Float: random pixels, half of them random bit patterns, half ordinary
// values around the range 0..1.
Outcome RowFloatRandom(const RowKernels& k, uint64_t seed, uint32_t pixels);

// The float values the special-value sweep combines.
int FloatSpecialCount();
float FloatSpecial(int i);

}  // namespace proof
}  // namespace denoir

#endif
