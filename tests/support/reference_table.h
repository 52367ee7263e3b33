// The core's division table, built once per test program: what every table a
// module builds must equal, and what the tests convert with.
#ifndef DENOIR_TESTS_REFERENCE_TABLE_H
#define DENOIR_TESTS_REFERENCE_TABLE_H

#include <cstdint>
#include <vector>

#include "core/denoir_core.h"

namespace denoir::testing {

inline const std::vector<uint8_t>& ReferenceTable() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(kDivisionTableSize);
    BuildDivisionTable(t.data());
    return t;
  }();
  return table;
}

}  // namespace denoir::testing

#endif
