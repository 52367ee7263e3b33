// The host's lifecycle rules, each caught by the simulated host in a small
// module that breaks it (tests/faulty_module.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/effect.h"
#include "sim/module.h"

namespace denoir::sim {
namespace {

std::unique_ptr<Module> Faulty(const std::string& entry) {
  std::string error;
  auto m = Module::Load(ExecutableDirectory() + "/" + DENOIR_FAULTY_MODULE, entry,
                        EntryKind::kSmart, &error);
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

}  // namespace
}  // namespace denoir::sim
