// DENOIR with every host call of a whole session failing in turn, and with
// a cancel after every row of a frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classic/error_words.h"
#include "core/denoir_core.h"
#include "core/scalar_kernels.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/module_support.h"
#include "tests/support/reference_table.h"

namespace denoir::testing {
namespace {

using sim::Depth;
using sim::World;

// A classic frame: a source with varied pixels, the output filled with
// pixels the 8-bit rule never makes (alpha 255).
struct ClassicScene {
  World source, output;
  sim::ClassicFrame frame;
  ClassicScene(int width, int height, uint32_t seed)
      : source(Depth::k8, width, height, 8, seed % 2 == 0), output(Depth::k8, width, height, 4) {
    source.FillPattern(seed);
    output.FillPattern(seed + 1);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) output.At<PF_Pixel>(x, y)->alpha = 255;
    }
    frame.source = &source;
    frame.output = &output;
  }
};

// The host's session of two classic instances: about, setup, frames at full
// and half resolution with and without blending and with differing extent
// hints, a save of the first instance restored into a second, a frame of the
// second, and the setdowns. A failed global or parameter setup ends the
// session; a failed sequence setup leaves the instance without a table.
Run ClassicSession(sim::Host& host, const sim::Module& module) {
  Run run;
  Recorder step(host, run);
  sim::Effect a(host, module);
  step("about", [&] { return a.About(nullptr); });
  if (step("global setup", [&] { return a.GlobalSetup(); }) != PF_Err_NONE ||
      step("params setup", [&] { return a.ParamsSetup(); }) != PF_Err_NONE) {
    Finish(host, run);
    return run;
  }
  step.SetsUp("a")("sequence setup", [&] { return a.SequenceSetup(); });
  struct Shot {
    PF_Fixed blend;
    PF_RationalScale dx, dy;
    bool extent_differs;
  };
  const Shot shots[] = {
      {0, {1, 1}, {1, 1}, false}, {0x8000, {1, 2}, {1, 2}, true}, {0x10000, {2, 3}, {1, 1}, false}};
  for (int i = 0; i < 3; ++i) {
    ClassicScene scene(12, 6, static_cast<uint32_t>(300 + i));
    scene.frame.values = {{1, shots[i].blend}};
    scene.frame.downsample_x = shots[i].dx;
    scene.frame.downsample_y = shots[i].dy;
    scene.frame.set_in_extent = shots[i].extent_differs;
    scene.frame.in_extent = PF_LRect{0, 1, 12, 6};
    step.Renders("a").Frame("frame " + std::to_string(i), scene.source, scene.output,
                            [&] { return a.RenderClassic(scene.frame); });
  }
  step("resetup", [&] { return a.SequenceResetup(); });

  // A second instance of the same plugin, restored from the first's save.
  const std::vector<uint8_t> saved = a.SaveSequence();
  sim::Effect b(a.plugin());
  step.SetsUp("b")("restore", [&] { return b.RestoreSequence(saved); });
  ClassicScene scene(9, 4, 400);
  scene.frame.values = {{1, 0x4000}};
  step.Renders("b").Frame("restored frame", scene.source, scene.output,
                          [&] { return b.RenderClassic(scene.frame); });
  step("restored sequence setdown", [&] { return b.SequenceSetdown(); });
  step("sequence setdown", [&] { return a.SequenceSetdown(); });
  step("global setdown", [&] { return a.GlobalSetdown(); });
  Finish(host, run);
  return run;
}

const Expectations kClassicExpectations = {
    {{"ansi.sprintf", PF_Err_NONE},  // about: the result is not examined
     {"ansi.strcpy", PF_Err_NONE},   // the slider's name: likewise
     {"add_param", kInjected},
     {"host_new_handle", classic::kErrTableOutOfMemory},
     // A table that cannot be measured or locked is a missing table.
     {"host_get_handle_size", PF_Err_INTERNAL_STRUCT_DAMAGED},
     {"fill", PF_Err_NONE},  // ignored; the pass goes on
     {"progress", kInjected},
     {"blend", kInjected},
     // A table that cannot be locked: none is built at setup, and a render
     // treats it as missing.
     {"host_lock_handle", PF_Err_INTERNAL_STRUCT_DAMAGED}},
    {{{"host_lock_handle", "sequence setup"}, classic::kErrTableOutOfMemory},
     // A table whose size cannot be had at resetup is built anew.
     {{"host_get_handle_size", "resetup"}, PF_Err_NONE},
     {{"host_get_handle_size", "restore"}, PF_Err_NONE},
     {{"host_lock_handle", "restore"}, classic::kErrTableOutOfMemory}},
    // Progress and blend fail after the pass wrote its rows.
    {"progress", "blend"},
    // An instance without a table reports it as missing.
    PF_Err_INTERNAL_STRUCT_DAMAGED};

TEST(FaultSweep, ClassicSessionSurvivesEveryFailingCall) {
  auto module = LoadClassicModule();
  ASSERT_TRUE(module);
  SweepFigures figures;
  Sweep(*module, ClassicSession, kClassicExpectations, &figures);
  std::printf("classic session: %d injected failures run and survived\n", figures.injected);
  EXPECT_GT(figures.injected, 20);
}

// A cancel after every row of a frame in turn: the rows up to it converted,
// the rest as they were, no blend, the cancel code returned, the table
// unlocked.
TEST(FaultSweep, ClassicCancelAtEveryRow) {
  auto module = LoadClassicModule();
  ASSERT_TRUE(module);
  const std::vector<uint8_t>& table = ReferenceTable();
  constexpr int kWidth = 7, kRows = 9;
  int cancels = 0;
  for (A_long row = 1; row <= kRows; ++row) {
    SCOPED_TRACE("cancel at progress " + std::to_string(row));
    sim::Host host;
    sim::Effect effect(host, *module);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    host.CancelAtProgress(row);
    ClassicScene scene(kWidth, kRows, static_cast<uint32_t>(row));
    scene.frame.values = {{1, 0x8000}};
    const std::vector<uint8_t> before = scene.output.Pixels();
    const std::vector<uint8_t> source = scene.source.Pixels();
    EXPECT_EQ(effect.RenderClassic(scene.frame), PF_Interrupt_CANCEL);
    ++cancels;

    std::vector<uint8_t> expected = before;
    auto* out = reinterpret_cast<PF_Pixel*>(expected.data());
    for (int r = 0; r < row; ++r) {
      scalar::RemoveBlackRow8(static_cast<const PF_Pixel*>(scene.source.Row(r)), out + r * kWidth,
                              kWidth, table.data());
    }
    EXPECT_EQ(scene.output.Pixels(), expected);
    EXPECT_EQ(scene.source.Pixels(), source);
    EXPECT_EQ(host.CallCount("blend"), 0);
    EXPECT_EQ(host.CallCount("progress"), row);
    EXPECT_EQ(host.LockCount(effect.sequence_data()), 0);
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
    ExpectLedgerClean(host);
  }
  std::printf("classic frame: cancelled at each of %d rows\n", cancels);
}

}  // namespace
}  // namespace denoir::testing
