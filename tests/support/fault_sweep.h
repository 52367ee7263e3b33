// Sweeps a whole host session of a module with each host callback call
// failing in turn: the module answers each failure with its error word, the
// other steps are unaffected, and the host's ledger balances.
#ifndef DENOIR_TESTS_FAULT_SWEEP_H
#define DENOIR_TESTS_FAULT_SWEEP_H

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/contracts.h"
#include "sim/effect.h"

namespace denoir::testing {

// The error word injected into failing callbacks that return one; pointer
// results become null instead.
constexpr PF_Err kInjected = PF_Err_INVALID_CALLBACK;

struct Step {
  std::string name;
  // The instance whose table a failed setup step leaves missing, and the
  // instance a frame step renders; empty for neither.
  std::string sets_up, renders;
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
    s.sets_up = next_sets_up_;
    s.renders = next_renders_;
    next_sets_up_.clear();
    next_renders_.clear();
    s.first_call = host_.CallCount() + 1;
    s.err = body();
    s.last_call = host_.CallCount();
    run_.steps.push_back(std::move(s));
    return run_.steps.back().err;
  }
  // A frame step: the output pixels before and after, the worlds checked.
  PF_Err Frame(const std::string& name, sim::World& source, sim::World& output,
               const std::function<PF_Err()>& body) {
    const auto source_before = source.Pixels();
    const auto before = output.Pixels();
    const PF_Err err = (*this)(name, body);
    run_.steps.back().output = output.Pixels();
    run_.steps.back().output_before = before;
    if (source.Pixels() != source_before) run_.problems.push_back(name + ": source written");
    if (!source.OutsideUntouched())
      run_.problems.push_back(name + ": bytes around the source written");
    if (!output.OutsideUntouched())
      run_.problems.push_back(name + ": bytes around the output written");
    return err;
  }
  // Tags the next step.
  Recorder& SetsUp(const std::string& instance) {
    next_sets_up_ = instance;
    return *this;
  }
  Recorder& Renders(const std::string& instance) {
    next_renders_ = instance;
    return *this;
  }

 private:
  sim::Host& host_;
  Run& run_;
  std::string next_sets_up_, next_renders_;
};

inline void Finish(sim::Host& host, Run& run) {
  host.CheckBalanced();
  for (const std::string& v : host.Violations()) run.problems.push_back("host: " + v);
}

// The word a failing callback makes the step answer: by callback, and for
// callbacks whose answer depends on the step, by step name first.
struct Expectations {
  std::map<std::string, PF_Err> by_callback;
  std::map<std::pair<std::string, std::string>, PF_Err> by_step;  // (callback, step)
  // Callbacks whose failure may end a frame that has written pixels already.
  std::set<std::string> fail_after_writing;
  // What a frame answers for an instance whose setup step failed.
  PF_Err without_setup = PF_Err_NONE;
};

inline bool Expects(const Expectations& expect, const std::string& callback) {
  if (expect.by_callback.count(callback)) return true;
  for (const auto& entry : expect.by_step) {
    if (entry.first.first == callback) return true;
  }
  return false;
}

inline PF_Err Expected(const Expectations& expect, const std::string& callback, const Step& step) {
  auto it = expect.by_step.find({callback, step.name});
  return it != expect.by_step.end() ? it->second : expect.by_callback.at(callback);
}

// Whether a failure of the callback is something a module could answer: its
// contract says so.
inline bool Injectable(const std::string& callback) {
  const sim::Contract* contract = sim::FindContract(callback);
  return contract != nullptr && contract->can_fail;
}

struct SweepFigures {
  int injected = 0;
};

// A host whose log keeps the whole session: the sweep fails each call of it.
inline sim::Host::Options WholeLog() {
  sim::Host::Options options;
  options.keep_whole_log = true;
  return options;
}

inline void Sweep(const sim::Module& module, Run (*session)(sim::Host&, const sim::Module&),
                  const Expectations& expect, SweepFigures* figures) {
  sim::Host baseline_host(WholeLog());
  const Run baseline = session(baseline_host, module);
  ASSERT_TRUE(baseline.problems.empty()) << baseline.problems.front();
  const std::vector<std::string> calls = baseline_host.CallNames();
  ASSERT_FALSE(calls.empty());

  for (int k = 1; k <= static_cast<int>(calls.size()); ++k) {
    const std::string& callback = calls[k - 1];
    if (!Injectable(callback)) continue;
    SCOPED_TRACE("call " + std::to_string(k) + " (" + callback + ") failing");
    ASSERT_TRUE(Expects(expect, callback)) << "no expectation for a failing " << callback;

    sim::Host host;
    host.FailAnyCall(k, kInjected);
    const Run run = session(host, module);
    ++figures->injected;
    for (const std::string& p : run.problems) ADD_FAILURE() << p;

    // The step that made call k answers with the expected word. A setup step
    // that failed leaves its instance without a table, so that instance's
    // frames report the missing table and write nothing. Every other step
    // answers as in the session without a fault.
    bool found = false;
    std::string missing_table;
    for (size_t s = 0; s < run.steps.size(); ++s) {
      const Step& step = run.steps[s];
      if (step.first_call <= k && k <= step.last_call) {
        found = true;
        EXPECT_EQ(step.err, Expected(expect, callback, step)) << step.name;
        if (step.err != PF_Err_NONE && !step.output.empty() &&
            expect.fail_after_writing.count(callback) == 0) {
          EXPECT_EQ(step.output, step.output_before) << step.name << " wrote pixels and failed";
        }
        if (step.err != PF_Err_NONE && !step.sets_up.empty()) missing_table = step.sets_up;
        continue;
      }
      if (!missing_table.empty() && step.renders == missing_table) {
        EXPECT_EQ(step.err, expect.without_setup) << step.name;
        EXPECT_EQ(step.output, step.output_before) << step.name;
        continue;
      }
      // Steps are matched by name: a failed setup may skip an instance's steps.
      const Step* same = nullptr;
      for (const Step& b : baseline.steps) {
        if (b.name == step.name) same = &b;
      }
      ASSERT_NE(same, nullptr) << step.name << " is not a step of the session";
      EXPECT_EQ(step.err, same->err) << step.name;
      EXPECT_EQ(step.output, same->output) << step.name;
    }
    EXPECT_TRUE(found) << "no step made call " << k;
  }
}

}  // namespace denoir::testing

#endif
