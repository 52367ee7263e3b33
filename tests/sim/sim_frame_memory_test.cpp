// The simulated host's frame memory: where frames are placed, that copies and
// moves keep their bytes, and that a large frame is asked for on huge pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "sim/frame_memory.h"
#include "sim/world.h"

namespace denoir::sim {
namespace {

bool AlignedTo(const void* p, size_t align) { return reinterpret_cast<uintptr_t>(p) % align == 0; }

TEST(FrameMemory, SmallBlocksOnPagesLargeOnesOnHugePageBoundaries) {
  struct Case {
    size_t bytes, align;
  };
  const size_t huge = FrameMemory::kHugeFrom;
  const Case cases[] = {{1, 4096},    {4095, 4096},     {4097, 4096},     {huge - 1, 4096},
                        {huge, huge}, {huge + 1, huge}, {33177600, huge}, {7680 * 4320 * 16, huge}};
  for (const Case& c : cases) {
    EXPECT_EQ(FrameMemory::AlignmentFor(c.bytes), c.align) << c.bytes;
    FrameMemory m(c.bytes);
    ASSERT_EQ(m.size(), c.bytes);
    EXPECT_TRUE(AlignedTo(m.data(), c.align)) << c.bytes;
    // Every byte is there to be written.
    std::memset(m.data(), 0x5A, m.size());
    EXPECT_EQ(m.data()[c.bytes - 1], 0x5A);
  }
}

TEST(FrameMemory, CopiesHoldTheirOwnBytesAndMovesTakeThem) {
  FrameMemory a(FrameMemory::kHugeFrom + 100);
  for (size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<uint8_t>(i * 7);
  FrameMemory b(a);
  ASSERT_NE(b.data(), a.data());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);
  b.data()[5] ^= 0xFF;
  EXPECT_EQ(a.data()[5], static_cast<uint8_t>(35));

  const uint8_t* where = b.data();
  FrameMemory c(std::move(b));
  EXPECT_EQ(c.data(), where);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.data(), nullptr);
  c = FrameMemory(10);
  EXPECT_EQ(c.size(), 10u);
  EXPECT_EQ(FrameMemory(0).data(), nullptr);
}

TEST(FrameMemory, WorldsOfFramesSitOnTheirOwnMemoryAndCopyWhole) {
  World w(Depth::kFloat, 1920, 1080, 16, true);
  w.FillPattern(3);
  World copy(w);
  EXPECT_EQ(copy.Pixels(), w.Pixels());
  EXPECT_NE(copy.Row(0), w.Row(0));
  EXPECT_TRUE(copy.OutsideUntouched());
  // Each row of a world starts where the row before it does plus the stride.
  EXPECT_EQ(static_cast<uint8_t*>(w.Row(0)) - static_cast<uint8_t*>(w.Row(1)), w.stride());
}

#if defined(__linux__)
// The flags of the mapping that holds p, from /proc/self/smaps ("" if none).
std::string MappingFlags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

TEST(FrameMemory, LargeFramesAreAskedForOnHugePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  }
  FrameMemory large(3840 * 2160 * 4);
  FrameMemory small(64 * 1024);
  const std::string flags = MappingFlags(large.data());
  ASSERT_FALSE(flags.empty()) << "no mapping found for the block";
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  EXPECT_EQ(MappingFlags(small.data()).find(" hg"), std::string::npos);
}
#endif

}  // namespace
}  // namespace denoir::sim
