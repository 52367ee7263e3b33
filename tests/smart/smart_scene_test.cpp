// DeNoir_64 under frames a host lays out otherwise than over the whole
// layer: output worlds sized and placed by the pre-render's answer, requests
// for part of the layer, inputs smaller than the output or offset from it
// (placed by their origins), a checkout with no pixels. Each frame runs in a
// host whose copy takes its rectangles strictly and that renders it twice
// to find output pixels left as they were, and in the lenient default host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/smart/smart_support.h"

namespace denoir::smart_test {
namespace {

sim::Host::Options Strict() {
  sim::Host::Options options;
  options.strict_copy = true;
  options.check_output_written = true;
  return options;
}

// What the output must hold: where the input reaches, the core's result of
// the layer pixel at the same place in the layer; elsewhere transparent black.
std::vector<uint8_t> Expected(const World& layer, const World& input, const World& output) {
  const std::vector<uint8_t> converted = Converted(layer, layer.depth());
  const size_t pixel = sim::PixelSize(layer.depth());
  const PF_EffectWorld& in = *input.get();
  const PF_EffectWorld& out = *output.get();
  std::vector<uint8_t> expected(static_cast<size_t>(out.width) * out.height * pixel, 0);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const int lx = out.origin_x + x, ly = out.origin_y + y;
      if (lx < in.origin_x || lx >= in.origin_x + in.width || ly < in.origin_y ||
          ly >= in.origin_y + in.height) {
        continue;
      }
      std::memcpy(&expected[(static_cast<size_t>(y) * out.width + x) * pixel],
                  &converted[(static_cast<size_t>(ly) * layer.width() + lx) * pixel], pixel);
    }
  }
  return expected;
}

struct Session {
  explicit Session(sim::Host::Options options) : host(options) {
    module = testing::LoadSmartModule();
    if (module) effect = std::make_unique<sim::Effect>(host, *module);
  }
  sim::Host host;
  std::unique_ptr<sim::Module> module;
  std::unique_ptr<sim::Effect> effect;
};

struct SceneCase {
  const char* name;
  std::optional<PF_LRect> request;
  bool output_from_result;
  std::optional<PF_LRect> input_area;
  bool copies;  // whether any of the input lands in the output
};

// A 24x12 layer.
const SceneCase kScenes[] = {
    {"part of the layer asked for, the output made from the answer", PF_LRect{3, 2, 20, 9}, true,
     std::nullopt, true},
    {"a request reaching beyond the layer", PF_LRect{-4, -3, 30, 15}, true, std::nullopt, true},
    {"an input smaller than the output", std::nullopt, false, PF_LRect{5, 3, 17, 10}, true},
    {"an input offset from the output", PF_LRect{0, 0, 18, 8}, true, PF_LRect{6, 4, 24, 12}, true},
    {"an input larger than the output", PF_LRect{4, 4, 12, 10}, true, PF_LRect{0, 0, 24, 12}, true},
    {"an input beside the output", PF_LRect{0, 0, 8, 6}, true, PF_LRect{10, 7, 20, 12}, false},
};

TEST(SmartScenes, TheInputIsPlacedByTheOriginsAndTheRestCleared) {
  for (const bool strict : {true, false}) {
    for (const SceneCase& c : kScenes) {
      for (const Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << sim::Bits(depth) << "-bit, "
                                          << (strict ? "strict" : "default") << " host");
        Session s(strict ? Strict() : sim::Host::Options{});
        ASSERT_TRUE(s.effect);
        ASSERT_EQ(s.effect->Start(), PF_Err_NONE);
        World layer(depth, 24, 12);
        layer.FillPattern(static_cast<uint32_t>(depth) + 5);
        sim::SmartScene scene;
        scene.request = c.request;
        scene.output_from_result = c.output_from_result;
        scene.input_area = c.input_area;
        const sim::SmartSceneResult r = s.effect->RenderSmart(layer, scene);
        ASSERT_EQ(r.frame.pre_render, PF_Err_NONE);
        EXPECT_EQ(r.frame.render, PF_Err_NONE);
        ASSERT_TRUE(r.output && r.input);
        EXPECT_EQ(r.output->Pixels(), Expected(layer, *r.input, *r.output));
        EXPECT_EQ(s.host.CallCount("copy"), c.copies ? (strict ? 2 : 1) : 0);
        EXPECT_EQ(s.effect->Stop(), PF_Err_NONE);
        testing::ExpectLedgerClean(s.host);
      }
    }
  }
}

