// The host's lifecycle rules, each caught by the simulated host in a small
// module that breaks it (tests/sim/faulty_module.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/effect.h"
#include "sim/module.h"

namespace denoir::sim {
namespace {

std::unique_ptr<Module> Faulty(const std::string& entry, EntryKind kind = EntryKind::kSmart) {
  std::string error;
  auto m = Module::Load(ExecutableDirectory() + "/" + DENOIR_FAULTY_MODULE, entry, kind, &error);
  EXPECT_TRUE(m) << error;
  return m;
}

bool Reported(const Host& host, const std::string& part) {
  const auto v = host.Violations();
  return std::any_of(v.begin(), v.end(),
                     [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

// Sequence data is unlocked between commands whatever the module's calling
// form: the host may move it.
TEST(SimLifecycle, SequenceDataLeftLockedIsCaughtForEveryModule) {
  auto module = Faulty("KeepsSequenceLocked");
  ASSERT_TRUE(module);
  Host host;
  Effect effect(host, *module);
  ASSERT_EQ(effect.Start(), PF_Err_NONE);
  EXPECT_TRUE(Reported(host, "sequence data left locked after sequence setup"));
  EXPECT_EQ(effect.Stop(), PF_Err_NONE);
}

// A save takes the flat size the module reported: a module that reported
// none, or more than its block holds, is caught.
TEST(SimLifecycle, SavesTakeTheReportedFlatSize) {
  struct Case {
    const char* entry;
    const char* violation;
    size_t saved;
  };
  const Case cases[] = {{"NeverReportsFlatSize", "saved without a flat size", 0},
                        {"FlatSizeBeyondBlock", "flat_sdata_size 32 exceeds the block of 16", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    auto module = Faulty(c.entry);
    ASSERT_TRUE(module);
    Host host;
    Effect effect(host, *module);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    EXPECT_EQ(effect.SaveSequence().size(), c.saved);
    EXPECT_TRUE(Reported(host, c.violation));
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
}

// A duplicate has a handle of its own with the same bytes; a module that
// keeps the original's handle and renders the copy through it is caught once
// the original is gone.
TEST(SimLifecycle, ADuplicateHasItsOwnHandle) {
  auto module = Faulty("KeepsHandleOutside", EntryKind::kClassic);
  ASSERT_TRUE(module);
  Host host;
  Plugin plugin(host, *module);
  Effect original(plugin);
  ASSERT_EQ(original.Start(), PF_Err_NONE);
  PF_Err err = -1;
  std::unique_ptr<Effect> copy = original.Duplicate(&err);
  EXPECT_EQ(err, PF_Err_NONE);
  ASSERT_NE(copy->sequence_data(), nullptr);
  EXPECT_NE(copy->sequence_data(), original.sequence_data());
  EXPECT_EQ(host.HandleBytes(copy->sequence_data()), host.HandleBytes(original.sequence_data()));
  EXPECT_TRUE(host.Violations().empty());
  EXPECT_EQ(original.SequenceSetdown(), PF_Err_NONE);
  World source(Depth::k8, 4, 4), output(Depth::k8, 4, 4);
  ClassicFrame frame;
  frame.source = &source;
  frame.output = &output;
  copy->RenderClassic(frame);
  EXPECT_TRUE(Reported(host, "host_lock_handle: handle used after disposal"));
  EXPECT_EQ(copy->SequenceSetdown(), PF_Err_NONE);
  EXPECT_EQ(plugin.Unload(), PF_Err_NONE);
}

// A classic render is framed by frame setup and frame setdown, and their
// answers count: a failed frame setup ends the frame before the render.
TEST(SimLifecycle, ClassicFramesAreFramedAndTheFramingAnswersCount) {
  struct Case {
    const char* entry;
    PF_Err answer;
    int fills;  // the render's one callback
  };
  const Case cases[] = {{"FailsFrameSetup", PF_Err_OUT_OF_MEMORY, 0},
                        {"FailsFrameSetdown", PF_Err_INTERNAL_STRUCT_DAMAGED, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    auto module = Faulty(c.entry, EntryKind::kClassic);
    ASSERT_TRUE(module);
    Host host;
    Effect effect(host, *module);
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    World source(Depth::k8, 4, 4), output(Depth::k8, 4, 4);
    ClassicFrame frame;
    frame.source = &source;
    frame.output = &output;
    EXPECT_EQ(effect.RenderClassic(frame), c.answer);
    EXPECT_EQ(host.CallCount("fill"), c.fills);
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
    EXPECT_TRUE(host.Violations().empty());
  }
}

}  // namespace
}  // namespace denoir::sim
