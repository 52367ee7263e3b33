// host/ against the host's published layouts and values: a declaration that
// disagrees with any published figure fails here, on Linux and under 64-bit
// and 32-bit Wine.
#include <gtest/gtest.h>

#include "tests/host/host_layout_figures.h"

namespace denoir::host_test {
namespace {

TEST(HostLayout, RecordsHaveThePublishedSizeAndAlignment) {
  for (const Record& r : kRecords) {
    EXPECT_EQ(r.size, r.published_size.here()) << kTarget << " sizeof " << r.name;
    EXPECT_EQ(r.align, r.published_align.here()) << kTarget << " alignof " << r.name;
  }
}

TEST(HostLayout, MembersSitAtThePublishedOffsets) {
  for (const Member& m : kMembers) {
    EXPECT_EQ(m.offset, m.published_offset.here()) << kTarget << " offset of " << m.name;
    EXPECT_EQ(m.size, m.published_size.here()) << kTarget << " size of " << m.name;
  }
}

TEST(HostLayout, FunctionMembersHaveThePublishedWidths) {
  for (const FunctionMember& f : kFunctionMembers) {
    EXPECT_EQ(f.signature, kWin32 ? f.published_win32 : f.published_win64)
        << kTarget << " " << f.name;
  }
}

TEST(HostLayout, ConstantsHaveThePublishedValues) {
  for (const Constant& c : kConstants) EXPECT_EQ(c.value, c.published) << c.name;
  for (const Text& t : kTexts) EXPECT_STREQ(t.value, t.published) << t.name;
}

}  // namespace
}  // namespace denoir::host_test
