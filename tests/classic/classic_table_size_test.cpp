// DENOIR's sequence block at other sizes than a table's, and a host that
// answers host_get_handle_size in 32 bits with garbage in the upper half: a
// block of at least 65,536 bytes is a table (its first 65,536 bytes), a
// shorter one is replaced by a new table at resetup and is a missing table at
// render.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/classic/classic_session.h"

namespace denoir::classic_test {
namespace {

using sim::Depth;
using sim::World;

// The halves a host may leave above a 32-bit size.
constexpr uint32_t kUpperHalves[] = {0, 0xDEADBEEF, 0xFFFFFFFF};

sim::Host::Options Answering(uint32_t upper_half) {
  sim::Host::Options options;
  options.handle_size_upper_half = upper_half;
  return options;
}

// Renders a small frame and holds it against the pass with the given table.
void RendersWith(Session& s, const uint8_t* table) {
  World source(Depth::k8, 7, 3), output(Depth::k8, 7, 3);
  source.FillPattern(77);
  FillUnwritten(output);
  const std::vector<uint8_t> before = output.Pixels();
  sim::ClassicFrame frame;
  frame.source = &source;
  frame.output = &output;
  ASSERT_EQ(s.effect.RenderClassic(frame), PF_Err_NONE);
  EXPECT_EQ(output.Pixels(), Pass(source, before, 7, 7, 3, table));
}

TEST(ClassicTableSize, SetupAndRenderWhateverTheUpperHalfOfTheSize) {
  for (const uint32_t upper : kUpperHalves) {
    SCOPED_TRACE("upper half " + std::to_string(upper));
    Session s(Answering(upper));
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    RendersWith(s, ReferenceTable().data());
    EXPECT_EQ(s.effect.SequenceResetup(), PF_Err_NONE);
    EXPECT_EQ(s.host.CallCount("host_new_handle"), 1) << "resetup rebuilt a table it had";
  }
}

// A restored block shorter than a table: disposed of, a new table built in
// its place and reported, and the instance renders.
TEST(ClassicTableSize, ShortRestoredBlockIsReplacedAtResetup) {
  for (const uint32_t upper : kUpperHalves) {
    for (const size_t size : {size_t{1}, size_t{4096}, size_t{65535}}) {
      SCOPED_TRACE("upper half " + std::to_string(upper) + ", " + std::to_string(size) + " bytes");
      Session s(Answering(upper));
      ASSERT_EQ(s.effect.plugin().Load(), PF_Err_NONE);
      s.host.ClearCalls();
      ASSERT_EQ(s.effect.RestoreSequence(std::vector<uint8_t>(size, 0x77)), PF_Err_NONE);
      EXPECT_THAT(
          s.host.CallNames(),
          ::testing::ElementsAre("host_get_handle_size", "host_dispose_handle", "host_new_handle",
                                 "host_lock_handle", "host_unlock_handle"));
      ASSERT_NE(s.effect.sequence_data(), nullptr);
      EXPECT_EQ(s.host.HandleBytes(s.effect.sequence_data()), ReferenceTable());
      EXPECT_EQ(s.effect.flat_size(), 65536);
      EXPECT_EQ(s.host.LiveHandleCount(), 1u) << "the short block was kept";
      RendersWith(s, ReferenceTable().data());
    }
  }
}

// A restored block longer than a table is one: its first 65,536 bytes, kept
// as they are.
TEST(ClassicTableSize, LongerRestoredBlockIsATable) {
  std::vector<uint8_t> table(65536);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 5 + (i >> 8));
  for (const uint32_t upper : kUpperHalves) {
    for (const size_t extra : {size_t{1}, size_t{65536}}) {
      SCOPED_TRACE("upper half " + std::to_string(upper) + ", " + std::to_string(extra) +
                   " bytes more");
      std::vector<uint8_t> block = table;
      block.resize(table.size() + extra, 0x77);
      Session s(Answering(upper));
      ASSERT_EQ(s.effect.plugin().Load(), PF_Err_NONE);
      s.host.ClearCalls();
      ASSERT_EQ(s.effect.RestoreSequence(block), PF_Err_NONE);
      EXPECT_THAT(s.host.CallNames(), ::testing::ElementsAre("host_get_handle_size"));
      RendersWith(s, table.data());
      EXPECT_EQ(s.host.HandleBytes(s.effect.sequence_data()), block);
    }
  }
}

// A short restored block when no new table can be had: the allocation's
// error word, no handle, and the block given back all the same.
TEST(ClassicTableSize, ShortRestoredBlockWithoutMemory) {
  Session s;
  ASSERT_EQ(s.effect.plugin().Load(), PF_Err_NONE);
  s.host.FailCall("host_new_handle", 1);
  EXPECT_EQ(s.effect.RestoreSequence(std::vector<uint8_t>(100, 0x77)), kErrTableOutOfMemory);
  EXPECT_EQ(s.effect.sequence_data(), nullptr);
  EXPECT_EQ(s.host.LiveHandleCount(), 0u);
}

}  // namespace
}  // namespace denoir::classic_test
