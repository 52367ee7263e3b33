// The frames a demanding host hands out, each as a scenario a test asks the
// simulated host for, and the strictness each brings caught in a small
// module that makes the mistake (tests/sim/faulty_module.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/downsample.h"
#include "sim/downsample.h"
#include "sim/effect.h"
#include "sim/module.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace denoir::sim {
namespace {

std::unique_ptr<Module> Faulty(const std::string& entry, EntryKind kind) {
  std::string error;
  auto m = Module::Load(ExecutableDirectory() + "/" + DENOIR_FAULTY_MODULE, entry, kind, &error);
  EXPECT_TRUE(m) << error;
  return m;
}

// The violations that name part, and the rest.
std::vector<std::string> Naming(const Host& host, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& v : host.Violations()) {
    if (v.find(part) != std::string::npos) found.push_back(v);
  }
  return found;
}

Host::Options With(bool strict_copy, bool check_output_written) {
  Host::Options options;
  options.strict_copy = strict_copy;
  options.check_output_written = check_output_written;
  return options;
}

// An input smaller than the output, copied as two whole worlds: a strict
// copy refuses the rectangles, a lenient one copies the overlap and leaves
// the rest of the output as it was, which the output check finds.
TEST(SimScenarios, AnInputSmallerThanTheOutputCopiedWhole) {
  auto module = Faulty("CopiesWholeWorlds", EntryKind::kSmart);
  ASSERT_TRUE(module);
  struct Case {
    bool strict_copy, check_output;
    PF_Err render;
    const char* violation;  // null: none
  };
  const Case cases[] = {
      {true, false, PF_Err_BAD_CALLBACK_PARAM,
       "copy: src_r {0,0,12,7} and dst_r {0,0,24,12} differ in size"},
      {false, true, PF_Err_NONE, "render left 204 of 288 output pixels as the world held them"},
      {false, false, PF_Err_NONE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.violation ? c.violation : "the default host");
    Host host(With(c.strict_copy, c.check_output));
    Effect effect(host, *module);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    World layer(Depth::k8, 24, 12);
    layer.FillPattern(9);
    SmartScene scene;
    scene.input_area = PF_LRect{6, 2, 18, 9};
    const SmartSceneResult r = effect.RenderSmart(layer, scene);
    EXPECT_EQ(r.frame.render, c.render);
    EXPECT_EQ(r.input->get()->origin_x, 6);
    EXPECT_EQ(r.input->get()->origin_y, 2);
    if (c.violation) {
      EXPECT_EQ(host.Violations(), std::vector<std::string>{c.violation});
    } else {
      EXPECT_TRUE(host.Violations().empty());
    }
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
}

// The output world made from the pre-render's answer: a request reaching
// beyond the layer gets an output of the layer's part only, and a module
// that writes the request's size writes outside it.
TEST(SimScenarios, AnOutputMadeFromThePreRendersAnswer) {
  auto module = Faulty("WritesTheWholeRequest", EntryKind::kSmart);
  ASSERT_TRUE(module);
  struct Case {
    PF_LRect request;
    int width, height;  // of the output the host makes
    bool caught;
  };
  const Case cases[] = {{{2, 1, 8, 4}, 6, 3, false}, {{0, 0, 9, 4}, 8, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caught ? "beyond the layer" : "inside the layer");
    Host host;
    Effect effect(host, *module);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    World layer(Depth::k8, 8, 4);
    SmartScene scene;
    scene.request = c.request;
    scene.output_from_result = true;
    const SmartSceneResult r = effect.RenderSmart(layer, scene);
    EXPECT_EQ(r.frame.render, PF_Err_NONE);
    EXPECT_EQ(r.output->width(), c.width);
    EXPECT_EQ(r.output->height(), c.height);
    EXPECT_EQ(r.output->get()->origin_x, std::max(c.request.left, 0));
    EXPECT_EQ(r.output->get()->origin_y, std::max(c.request.top, 0));
    EXPECT_EQ(Naming(host, "render wrote outside the output world's pixels").size(),
              c.caught ? 1u : 0u);
    EXPECT_EQ(host.Violations().size(), c.caught ? 1u : 0u);
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
}

// A checkout that succeeds with no world: a module that takes it for damage
// fails a frame that had nothing to render.
TEST(SimScenarios, ACheckoutWithoutPixels) {
  auto module = Faulty("FailsWithoutInputPixels", EntryKind::kSmart);
  ASSERT_TRUE(module);
  for (const bool none : {false, true}) {
    Host host;
    Effect effect(host, *module);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    World layer(Depth::k16, 5, 3);
    SmartScene scene;
    scene.no_input_pixels = none;
    const SmartSceneResult r = effect.RenderSmart(layer, scene);
    EXPECT_EQ(r.frame.render, none ? PF_Err_INTERNAL_STRUCT_DAMAGED : PF_Err_NONE);
    EXPECT_EQ(r.frame.context.checked_out, std::vector<A_long>{0});
    EXPECT_EQ(r.frame.context.output_checked_out, !none);
    EXPECT_TRUE(host.Violations().empty());
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
}

// Classic worlds as a host that rounds the downsampled size up makes them,
// and extent hints smaller than the world: a module that renders the frame's
// count, or its extent only, leaves output pixels as they were.
TEST(SimScenarios, ClassicWorldsLargerThanWhatAModuleRenders) {
  struct Case {
    const char* entry;
    A_long width, height;
    PF_RationalScale scale;
    bool rounded_up;
    std::optional<PF_LRect> extent;
    const char* violation;  // null: none
  };
  const Case cases[] = {
      {"RendersTheFrameCount", 101, 11, {1, 2}, false, std::nullopt, nullptr},
      {"RendersTheFrameCount",
       101,
       11,
       {1, 2},
       true,
       std::nullopt,
       "render left 56 of 306 output pixels as the world held them"},
      {"RendersItsExtentOnly", 7, 5, {1, 1}, false, std::nullopt, nullptr},
      {"RendersItsExtentOnly",
       7,
       5,
       {1, 1},
       false,
       PF_LRect{1, 1, 6, 4},
       "render left 20 of 35 output pixels as the world held them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.entry << (c.rounded_up ? ", rounded up" : "")
                                      << (c.extent ? ", a smaller extent" : ""));
    auto module = Faulty(c.entry, EntryKind::kClassic);
    ASSERT_TRUE(module);
    Host host(With(false, true));
    Effect effect(host, *module);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    auto size = [&](A_long full, const PF_RationalScale& s) {
      return c.rounded_up ? RoundedUpCount(full, s.num, s.den)
                          : DownsampledCount(full, s.num, s.den);
    };
    World source(Depth::k8, size(c.width, c.scale), size(c.height, c.scale));
    World output(Depth::k8, source.width(), source.height());
    source.FillPattern(4);
    ClassicFrame frame;
    frame.source = &source;
    frame.output = &output;
    frame.width = c.width;
    frame.height = c.height;
    frame.downsample_x = frame.downsample_y = c.scale;
    if (c.extent) {
      frame.set_in_extent = frame.set_out_extent = true;
      frame.in_extent = frame.out_extent = *c.extent;
    }
    EXPECT_EQ(effect.RenderClassic(frame), PF_Err_NONE);
    if (c.violation) {
      EXPECT_EQ(host.Violations(), std::vector<std::string>{c.violation});
    } else {
      EXPECT_TRUE(host.Violations().empty());
    }
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
}

#if defined(__SSE__)
// The render runs in the float mode the frame asks for, whatever the
// thread's; a module that leaves the mode changed is reported, and the
// thread gets its own back.
TEST(SimScenarios, AFloatModeLeftChangedIsReported) {
  auto module = Faulty("LeavesItsFloatMode", EntryKind::kClassic);
  ASSERT_TRUE(module);
  const uint32_t thread_word = _mm_getcsr();
  struct Case {
    std::optional<uint32_t> word;
    const char* violation;
  };
  const Case cases[] = {
      {0x1F80u, "render left the float control word 0x7F80, given 0x1F80"},
      {0x9FC0u, "render left the float control word 0xFFC0, given 0x9FC0"},
      {0x7F80u, nullptr},  // toward zero already: nothing changed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.violation ? c.violation : "unchanged");
    Host host;
    Effect effect(host, *module);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    World source(Depth::k8, 3, 2), output(Depth::k8, 3, 2);
    ClassicFrame frame;
    frame.source = &source;
    frame.output = &output;
    frame.float_control = c.word;
    EXPECT_EQ(effect.RenderClassic(frame), PF_Err_NONE);
    EXPECT_EQ(_mm_getcsr() & 0xFFC0u, thread_word & 0xFFC0u);
    if (c.violation) {
      EXPECT_EQ(host.Violations(), std::vector<std::string>{c.violation});
    } else {
      EXPECT_TRUE(host.Violations().empty());
    }
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
}
#endif

}  // namespace
}  // namespace denoir::sim
