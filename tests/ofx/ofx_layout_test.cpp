// Our OpenFX declarations against the standard's measured layouts and
// values, on the target being built (x86-64 Linux, or Win64 under Wine).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ofx/ofx_layout_figures.h"

namespace denoir::ofx_test {
namespace {

TEST(OfxLayout, StructsHaveTheStandardsSizeAndAlignment) {
  for (const StructFigure& f : kStructs) {
    EXPECT_EQ(f.here_size, f.size) << f.name;
    EXPECT_EQ(f.here_align, f.align) << f.name;
  }
}

TEST(OfxLayout, MembersSitAtTheStandardsOffsets) {
  for (const MemberFigure& f : kMembers) {
    EXPECT_EQ(f.here_offset, f.offset) << f.name;
    EXPECT_EQ(f.here_size, f.size) << f.name;
  }
}

TEST(OfxLayout, ConstantsHaveTheStandardsValues) {
  for (const StringFigure& f : kStrings) EXPECT_STREQ(f.here, f.value) << f.name;
  for (const IntFigure& f : kInts) EXPECT_EQ(f.here, f.value) << f.name;
}

}  // namespace
}  // namespace denoir::ofx_test
