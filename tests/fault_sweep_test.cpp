// Every host callback call of a whole session, failed once each: the module
// answers each failure with its error word, the other steps are unaffected,
// and the host's ledger balances.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/effect.h"
#include "tests/module_support.h"

namespace denoir {
namespace {

using sim::Depth;
using sim::World;

// The error word injected into failing callbacks that return one; pointer
// results become null instead.
constexpr PF_Err kInjected = PF_Err_INVALID_CALLBACK;

struct Step {
  std::string name;
  PF_Err err = PF_Err_NONE;
  int first_call = 0, last_call = 0;  // host call numbers made during the step
  std::vector<uint8_t> output;        // a frame's output pixels
  std::vector<uint8_t> output_before;
};

struct Run {
  std::vector<Step> steps;
  std::vector<std::string> problems;  // ledger violations, written sources, overruns
};

// Records one step of a session: its result and the calls it made.
class Recorder {
 public:
  Recorder(sim::Host& host, Run& run) : host_(host), run_(run) {}
  PF_Err operator()(const std::string& name, const std::function<PF_Err()>& body) {
    Step s;
    s.name = name;
    s.first_call = host_.CallCount() + 1;
    s.err = body();
    s.last_call = host_.CallCount();
    run_.steps.push_back(std::move(s));
    return run_.steps.back().err;
  }
  // A frame step: the output pixels before and after, the worlds checked.
  PF_Err Frame(const std::string& name, World& source, World& output,
               const std::function<PF_Err()>& body) {
    const auto source_before = source.Pixels();
    const auto before = output.Pixels();
    const PF_Err err = (*this)(name, body);
    run_.steps.back().output = output.Pixels();
    run_.steps.back().output_before = before;
    if (source.Pixels() != source_before) run_.problems.push_back(name + ": source written");
    if (!source.OutsideUntouched()) run_.problems.push_back(name + ": bytes around the source written");
    if (!output.OutsideUntouched()) run_.problems.push_back(name + ": bytes around the output written");
    return err;
  }

 private:
  sim::Host& host_;
  Run& run_;
};

void Finish(sim::Host& host, Run& run) {
  host.CheckBalanced();
  for (const std::string& v : host.Violations()) run.problems.push_back("host: " + v);
}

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

// What a module answers when a callback fails during a step.
using Expectations = std::map<std::string, PF_Err>;

const Expectations kSmartExpectations = {
    {"AcquireSuite", PF_Err_INTERNAL_STRUCT_DAMAGED},  // the missing suite, through the catch-all
    {"sprintf", PF_Err_NONE},                          // its result is not examined
    {"host_new_handle", PF_Err_OUT_OF_MEMORY},
    {"host_lock_handle", PF_Err_OUT_OF_MEMORY},
    {"checkout_layer", kInjected},
    {"checkout_layer_pixels", kInjected},
    {"checkout_output", kInjected},
    {"copy", PF_Err_NONE},  // the output is converted all the same
};

// Callbacks that give something back cannot fail in a way a module could
// answer: the two that return nothing, and the suite release.
bool Injectable(const std::string& callback) {
  return callback != "host_unlock_handle" && callback != "host_dispose_handle" &&
         callback != "ReleaseSuite";
}

struct SweepFigures {
  int injected = 0;
};

void Sweep(const sim::Module& module, Run (*session)(sim::Host&, const sim::Module&),
           const Expectations& expect, SweepFigures* figures) {
  sim::Host baseline_host;
  const Run baseline = session(baseline_host, module);
  ASSERT_TRUE(baseline.problems.empty()) << baseline.problems.front();
  const std::vector<std::string> calls = baseline_host.CallNames();
  ASSERT_FALSE(calls.empty());

  for (int k = 1; k <= static_cast<int>(calls.size()); ++k) {
    const std::string& callback = calls[k - 1];
    if (!Injectable(callback)) continue;
    SCOPED_TRACE("call " + std::to_string(k) + " (" + callback + ") failing");
    auto expected = expect.find(callback);
    ASSERT_NE(expected, expect.end()) << "no expectation for a failing " << callback;

    sim::Host host;
    host.FailAnyCall(k, kInjected);
    const Run run = session(host, module);
    ++figures->injected;
    for (const std::string& p : run.problems) ADD_FAILURE() << p;

    // The step that made call k answers with the expected word; every other
    // step that ran answers as in the session without a fault.
    bool found = false;
    for (size_t s = 0; s < run.steps.size(); ++s) {
      const Step& step = run.steps[s];
      if (step.first_call <= k && k <= step.last_call) {
        found = true;
        EXPECT_EQ(step.err, expected->second) << step.name;
        if (step.err != PF_Err_NONE && !step.output.empty()) {
          EXPECT_EQ(step.output, step.output_before) << step.name << " wrote pixels and failed";
        }
        continue;
      }
      ASSERT_LT(s, baseline.steps.size());
      EXPECT_EQ(step.name, baseline.steps[s].name);
      EXPECT_EQ(step.err, baseline.steps[s].err) << step.name;
      EXPECT_EQ(step.output, baseline.steps[s].output) << step.name;
    }
    EXPECT_TRUE(found) << "no step made call " << k;
  }
}

TEST(FaultSweep, SmartSessionSurvivesEveryFailingCall) {
  auto module = testing::LoadSmartModule();
  ASSERT_TRUE(module);
  SweepFigures figures;
  Sweep(*module, SmartSession, kSmartExpectations, &figures);
  std::printf("smart session: %d injected failures run and survived\n", figures.injected);
  EXPECT_GT(figures.injected, 20);
}

}  // namespace
}  // namespace denoir