// Worlds that line up exactly are still copied whole, by two null
// rectangles; worlds that do not, by the rectangles where they meet.
TEST(SmartScenes, CopyRectanglesAreWhereTheWorldsMeet) {
  struct Case {
    std::optional<PF_LRect> request, input_area;
    const char* arguments;
  };
  const Case cases[] = {
      {PF_LRect{3, 2, 20, 9}, std::nullopt, "src_r=null dst_r=null"},
      {PF_LRect{0, 0, 18, 8}, PF_LRect{6, 4, 24, 12}, "src_r={0,0,12,4} dst_r={6,4,18,8}"},
      {PF_LRect{4, 4, 12, 10}, PF_LRect{0, 0, 24, 12}, "src_r={4,4,12,10} dst_r={0,0,8,6}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Session s(Strict());
    ASSERT_TRUE(s.effect);
    ASSERT_EQ(s.effect->Start(), PF_Err_NONE);
    World layer(Depth::k8, 24, 12);
    layer.FillPattern(1);
    sim::SmartScene scene;
    scene.request = c.request;
    scene.output_from_result = true;
    scene.input_area = c.input_area;
    const sim::SmartSceneResult r = s.effect->RenderSmart(layer, scene);
    EXPECT_EQ(r.frame.render, PF_Err_NONE);
    for (const sim::CallRecord& call : s.host.Calls()) {
      if (call.name == "copy") {
        EXPECT_EQ(call.arguments, c.arguments);
      }
    }
    EXPECT_EQ(s.effect->Stop(), PF_Err_NONE);
    testing::ExpectLedgerClean(s.host);
  }
}

// A checkout that succeeds with no world: nothing to render, no error, and
// the output left as the host made it.
TEST(SmartScenes, ACheckoutWithNoPixelsRendersNothingAndAnswers0) {
  for (const Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
    SCOPED_TRACE(sim::Bits(depth));
    Session s(sim::Host::Options{});
    ASSERT_TRUE(s.effect);
    ASSERT_EQ(s.effect->Start(), PF_Err_NONE);
    World layer(depth, 9, 5);
    layer.FillPattern(3);
    sim::SmartScene scene;
    scene.no_input_pixels = true;
    const sim::SmartSceneResult r = s.effect->RenderSmart(layer, scene);
    EXPECT_EQ(r.frame.render, PF_Err_NONE);
    EXPECT_EQ(r.output->Pixels(), r.output_before) << "the output was written";
    EXPECT_EQ(s.host.CallCount("copy"), 0);
    EXPECT_EQ(s.effect->Stop(), PF_Err_NONE);
    testing::ExpectLedgerClean(s.host);
  }
}

// A copy that fails where the input is smaller than the output: its error is
// the render's, and the output is left as the host made it, not half
// cleared.
TEST(SmartScenes, AFailedCopyLeavesTheOutputAsTheHostMadeIt) {
  Session s(sim::Host::Options{});
  ASSERT_TRUE(s.effect);
  ASSERT_EQ(s.effect->Start(), PF_Err_NONE);
  s.host.FailCall("copy", 1, PF_Err_OUT_OF_MEMORY);
  World layer(Depth::kFloat, 24, 12);
  layer.FillPattern(8);
  sim::SmartScene scene;
  scene.input_area = PF_LRect{5, 3, 17, 10};
  const sim::SmartSceneResult r = s.effect->RenderSmart(layer, scene);
  EXPECT_EQ(r.frame.render, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(r.output->Pixels(), r.output_before);
  EXPECT_EQ(s.effect->Stop(), PF_Err_NONE);
  testing::ExpectLedgerClean(s.host);
}

}  // namespace
}  // namespace denoir::smart_test
