// The host's downsampling: the count the classic module renders by, and the
// host's copy of a layer at that size, world to world.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/downsample.h"
#include "sim/downsample.h"

namespace denoir::sim {
namespace {

// The truncating host's count, which is the module's rule, and a host that
// rounds up.
TEST(Downsampling, CountsTruncateInDoublePrecisionOrRoundUp) {
  struct Case {
    int32_t full;
    int32_t num;
    uint32_t den;
    int32_t count, rounded_up;
  };
  const Case cases[] = {{720, 1, 2, 360, 360},       {100, 1, 3, 33, 34},    {101, 1, 2, 50, 51},
                        {300, 1, 3, 100, 100},       {640, 2, 3, 426, 427},  {49, 1, 49, 0, 1},
                        {720, 0, 2, 0, 0},           {720, 1, 1, 720, 720},  {720, 2, 1, 720, 720},
                        {720, 1, 0, 720, 720},       {720, -1, 2, 720, 720}, {21, 1, 3, 7, 7},
                        {720, -2, 0xFFFFFFFFu, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DownsampledCount(c.full, c.num, c.den), c.count)
        << c.full << " at " << c.num << "/" << c.den;
    EXPECT_EQ(RoundedUpCount(c.full, c.num, c.den), c.rounded_up)
        << c.full << " at " << c.num << "/" << c.den;
  }
}

World Of8(int width, int height, const std::vector<PF_Pixel>& pixels) {
  World w(Depth::k8, width, height, 4, true);
  std::vector<uint8_t> bytes(pixels.size() * sizeof(PF_Pixel));
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  w.SetPixels(bytes);
  return w;
}

TEST(Downsampling, EachPixelIsTheAreaWeightedMeanOfWhatItCovers) {
  // Three columns into two: the first covers column 0 and half of column 1,
  // with weights 2 and 1 in thirds of its area.
  const World row = Of8(3, 1, {{255, 0, 30, 90}, {255, 255, 60, 0}, {0, 90, 90, 90}});
  World out(Depth::k8, 2, 1);
  Downsample(row, out);
  EXPECT_EQ(out.At<PF_Pixel>(0, 0)->red, 85);    // (2 * 0 + 255) / 3
  EXPECT_EQ(out.At<PF_Pixel>(0, 0)->green, 40);  // (60 + 60) / 3
  EXPECT_EQ(out.At<PF_Pixel>(0, 0)->blue, 60);   // (180 + 0) / 3
  EXPECT_EQ(out.At<PF_Pixel>(1, 0)->alpha, 85);  // (255 + 2 * 0) / 3
  EXPECT_EQ(out.At<PF_Pixel>(1, 0)->red, 145);   // (255 + 180) / 3
  EXPECT_TRUE(out.OutsideUntouched());
  // A 2 x 2 block rounds half up.
  const World block = Of8(2, 2, {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  World one(Depth::k8, 1, 1);
  Downsample(block, one);
  EXPECT_EQ(one.At<PF_Pixel>(0, 0)->red, 2);  // 1.5
  // The same size is the same picture, whatever the layouts.
  World any(Depth::k16, 3, 2, 6, true);
  any.FillPattern(9);
  World same(Depth::k16, 3, 2);
  Downsample(any, same);
  EXPECT_EQ(same.Pixels(), any.Pixels());
  // Float pixels take the exact mean.
  World floats(Depth::kFloat, 2, 1);
  *floats.At<PF_PixelFloat>(0, 0) = {0.25f, 1.0f, -0.5f, 2.0f};
  *floats.At<PF_PixelFloat>(1, 0) = {0.75f, 0.0f, 0.5f, 4.0f};
  World half(Depth::kFloat, 1, 1);
  Downsample(floats, half);
  EXPECT_EQ(half.At<PF_PixelFloat>(0, 0)->alpha, 0.5f);
  EXPECT_EQ(half.At<PF_PixelFloat>(0, 0)->green, 0.0f);
  EXPECT_EQ(half.At<PF_PixelFloat>(0, 0)->blue, 3.0f);
}

TEST(Downsampling, WorldsOfOtherDepthsOrALargerCopyAreRefused) {
  World full(Depth::k8, 4, 4);
  World deeper(Depth::k16, 2, 2), larger(Depth::k8, 5, 4);
  EXPECT_THROW(Downsample(full, deeper), std::invalid_argument);
  EXPECT_THROW(Downsample(full, larger), std::invalid_argument);
}

}  // namespace
}  // namespace denoir::sim
