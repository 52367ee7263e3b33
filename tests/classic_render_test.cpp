// DENOIR's render through the loaded module: the extent fill, the
// downsampled counts, the row-by-row pass with progress and cancel, the blend,
// the row layouts and the parameter values. Every result is compared with the
// core's 8-bit rule and table; every render also shows that the source and
// every byte outside the output's pixels stayed as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sim/downsample.h"
#include "tests/classic_render_support.h"

namespace denoir::classic_test {
namespace {

// The progress calls of a pass over rows rows: 1..rows of rows.
std::vector<std::pair<A_long, A_long>> Progress(A_long rows, A_long calls = -1) {
  std::vector<std::pair<A_long, A_long>> p;
  for (A_long i = 1; i <= (calls < 0 ? rows : calls); ++i) p.emplace_back(i, rows);
  return p;
}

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

// 720x486 at 1/2 in both directions in the worlds a host makes for it, and
// in worlds it pads to the full size: every row and column of them.
TEST(ClassicRender, FullFrameAtHalfResolution) {
  struct Case {
    int world_width, world_height;  // both worlds
  };
  for (const Case c : {Case{360, 243}, Case{720, 486}}) {
    SCOPED_TRACE(std::to_string(c.world_width) + "x" + std::to_string(c.world_height));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(c.world_width, c.world_height);
    scene.frame.width = 720;
    scene.frame.height = 486;
    scene.frame.downsample_x = scene.frame.downsample_y = PF_RationalScale{1, 2};
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.ProgressCalls(), Progress(c.world_height));
    EXPECT_EQ(s.host.CallNames(), RenderCalls(c.world_height, false, true));
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(c.world_width, c.world_height));
  }
}

// A scale of 0 leaves a host's worlds empty across or down: no column means
// a progress call per row and no pixel, no row no progress at all; the blend
// is called all the same.
TEST(ClassicRender, EmptyWorldsStillBlend) {
  struct Case {
    PF_RationalScale x, y;
    int width, height;
    int progress_calls;
  };
  const Case cases[] = {
      {{0, 2}, {1, 1}, 0, 6, 6},
      {{1, 1}, {0, 2}, 5, 0, 0},
      {{0, 2}, {0, 2}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x.num) + "/" + std::to_string(c.x.den) + " by " +
                 std::to_string(c.y.num) + "/" + std::to_string(c.y.den));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(c.width, c.height);
    scene.frame.width = 5;
    scene.frame.height = 6;
    scene.frame.downsample_x = c.x;
    scene.frame.downsample_y = c.y;
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(c.progress_calls, false, true));
    EXPECT_EQ(s.host.ProgressCalls(), Progress(c.progress_calls));
    EXPECT_EQ(scene.output.Pixels(), scene.before);
  }
}

// The fill, when any edge of the two extent hints differs, comes once before
// any pixel is written, over the output's extent hint with no colour; the
// pass then converts every pixel the source covers, the filled ones too.
TEST(ClassicRender, ExtentFillOnceBeforeThePass) {
  const PF_LRect out_extent{1, 1, 11, 9};
  struct Case {
    const char* name;
    PF_LRect in_extent;
    bool fill;
  };
  const Case cases[] = {
      {"same", {1, 1, 11, 9}, false},   {"left", {0, 1, 11, 9}, true},
      {"top", {1, 0, 11, 9}, true},     {"right", {1, 1, 12, 9}, true},
      {"bottom", {1, 1, 11, 10}, true}, {"all", {0, 0, 12, 10}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(12, 10);
    scene.frame.set_in_extent = scene.frame.set_out_extent = true;
    scene.frame.in_extent = c.in_extent;
    scene.frame.out_extent = out_extent;
    scene.frame.downsample_x = scene.frame.downsample_y = PF_RationalScale{1, 2};
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(10, c.fill, true));
    // No colour given, the output's extent as the rectangle.
    for (const sim::CallRecord& call : s.host.Calls()) {
      if (call.name == "fill") {
        EXPECT_EQ(call.arguments, "color=null rect={1,1,11,9}");
      }
    }
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(12, 10));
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

// Progress answering non-zero after row k: rows 0..k converted, later rows
// untouched, no blend, the table unlocked, the value returned unchanged.
TEST(ClassicRender, StopAfterRow) {
  struct Case {
    int k;
    PF_Err code;
  };
  const Case cases[] = {{0, PF_Interrupt_CANCEL},
                        {2, PF_Interrupt_CANCEL},
                        {5, PF_Interrupt_CANCEL},
                        {3, PF_Err_OUT_OF_MEMORY},
                        {1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.k) + ", code " + std::to_string(c.code));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(8, 6);
    scene.frame.values = {{1, 0x8000}};  // a blend would show in every pixel
    s.host.CancelAtProgress(c.k + 1, c.code);
    s.host.ClearCalls();
    EXPECT_EQ(RenderFrame(s.effect, scene.frame), c.code);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(c.k + 1, false, false));
    EXPECT_EQ(s.host.ProgressCalls(), Progress(6, c.k + 1));
    EXPECT_EQ(s.host.LockCount(s.effect.sequence_data()), 0);
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(8, c.k + 1));
  }
}

