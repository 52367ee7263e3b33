/*
 * Checks the table that BuildDivisionTable writes, indexed as m * 256 + x, at chosen entries, then
 * in full against a counted quotient, and last for leftovers of the fill.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/denoir_core.h"

namespace denoir {
namespace {

std::vector<uint8_t> Built(uint8_t fill) {
  std::vector<uint8_t> table(kDivisionTableSize, fill);
  BuildDivisionTable(table.data());
  return table;
}

struct Entry {
  int m, x, entry;
};

TEST(DivisionTable, TellingEntries) {
  // Entries are x * 256 / m cut down, not rounded, and capped at 255: m = 3, x = 2 gives 512 / 3 =
  // 170, and m = 255, x = 254 gives 254.99, so 254.
  const Entry cases[] = {
      {1, 0, 0},   {1, 1, 255},     {2, 1, 128},     {3, 1, 85},      {3, 2, 170},
      {4, 3, 192}, {128, 64, 128},  {128, 127, 254}, {128, 128, 255}, {200, 100, 128},
      {255, 1, 1}, {255, 128, 128}, {255, 254, 254}, {255, 255, 255},
  };
  const auto table = Built(0xA5);
  for (const Entry& c : cases) {
    EXPECT_EQ(table[c.m * 256 + c.x], c.entry) << "m=" << c.m << " x=" << c.x;
  }
}

// The whole table against the rule stated another way: the largest q with
// q * m <= x * 256, found by counting, limited to 255.
TEST(DivisionTable, EveryEntryFollowsTheRule) {
  const auto table = Built(0x5A);
  for (int m = 0; m < 256; ++m) {
    for (int x = 0; x < 256; ++x) {
      int expected = 0;
      if (m != 0) {
        while (expected < 255 && (expected + 1) * m <= x * 256) ++expected;
      }
      ASSERT_EQ(table[m * 256 + x], expected) << "m=" << m << " x=" << x;
    }
  }
}

TEST(DivisionTable, DiagonalIsFullScaleAndBuildOverwritesEverything) {
  const auto from_zero = Built(0x00);
  const auto from_ones = Built(0xFF);
  // A byte the build skipped would stay 0x00 in one table and 0xFF in the other.
  EXPECT_EQ(from_zero, from_ones);
  for (int m = 1; m < 256; ++m) EXPECT_EQ(from_zero[m * 256 + m], 255) << m;
  for (int x = 0; x < 256; ++x) EXPECT_EQ(from_ones[x], 0) << x;
  EXPECT_EQ(from_zero[65535], 255);
}

}  // namespace
}  // namespace denoir
