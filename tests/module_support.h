// Loading the built modules into a strict simulated host, for the tests.
#ifndef DENOIR_TESTS_MODULE_SUPPORT_H
#define DENOIR_TESTS_MODULE_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/host.h"
#include "sim/module.h"

namespace denoir::testing {

// A module installed beside the test executable.
inline std::unique_ptr<sim::Module> LoadInstalled(const std::string& name, const std::string& entry,
                                                  sim::EntryKind kind) {
  std::string error;
  auto module = sim::Module::Load(sim::ExecutableDirectory() + "/" + sim::ModuleFileName(name),
                                  entry, kind, &error);
  EXPECT_TRUE(module) << error;
  return module;
}

inline std::unique_ptr<sim::Module> LoadSmartModule() {
  return LoadInstalled("DeNoir_64", "EntryPointFunc", sim::EntryKind::kSmart);
}

inline std::unique_ptr<sim::Module> LoadClassicModule() {
  return LoadInstalled("DENOIR", "main", sim::EntryKind::kClassic);
}

// Fails the test when the host's ledger shows any misuse or anything left
// live.
inline void ExpectLedgerClean(sim::Host& host) {
  host.CheckBalanced();
  for (const std::string& v : host.Violations()) ADD_FAILURE() << "host: " << v;
}

}  // namespace denoir::testing

#endif