TEST(ClassicRender, BlendBySlider) {
  const PF_Fixed ratios[] = {0, 0x4000, 0x8000, 0xC000, 0x10000};
  for (const PF_Fixed ratio : ratios) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(9, 7);
    scene.frame.values = {{1, ratio}};
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(7, false, true));
    const std::vector<uint8_t> pass = scene.Expected(9, 7);
    const std::vector<uint8_t> out = scene.output.Pixels();
    EXPECT_EQ(out, Blended(pass, scene.source.Pixels(), ratio));
    if (ratio == 0) {
      EXPECT_EQ(out, pass);
    }
    if (ratio == 0x10000) {
      EXPECT_EQ(out, scene.source.Pixels());
    }
  }
}

// Rows are reached by rowbytes alone: padded rows and bottom-up worlds (a
// negative rowbytes) give the same pixels, and the padding is not written.
TEST(ClassicRender, RowLayouts) {
  struct Case {
    int source_pad;
    bool source_bottom_up;
    int output_pad;
    bool output_bottom_up;
  };
  const Case cases[] = {{0, false, 0, false},
                        {12, false, 4, false},
                        {0, true, 0, false},
                        {0, false, 0, true},
                        {8, true, 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "source pad " << c.source_pad << " bottom-up " << c.source_bottom_up
                 << ", output pad " << c.output_pad << " bottom-up " << c.output_bottom_up);
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    World source(Depth::k8, 7, 5, c.source_pad, c.source_bottom_up);
    World output(Depth::k8, 7, 5, c.output_pad, c.output_bottom_up);
    source.FillPattern(99);
    output.FillPattern(7);
    FillUnwritten(output);
    const std::vector<uint8_t> before = output.Pixels();
    ClassicFrame frame;
    frame.source = &source;
    frame.output = &output;
    ASSERT_EQ(RenderFrame(s.effect, frame), PF_Err_NONE);
    EXPECT_EQ(output.Pixels(), Pass(source, before, 7, 7, 5, ReferenceTable().data()));
  }
}

// The host's frame size says more or less than the worlds hold: the pass
// covers both worlds and stays inside them, and progress counts the rows it
// converts.
TEST(ClassicRender, WorldsSmallerThanTheCounts) {
  struct Case {
    A_long width, height;
    PF_RationalScale scale;
    int source_width, source_height, output_width, output_height;
    int columns, rows;
  };
  const Case cases[] = {
      {100, 80, {1, 1}, 50, 30, 50, 30, 50, 30},
      {100, 80, {1, 1}, 40, 90, 40, 90, 40, 90},
      {200, 100, {1, 2}, 64, 64, 64, 64, 64, 64},
      {30, 30, {1, 1}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "source " << c.source_width << "x" << c.source_height
                                      << ", output " << c.output_width << "x" << c.output_height);
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(c.source_width, c.source_height, c.output_width, c.output_height);
    scene.frame.width = c.width;
    scene.frame.height = c.height;
    scene.frame.downsample_x = scene.frame.downsample_y = c.scale;
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.ProgressCalls(), Progress(c.rows));
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(c.columns, c.rows));
  }
}

// The host hands each registered parameter its default unless the driver
// gives it a value, and takes a value only for a parameter the module
// registered, of its kind and in its valid range.
TEST(ClassicRender, ParameterValuesAreCheckedAgainstWhatWasRegistered) {
  {
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(6, 4);
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(6, 4)) << "the slider's default is no blend";
  }
  struct Case {
    const char* name;
    ClassicFrame::Value value;
  };
  const Case cases[] = {
      {"the layer", {0, 0x8000}},
      {"an index never registered", {2, 0x8000}},
      {"above the valid range", {1, 0x10001}},
      {"below the valid range", {1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Host host;
    sim::Effect effect(host, Denoir());
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    Scene scene(6, 4);
    scene.frame.values = {c.value};
    ASSERT_EQ(RenderFrame(effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(6, 4)) << "the value was taken";
    ASSERT_EQ(host.Violations().size(), 1u);
    EXPECT_EQ(host.Violations()[0].rfind("driver: ", 0), 0u) << host.Violations()[0];
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
}

}  // namespace
}  // namespace denoir::classic_test
