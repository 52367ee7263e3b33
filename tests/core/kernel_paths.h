// What the suites of the row kernel sets share: the reference table, every
// set this processor runs, a byte comparison in which NaN matches NaN, and
// the sets' names as test names.
#ifndef DENOIR_TESTS_KERNEL_PATHS_H
#define DENOIR_TESTS_KERNEL_PATHS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/row_kernels.h"
#include "tests/support/reference_table.h"

namespace denoir::testing {

inline const uint8_t* Table() { return ReferenceTable().data(); }

// Every set this processor runs, the scalar reference first.
inline std::vector<const RowKernels*> AllPaths() {
  const RowKernelSets all = AvailableRowKernels();
  return std::vector<const RowKernels*>(all.sets, all.sets + all.count);
}

// Byte-identical, except that float channels that are both NaN match.
template <typename Pixel>
bool SameBytes(const unsigned char* a, const unsigned char* b, size_t n) {
  if (sizeof(Pixel) != sizeof(PF_PixelFloat)) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i + 4 <= n; i += 4) {
    float x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    if (std::memcmp(&x, &y, 4) != 0 && !(std::isnan(x) && std::isnan(y))) return false;
  }
  return true;
}

inline std::string PathName(const ::testing::TestParamInfo<const RowKernels*>& info) {
  return info.param->name;
}

}  // namespace denoir::testing

#endif
