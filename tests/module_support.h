// Loading the built modules into a strict simulated host, for the tests.
#ifndef DENOIR_TESTS_MODULE_SUPPORT_H
#define DENOIR_TESTS_MODULE_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/module.h"
#include "sim/pipl.h"

namespace denoir::testing {

// A module installed beside the test executable, loaded as the host loads it:
// through its property list, which names the entry point for the host's
// architecture and so the calling form. A list that names none for this
// architecture (the classic module's on a 64-bit test host) is a module built
// for another host: then the entry is looked up by the name given.
inline std::unique_ptr<sim::Module> LoadInstalled(const std::string& name, sim::EntryKind kind,
                                                  const std::string& entry) {
  std::string error;
  const std::string path = sim::ExecutableDirectory() + "/" + sim::ModuleFileName(name);
  std::vector<uint8_t> list;
  sim::PiplInfo info;
  if (!sim::ReadModulePipl(path, &list, &error) ||
      !sim::DecodePipl(list.data(), list.size(), &info, &error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  const bool for_this_host = info.entry_points.count(sim::HostCodeKey()) != 0;
  auto module = for_this_host ? sim::Module::LoadAsHost(path, &error)
                              : sim::Module::Load(path, entry, kind, &error);
  EXPECT_TRUE(module) << error;
  if (module && module->kind() != kind) {
    ADD_FAILURE() << name << " loaded with the other calling form";
    return nullptr;
  }
  return module;
}

inline std::unique_ptr<sim::Module> LoadSmartModule() {
  return LoadInstalled("DeNoir_64", sim::EntryKind::kSmart, "EntryPointFunc");
}

inline std::unique_ptr<sim::Module> LoadClassicModule() {
  return LoadInstalled("DENOIR", sim::EntryKind::kClassic, "main");
}

// Fails the test when the host's ledger shows any misuse or anything left
// live.
inline void ExpectLedgerClean(sim::Host& host) {
  host.CheckBalanced();
  for (const std::string& v : host.Violations()) ADD_FAILURE() << "host: " << v;
}

}  // namespace denoir::testing

#endif
