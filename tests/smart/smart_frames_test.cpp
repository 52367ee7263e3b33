// DeNoir_64's frames through the loaded module in the strict simulated host:
// the pre-render's request, failed checkouts and copies, a missing table, and
// every depth against the core's result.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/smart/smart_support.h"

namespace denoir::smart_test {
namespace {

// Gives each test an effect that has already started, and checks that it still stops without error
// after whatever failure the test injected.
class SmartFrames : public SmartModule {
 protected:
  void SetUp() override {
    SmartModule::SetUp();
    // effect_ comes from the base fixture, so the base SetUp has to run first. A failed start is
    // fatal here and keeps the test body from running.
    ASSERT_EQ(effect_->Start(), PF_Err_NONE);
  }
  void TearDown() override {
    EXPECT_EQ(effect_->Stop(), PF_Err_NONE);
    SmartModule::TearDown();
  }

  // The structures of one pre-render, kept together so the test can read them after the command.
  // Once sent, extra points at input and output of this same object, so a copy would still refer
  // to the original.
  struct PreRender {
    PF_PreRenderInput input{};
    PF_PreRenderOutput output{};
    PF_PreRenderExtra extra{};
    sim::FrameContext frame;
  };
  // A pre-render of a request the test chose, with the pre-render output
  // filled with garbage first.
  PF_Err SendPreRender(PreRender& p, World& layer, const PF_RenderRequest& request) {
    p.input.output_request = request;
    p.input.bitdepth = 8;
    // The fill makes untouched fields recognisable: a two-byte field the module leaves alone reads
    // 0x7777, and a rectangle of zeros must have been written during the command.
    std::memset(&p.output, 0x77, sizeof p.output);
    p.extra = PF_PreRenderExtra{&p.input, &p.output, host_.pre_render_callbacks()};
    p.frame.input = &layer;
    return effect_->SendSmart(PF_Cmd_SMART_PRE_RENDER, &p.extra, &p.frame,
                              [](PF_InData& in, PF_OutData&) {
                                // Three different values, so a checkout that mixes up time, step
                                // and scale is noticed.
                                in.current_time = 48;
                                in.time_step = 2;
                                in.time_scale = 25;
                              });
  }
};

TEST_F(SmartFrames, PreRenderAsksForTheOutputRequestWithRgbOfZeroAlphaKept) {
  for (PF_Boolean preserve : {0, 1}) {
    World layer(Depth::k8, 64, 48);
    PF_RenderRequest request{};
    request.rect = PF_LRect{3, 4, 50, 60};
    request.field = 2;
    request.channel_mask = PF_ChannelMask_RED | PF_ChannelMask_ALPHA;
    request.preserve_rgb_of_zero_alpha = preserve;
    // Even the unused and reserved fields get values, so a module that rebuilt the request from
    // the fields it knows would fail the byte comparison.
    request.unused[1] = 9;
    request.reserved[0] = 11;
    request.reserved[3] = -4;
    PreRender p;
    ASSERT_EQ(SendPreRender(p, layer, request), PF_Err_NONE);

    ASSERT_EQ(p.frame.checkouts.size(), 1u);
    const auto& checkout = p.frame.checkouts.at(0);
    PF_RenderRequest expected = request;
    // The one field that may differ from the host's request. With preserve already 1 the two
    // requests are the same.
    expected.preserve_rgb_of_zero_alpha = 1;
    EXPECT_EQ(BytesOf(checkout.request), BytesOf(expected))
        << "host request preserve " << int(preserve);
    EXPECT_EQ(checkout.index, 0);
    EXPECT_EQ(checkout.what_time, 48);
    EXPECT_EQ(checkout.time_step, 2);
    EXPECT_EQ(checkout.time_scale, 25u);
    // The input's rectangles, clipped by the host to its layer, come back as
    // the effect's own.
    EXPECT_EQ(BytesOf(p.output.result_rect), BytesOf(PF_LRect{3, 4, 50, 48}));
    // The largest rectangle is the whole 64 by 48 layer, whatever was requested, while the result
    // above is the request with its bottom cut from 60 to 48.
    EXPECT_EQ(BytesOf(p.output.max_result_rect), BytesOf(PF_LRect{0, 0, 64, 48}));
    EXPECT_EQ(p.output.flags, 0x7777) << "nothing else of the output is set";
    // The module has to raise the flag in a copy, because the request belongs to the host.
    EXPECT_EQ(BytesOf(p.input.output_request), BytesOf(request))
        << "the host's own request was changed";
  }
}

TEST_F(SmartFrames, FailedCheckoutAtPreRenderIsPassedOnWithZeroRectangles) {
  // Fails the first checkout_layer call on this host, which is the one the pre-render makes.
  host_.FailCall("checkout_layer", 1, PF_Err_INVALID_INDEX);
  World layer(Depth::k8, 8, 8);
  PreRender p;
  EXPECT_EQ(SendPreRender(p, layer, PF_RenderRequest{{0, 0, 8, 8}, 0, 0xF, 0, {}, {}}),
            PF_Err_INVALID_INDEX);
  EXPECT_EQ(BytesOf(p.output.result_rect), BytesOf(PF_LRect{}));
  EXPECT_EQ(BytesOf(p.output.max_result_rect), BytesOf(PF_LRect{}));
}

struct RenderFailure {
  const char* failing;
  std::vector<std::string> calls_after;  // host calls the module may still make
};

TEST_F(SmartFrames, FailedCheckoutAtRenderStopsAtOnceAndWritesNothing) {
  const RenderFailure cases[] = {
      {"checkout_layer_pixels", {}},
      {"checkout_output", {}},
  };
  for (const RenderFailure& c : cases) {
    // The call to fail is counted from the host's beginning, so one more than the count so far
    // means the next call, whatever earlier rows have made.
    host_.FailCall(c.failing, host_.CallCount(c.failing) + 1, PF_Err_OUT_OF_MEMORY);
    World input(Depth::k16, 5, 4), output(Depth::k16, 5, 4);
    // Input and output get different patterns, so an output that received the input cannot pass
    // for an untouched one.
    input.FillPattern(1);
    output.FillPattern(2);
    const auto before = output.Pixels();
    const sim::SmartFrameResult r = effect_->RenderSmart(input, output);
    // The failure belongs to the render alone; the pre-render before it has to succeed for the
    // render to be reached.
    EXPECT_EQ(r.pre_render, PF_Err_NONE);
    EXPECT_EQ(r.render, PF_Err_OUT_OF_MEMORY) << c.failing;
    // Both rows expect an empty list: after the failing checkout the module makes no further host
    // call, not even a copy.
    EXPECT_EQ(CallsAfter(c.failing), c.calls_after) << c.failing;
    EXPECT_EQ(output.Pixels(), before) << c.failing;
    EXPECT_EQ(host_.CallCount("checkin_layer_pixels"), 0);
  }
}

// An output that never received its input is no rendered frame: the copy's
// error is the render's, and nothing is converted after it.
TEST_F(SmartFrames, FailedCopyIsPassedOnAndConvertsNothing) {
  host_.FailCall("copy", 1, PF_Err_OUT_OF_MEMORY);
  World input(Depth::k8, 6, 3), output(Depth::k8, 6, 3);
  input.FillPattern(3);
  output.FillPattern(4);
  const auto before = output.Pixels();
  const sim::SmartFrameResult r = effect_->RenderSmart(input, output);
  EXPECT_EQ(r.render, PF_Err_OUT_OF_MEMORY);
  // The output still holds its own pattern, so neither the input nor a conversion of the old
  // pixels reached it.
  EXPECT_EQ(output.Pixels(), before);
}

TEST_F(SmartFrames, MissingTableAnswers512WithoutWritingAPixel) {
  World input(Depth::k8, 6, 3), output(Depth::k8, 6, 3);
  input.FillPattern(5);
  output.FillPattern(6);
  const auto before = output.Pixels();
  const sim::SmartFrameResult r = effect_->RenderSmart(
      input, output, [](PF_InData& in, PF_OutData&) { in.global_data = nullptr; });
  EXPECT_EQ(r.render, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(output.Pixels(), before);
  // The missing table has to be noticed before the copy, or the output would already hold the
  // input's pixels.
  EXPECT_EQ(host_.CallCount("copy"), 0);
}

struct DepthCase {
  Depth depth;
  int width, height, pad;
  bool bottom_up;
};

// Each depth renders the core's result from the input, through the host's
// copy, leaving the input and everything outside the output's pixels alone.
TEST_F(SmartFrames, EveryDepthRendersTheCoreResult) {
  // Each depth runs twice, with a top-down and a bottom-up input, and with one padded and one
  // unpadded pair of worlds.
  const DepthCase cases[] = {
      {Depth::k8, 37, 11, 0, false},     {Depth::k8, 16, 9, 12, true},
      {Depth::k16, 23, 7, 8, false},     {Depth::k16, 5, 5, 0, true},
      {Depth::kFloat, 19, 6, 16, false}, {Depth::kFloat, 8, 3, 0, true},
  };
  for (const DepthCase& c : cases) {
    World input(c.depth, c.width, c.height, c.pad, c.bottom_up);
    // The output runs the opposite way to the input, so code that walks both with one row step
    // puts rows in the wrong place.
    World output(c.depth, c.width, c.height, c.pad, !c.bottom_up);
    input.FillPattern(static_cast<uint32_t>(c.width));
    output.FillPattern(99);
    std::memset(input.Row(0), 0, sim::PixelSize(c.depth));  // one black pixel
    const auto source = input.Pixels();
    const sim::SmartFrameResult r = effect_->RenderSmart(input, output);
    const std::string label = std::to_string(sim::Bits(c.depth)) + "-bit " +
                              std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(r.pre_render, PF_Err_NONE) << label;
    ASSERT_EQ(r.render, PF_Err_NONE) << label;
    // The expected pixels are computed from the input after the render, so this check relies on
    // the next one: the input must still equal the copy taken before.
    EXPECT_EQ(output.Pixels(), Converted(input, c.depth)) << label;
    EXPECT_EQ(input.Pixels(), source) << label;
    EXPECT_TRUE(input.OutsideUntouched()) << label;
    EXPECT_TRUE(output.OutsideUntouched()) << label;
    std::vector<uint8_t> black(sim::PixelSize(c.depth), 0);
    // The pixel that was zero in every byte has to come out as zero in every byte.
    EXPECT_EQ(std::memcmp(output.Row(0), black.data(), black.size()), 0) << label;
    EXPECT_EQ(host_.CallCount("checkin_layer_pixels"), 0)
        << "the module never checks pixels back in";
    // The whole input onto the whole output: two null rectangles.
    const std::vector<sim::CallRecord> calls = host_.Calls();
    ASSERT_FALSE(calls.empty());
    for (const sim::CallRecord& call : calls) {
      if (call.name == "copy") {
        EXPECT_EQ(call.arguments, "src_r=null dst_r=null") << label;
      }
    }
  }
  // The counts run over the whole test: six frames, one copy each.
  EXPECT_EQ(host_.CallCount("copy"), static_cast<int>(std::size(cases)));
  EXPECT_EQ(host_.CallCount("host_lock_handle"), 1) << "the table is locked once, at setup";
  // Counted while the effect is still running; TearDown stops it later.
  EXPECT_EQ(host_.CallCount("host_unlock_handle"), 0);
}

// The bit depth picks the rule: 8 and 16 their own, anything else float.
TEST_F(SmartFrames, BitDepthPicksTheRule) {
  struct Pick {
    A_short bitdepth;
    Depth rule;
  };
  // The worlds are made in the depth of the expected rule, so the rows for 0 and 12 hand the
  // module float pixels under a bit depth that does not say so.
  const Pick picks[] = {{8, Depth::k8},
                        {16, Depth::k16},
                        {32, Depth::kFloat},
                        {0, Depth::kFloat},
                        {12, Depth::kFloat}};
  for (const Pick& p : picks) {
    World input(p.rule, 9, 4), output(p.rule, 9, 4);
    input.FillPattern(static_cast<uint32_t>(p.bitdepth) + 17);
    // The render is sent without a pre-render, so the frame context is put together by hand.
    sim::FrameContext frame;
    frame.input = &input;
    frame.output = &output;
    // Stands in for the checkout with id 0 that a pre-render would have recorded.
    frame.checkouts[0] = sim::FrameContext::Checkout{};
    PF_SmartRenderInput render_in{};
    render_in.bitdepth = p.bitdepth;
    PF_SmartRenderExtra extra{&render_in, host_.smart_render_callbacks()};
    ASSERT_EQ(effect_->SendSmart(PF_Cmd_SMART_RENDER, &extra, &frame), PF_Err_NONE);
    EXPECT_EQ(output.Pixels(), Converted(input, p.rule)) << "bitdepth " << p.bitdepth;
  }
}

}  // namespace
}  // namespace denoir::smart_test
