// DeNoir_64 with every host call of a whole session failing in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/fault_sweep.h"
#include "tests/support/module_support.h"

namespace denoir::testing {
namespace {

using sim::Depth;
using sim::World;

// The host's session of a smart instance: about, setup, two frames of each
// depth, setdown. A failed global or parameter setup ends the session, as a
// host drops an effect that cannot set up.
Run SmartSession(sim::Host& host, const sim::Module& module) {
  Run run;
  Recorder step(host, run);
  sim::Effect effect(host, module);
  step("about", [&] { return effect.About(nullptr); });
  if (step("global setup", [&] { return effect.GlobalSetup(); }) != PF_Err_NONE) {
    Finish(host, run);
    return run;
  }
  if (step("params setup", [&] { return effect.ParamsSetup(); }) == PF_Err_NONE) {
    const Depth depths[] = {Depth::k8, Depth::k16, Depth::kFloat};
    for (int i = 0; i < 6; ++i) {
      const Depth d = depths[i % 3];
      World input(d, 13, 5, 8, i % 2 == 0), output(d, 13, 5, 4, i % 2 == 1);
      input.FillPattern(static_cast<uint32_t>(100 + i));
      output.FillPattern(static_cast<uint32_t>(200 + i));
      step.Frame("frame " + std::to_string(i), input, output, [&] {
        const sim::SmartFrameResult r = effect.RenderSmart(input, output);
        return r.pre_render != PF_Err_NONE ? r.pre_render : r.render;
      });
    }
  }
  step("global setdown", [&] { return effect.GlobalSetdown(); });
  Finish(host, run);
  return run;
}

const Expectations kSmartExpectations = {
    {
        {"AcquireSuite",
         PF_Err_INTERNAL_STRUCT_DAMAGED},  // the missing suite, through the catch-all
        {"sprintf", PF_Err_NONE},          // its result is not examined
        {"host_new_handle", PF_Err_OUT_OF_MEMORY},
        {"host_lock_handle", PF_Err_OUT_OF_MEMORY},
        {"checkout_layer", kInjected},
        {"checkout_layer_pixels", kInjected},
        {"checkout_output", kInjected},
        {"copy", kInjected},  // passed on: the output never received its input
    },
    {},
    {},
    PF_Err_NONE};

TEST(FaultSweep, SmartSessionSurvivesEveryFailingCall) {
  auto module = LoadSmartModule();
  ASSERT_TRUE(module);
  SweepFigures figures;
  Sweep(*module, SmartSession, kSmartExpectations, &figures);
  std::printf("smart session: %d injected failures run and survived\n", figures.injected);
  EXPECT_GT(figures.injected, 20);
}

}  // namespace
}  // namespace denoir::testing
