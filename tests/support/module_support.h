// Loading the built modules into a strict simulated host, for the tests.
#ifndef DENOIR_TESTS_MODULE_SUPPORT_H
#define DENOIR_TESTS_MODULE_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/host.h"
#include "sim/module.h"

namespace denoir::testing {

// A module installed beside the test executable, loaded as the host loads it:
// through its property list, which names the entry point and so the calling
// form (on a 64-bit test host the classic module's 32-bit entry, by name).
inline std::unique_ptr<sim::Module> LoadInstalled(const std::string& name, sim::EntryKind kind) {
  std::string error, note;
  auto module = sim::LoadInstalled(name, &error, &note);
  EXPECT_TRUE(module) << error;
  if (module && module->kind() != kind) {
    ADD_FAILURE() << name << " loaded with the other calling form";
    return nullptr;
  }
  return module;
}

inline std::unique_ptr<sim::Module> LoadSmartModule() {
  return LoadInstalled("DeNoir_64", sim::EntryKind::kSmart);
}

inline std::unique_ptr<sim::Module> LoadClassicModule() {
  return LoadInstalled("DENOIR", sim::EntryKind::kClassic);
}

// Fails the test when the host's ledger shows any misuse or anything left
// live.
inline void ExpectLedgerClean(sim::Host& host) {
  host.CheckBalanced();
  for (const std::string& v : host.Violations()) ADD_FAILURE() << "host: " << v;
}

}  // namespace denoir::testing

#endif
