// DENOIR under the worlds a demanding host hands out: sized for its
// downsampling by truncating or rounding up, larger than its frame, a source
// and output of different sizes, an extent hint beyond the world, each in
// every float mode the host's thread may run in where it matters. Every
// render leaves no output pixel as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/downsample.h"
#include "tests/classic/classic_render_support.h"

namespace denoir::classic_test {
namespace {

struct CountCase {
  A_long size;
  A_long num;
  A_u_long den;
  A_long count;
};

// The downsampling rule: num / den * size in double precision, truncated,
// below a scale of 1; the size itself at 1 or above, when den is 0, and when
// num is negative (compared unsigned, it is above every den but the largest).
// The count is the size of the worlds a host that truncates makes.
const CountCase kCounts[] = {
    {720, 1, 2, 360},         {100, 1, 3, 33},  {101, 1, 2, 50},   {300, 1, 3, 100},
    {640, 2, 3, 426},         {49, 1, 49, 0},   {720, 0, 2, 0},    {720, 1, 1, 720},
    {720, 2, 1, 720},         {720, 1, 0, 720}, {720, -1, 2, 720}, {720, -2, 0xFFFFFFFFu, 0},
    {720, 1, 0xFFFFFFFFu, 0}, {21, 1, 3, 7},
};

// The float modes a host's thread may render in: its own, each rounding
// direction, and flush-to-zero with denormals-are-zero (MXCSR words).
struct FloatMode {
  const char* name;
  std::optional<uint32_t> word;
};
const FloatMode kFloatModes[] = {
    {"the thread's own", std::nullopt},
    {"to nearest", 0x1F80u},
    {"down", 0x3F80u},
    {"up", 0x5F80u},
    {"toward zero", 0x7F80u},
    {"flush-to-zero", 0x9FC0u},
};

// Every pixel of the worlds a host sized for its downsampling is converted,
// whether it truncates the downsampled size or rounds it up, in every float
// mode of the host's thread; progress counts the worlds' rows, which are the
// frame's where the host truncates.
TEST(ClassicRender, WorldsTheHostSizedForItsDownsamplingAreConvertedWhole) {
  for (const CountCase& c : kCounts) {
    for (const bool rounded_up : {false, true}) {
      const A_long n = rounded_up ? sim::RoundedUpCount(c.size, c.num, c.den) : c.count;
      for (const FloatMode& mode : kFloatModes) {
        SCOPED_TRACE(::testing::Message() << c.size << " at " << c.num << "/" << c.den << ", "
                                          << (rounded_up ? "rounded up" : "truncated") << " to "
                                          << n << ", " << mode.name);
        for (const bool across : {true, false}) {
          Session s;
          ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
          const int width = across ? n : 1, height = across ? 2 : n;
          Scene scene(width, height);
          scene.frame.width = across ? c.size : 1;
          scene.frame.height = across ? 2 : c.size;
          (across ? scene.frame.downsample_x : scene.frame.downsample_y) =
              PF_RationalScale{c.num, c.den};
          scene.frame.float_control = mode.word;
          s.host.ClearCalls();
          ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
          EXPECT_EQ(s.host.ProgressCalls(), Progress(height));
          EXPECT_EQ(scene.output.Pixels(), scene.Expected(width, height));
        }
      }
    }
  }
}

// Worlds larger than the host's frame at its scale, as a host that rounds
// the size up or pads makes them, leave no output pixel as it was: where the
// source covers the output it is converted (and mixed by the slider), the
// rest is cleared to transparent black. Where the source and output differ
// in size the host cannot blend them, and the module mixes as it does.
TEST(ClassicRender, NoOutputPixelIsLeftAsItWas) {
  struct Case {
    const char* name;
    A_long width, height;
    PF_RationalScale scale;
    int source_width, source_height, output_width, output_height;
  };
  const Case cases[] = {
      {"a 7x5 frame in 11x9 worlds", 7, 5, {1, 1}, 11, 9, 11, 9},
      {"101x11 at 1/2 in 51x6 worlds", 101, 11, {1, 2}, 51, 6, 51, 6},
      {"a source smaller than the output", 7, 5, {1, 1}, 7, 5, 11, 9},
      {"a source larger than the output", 11, 9, {1, 1}, 11, 9, 7, 5},
      {"a source shorter and wider", 16, 8, {1, 2}, 10, 3, 8, 4},
  };
  for (const Case& c : cases) {
    for (const PF_Fixed ratio : {0, 0x6000}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", ratio " << ratio);
      sim::Host::Options strict;
      strict.check_output_written = true;
      Session s(strict);
      ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
      Scene scene(c.source_width, c.source_height, c.output_width, c.output_height);
      scene.frame.width = c.width;
      scene.frame.height = c.height;
      scene.frame.downsample_x = scene.frame.downsample_y = c.scale;
      scene.frame.values = {{1, ratio}};
      s.host.ClearCalls();
      ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
      const int columns = std::min(c.source_width, c.output_width);
      const int rows = std::min(c.source_height, c.output_height);
      const bool same = c.source_width == c.output_width && c.source_height == c.output_height;
      // The host renders the frame twice, over two contents of the output.
      std::vector<std::string> calls = RenderCalls(rows, false, same);
      const std::vector<std::string> once = calls;
      calls.insert(calls.end(), once.begin(), once.end());
      EXPECT_EQ(s.host.CallNames(), calls);

      // The pass, then the mix toward the source pixel at the same place.
      std::vector<uint8_t> expected(scene.output.Pixels().size(), 0);
      const std::vector<uint8_t> pass = scene.Expected(columns, rows);
      const std::vector<uint8_t> source = scene.source.Pixels();
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
          for (int ch = 0; ch < 4; ++ch) {
            const size_t at = (static_cast<size_t>(y) * c.output_width + x) * 4 + ch;
            const size_t from = (static_cast<size_t>(y) * c.source_width + x) * 4 + ch;
            expected[at] = Blended({pass[at]}, {source[from]}, ratio)[0];
          }
        }
      }
      EXPECT_EQ(scene.output.Pixels(), expected);
    }
  }
}

// An output extent hint that reaches beyond the world (or lies outside it)
// is filled where it meets the world, never outside the buffer.
TEST(ClassicRender, AnExtentHintBeyondTheWorldIsFilledWithinIt) {
  struct Case {
    PF_LRect out_extent;
    const char* rect;
  };
  const Case cases[] = {{{-2, -1, 14, 12}, "rect={0,0,12,10}"},
                        {{3, 4, 20, 8}, "rect={3,4,12,8}"},
                        {{20, 12, 30, 15}, "rect={12,10,12,10}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect);
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(12, 10);
    scene.frame.set_out_extent = true;
    scene.frame.out_extent = c.out_extent;
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(10, true, true));
    for (const sim::CallRecord& call : s.host.Calls()) {
      if (call.name == "fill") {
        EXPECT_EQ(call.arguments, std::string("color=null ") + c.rect);
        EXPECT_EQ(call.result, PF_Err_NONE);
      }
    }
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(12, 10));
  }
}

}  // namespace
}  // namespace denoir::classic_test
