// DENOIR's render through the loaded module: the extent fill, the worlds at
// half resolution and empty, the row-by-row pass with progress and cancel,
// the blend, the row layouts and the parameter values. Every result is compared with the
// core's 8-bit rule and table; every render also shows that the source and
// every byte outside the output's pixels stayed as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/classic/classic_render_support.h"

namespace denoir::classic_test {
namespace {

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
