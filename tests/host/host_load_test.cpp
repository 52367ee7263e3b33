// Modules loaded as the host loads them: by their property list, with the
// entry point named there for this host's architecture, and refused with the
// reason when the list is missing, malformed, or names no usable entry. And
// each list's version and flag words against what its module writes at
// global setup.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/effect.h"
#include "sim/module.h"
#include "sim/pipl.h"
#include "tests/host/pipl_tables.h"
#include "tests/support/module_support.h"

namespace denoir {
namespace {

namespace fs = std::filesystem;
using testing::StoredProperty;

struct BuiltModule {
  const char* name;
  const std::vector<StoredProperty>& (*table)();
  uint16_t resource_id;
  const char* code_key;  // the list's code property
  const char* entry;
  sim::EntryKind kind;
};

const BuiltModule kSmart = {"DeNoir_64", testing::SmartListTable, 16000,
                            "8664",      "EntryPointFunc",        sim::EntryKind::kSmart};
const BuiltModule kClassic = {"DENOIR", testing::ClassicListTable, 128, "wx86",
                              "main",   sim::EntryKind::kClassic};

// The module this host's architecture loads by its list.
#if defined(_WIN32) && !defined(_WIN64)
const BuiltModule& kOwn = kClassic;
#else
const BuiltModule& kOwn = kSmart;
#endif

std::string InstalledPath(const BuiltModule& m) { return sim::InstalledModulePath(m.name); }

TEST(HostLoad, LoadsTheModuleOfThisArchitectureByItsList) {
  ASSERT_STREQ(sim::HostCodeKey(), kOwn.code_key);
  std::string error;
  const auto module = sim::Module::LoadAsHost(InstalledPath(kOwn), &error);
  ASSERT_TRUE(module) << error;
  EXPECT_EQ(module->entry_name(), kOwn.entry);
  EXPECT_EQ(module->kind(), kOwn.kind);
  ASSERT_NE(module->property_list(), nullptr);
  EXPECT_EQ(module->property_list()->match_name, "XQLT Denoir");
}

// The bytes the host finds (the resource on Windows, the file beside the
// module elsewhere) are the list the tables describe.
TEST(HostLoad, FindsTheListTheTablesDescribe) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(sim::ReadModulePipl(InstalledPath(kOwn), &bytes, &error)) << error;
  EXPECT_EQ(bytes, testing::ListBytes(kOwn.table()));
}

// A copy of the module in a folder of its own, carrying the list given (none
// when empty): in its resource on Windows, beside it elsewhere.
class ModuleCopy {
 public:
  ModuleCopy(const BuiltModule& module, const std::optional<std::vector<uint8_t>>& list) {
    Create(module, list);
  }
  ~ModuleCopy() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  void Create(const BuiltModule& module, const std::optional<std::vector<uint8_t>>& list) {
    static std::atomic<int> serial{0};
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    dir_ = fs::temp_directory_path() /
           ("denoir-load-" + std::to_string(process) + "-" + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / sim::ModuleFileName(module.name)).string();
    fs::copy_file(InstalledPath(module), path_);
#ifdef _WIN32
    // Without a list the copy keeps no resource at all.
    HANDLE update = BeginUpdateResourceA(path_.c_str(), list ? FALSE : TRUE);
    ASSERT_NE(update, nullptr) << GetLastError();
    if (list) {
      ASSERT_TRUE(UpdateResourceA(update, "PIPL", MAKEINTRESOURCEA(module.resource_id),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  const_cast<uint8_t*>(list->data()),
                                  static_cast<DWORD>(list->size())))
          << GetLastError();
    }
    ASSERT_TRUE(EndUpdateResourceA(update, FALSE)) << GetLastError();
#else
    if (list) {
      std::FILE* f = std::fopen(sim::PiplPathBeside(path_).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(std::fwrite(list->data(), 1, list->size(), f), list->size());
      std::fclose(f);
    }
#endif
  }

  fs::path dir_;
  std::string path_;
};

std::vector<uint8_t> OwnListWith(size_t index, StoredProperty replacement) {
  auto table = kOwn.table();
  table[index] = replacement;
  return testing::ListBytes(table);
}

std::vector<uint8_t> OwnListWithout(const char* stored_key) {
  auto table = kOwn.table();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (std::string(it->stored_key) == stored_key) {
      table.erase(it);
      break;
    }
  }
  return testing::ListBytes(table);
}

std::vector<uint8_t> OwnListWithFlags2(uint32_t flags2) {
  auto table = kOwn.table();
  std::vector<uint8_t> data = {static_cast<uint8_t>(flags2), static_cast<uint8_t>(flags2 >> 8),
                               static_cast<uint8_t>(flags2 >> 16),
                               static_cast<uint8_t>(flags2 >> 24)};
  bool replaced = false;
  for (StoredProperty& p : table) {
    if (std::string(p.stored_key) == "2LGe") {
      p.data = data;
      replaced = true;
    }
  }
  if (!replaced) table.insert(table.end() - 2, {"2LGe", 4, data});
  return testing::ListBytes(table);
}

// The code property of the other architecture, naming the same entry.
StoredProperty OtherArchitectureCode() {
  const std::string entry = kOwn.entry;
  std::string data = entry + std::string(4 - entry.size() % 4, '\0');
  return {std::string(kOwn.code_key) == "8664" ? "68xw" : "4668",
          static_cast<uint32_t>(data.size()), testing::Chars(data)};
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() - 3);
  return bytes;
}

TEST(HostLoad, RefusesWithTheReason) {
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> list;
    std::vector<const char*> reason;  // phrases the message contains
  };
  const Case cases[] = {
      {"no list", std::nullopt, {"no property list"}},
      {"truncated list",
       Truncated(testing::ListBytes(kOwn.table())),
       {"malformed property list", "\"aeFL\""}},
      {"not an effect",
       OwnListWith(0, {"dnik", 4, testing::Chars("MFB8")}),
       {"is not an effect", "\"8BFM\""}},
      {"no kind", OwnListWithout("dnik"), {"is not an effect", "missing"}},
      {"entry for another architecture only",
       OwnListWith(3, OtherArchitectureCode()),
       {"no entry point for this host", kOwn.code_key}},
      {"entry the module does not export",
       OwnListWith(3, {std::string(kOwn.code_key) == "8664" ? "4668" : "68xw", 8,
                       testing::Chars(std::string("Nope\0\0\0\0", 8))}),
       {"exports no entry point named Nope", kOwn.code_key}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleCopy copy(kOwn, c.list);
    std::string error;
    EXPECT_EQ(sim::Module::LoadAsHost(copy.path(), &error), nullptr);
    for (const char* phrase : c.reason) {
      EXPECT_NE(error.find(phrase), std::string::npos) << "no \"" << phrase << "\" in: " << error;
    }
  }
}

// The calling form comes from the list's smart-render flag.
TEST(HostLoad, CallingFormFollowsTheSmartRenderFlag) {
  struct Case {
    std::vector<uint8_t> list;
    sim::EntryKind kind;
  };
  const Case cases[] = {
      {OwnListWithout("2LGe"), sim::EntryKind::kClassic},
      {OwnListWithFlags2(PF_OutFlag2_FLOAT_COLOR_AWARE), sim::EntryKind::kClassic},
      {OwnListWithFlags2(PF_OutFlag2_SUPPORTS_SMART_RENDER), sim::EntryKind::kSmart},
  };
  for (const Case& c : cases) {
    ModuleCopy copy(kOwn, c.list);
    std::string error;
    const auto module = sim::Module::LoadAsHost(copy.path(), &error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->kind(), c.kind);
  }
}

#if !defined(_WIN32) && defined(DENOIR_TEST_CLASSIC)
// A 64-bit host finds no entry for itself in the 32-bit module's list.
TEST(HostLoad, SixtyFourBitHostRefusesTheClassicModule) {
  std::string error;
  EXPECT_EQ(sim::Module::LoadAsHost(InstalledPath(kClassic), &error), nullptr);
  EXPECT_NE(error.find("no \"8664\" code property (it has wx86)"), std::string::npos) << error;
}
#endif

// The module as the host would call it, and its decoded list. Where this
// host's architecture has no entry in the list (DENOIR on a 64-bit host), the
// list's own entry name is used.
std::unique_ptr<sim::Module> LoadForSetup(const BuiltModule& m, sim::PiplInfo* list) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(sim::ReadModulePipl(InstalledPath(m), &bytes, &error)) << error;
  EXPECT_TRUE(sim::DecodePipl(bytes.data(), bytes.size(), list, &error)) << error;
  auto module = &m == &kOwn ? sim::Module::LoadAsHost(InstalledPath(m), &error)
                            : sim::Module::Load(InstalledPath(m), list->entry_points[m.code_key],
                                                m.kind, &error);
  EXPECT_TRUE(module) << error;
  return module;
}

#ifdef DENOIR_TEST_SMART
TEST(ListAgainstGlobalSetup, SmartWordsEqualButForTheTwoFlagsTheListAndModuleEachKeep) {
  sim::PiplInfo list;
  const auto module = LoadForSetup(kSmart, &list);
  ASSERT_TRUE(module);
  sim::Host host;
  {
    sim::Effect effect(host, *module);
    ASSERT_EQ(effect.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(effect.my_version(), list.effect_version);
    EXPECT_EQ(static_cast<uint32_t>(effect.out_flags2()), list.out_flags2);
    const uint32_t run_time = static_cast<uint32_t>(effect.out_flags());
    const uint32_t listed = *list.out_flags;
    EXPECT_EQ(run_time & listed, 0x02000440u);
    EXPECT_EQ(run_time & ~listed, static_cast<uint32_t>(PF_OutFlag_KEEP_RESOURCE_OPEN));
    EXPECT_EQ(listed & ~run_time,
              static_cast<uint32_t>(PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS));
    EXPECT_EQ(effect.GlobalSetdown(), PF_Err_NONE);
  }
  testing::ExpectLedgerClean(host);
}
#endif

#ifdef DENOIR_TEST_CLASSIC
TEST(ListAgainstGlobalSetup, ClassicWordsEqualAndFlagsOredIntoTheHostsWord) {
  sim::PiplInfo list;
  const auto module = LoadForSetup(kClassic, &list);
  ASSERT_TRUE(module);
  sim::Host host;
  {
    sim::Effect effect(host, *module);
    const A_long host_bits = 0x00100000;
    ASSERT_EQ(effect.Send(PF_Cmd_GLOBAL_SETUP,
                          [&](PF_InData&, PF_OutData& out) { out.out_flags = host_bits; }),
              PF_Err_NONE);
    EXPECT_EQ(effect.my_version(), list.effect_version);
    EXPECT_EQ(static_cast<uint32_t>(effect.out_flags()), *list.out_flags | host_bits);
    EXPECT_FALSE(list.out_flags2.has_value());
    EXPECT_EQ(effect.GlobalSetdown(), PF_Err_NONE);
  }
  testing::ExpectLedgerClean(host);
}
#endif

}  // namespace
}  // namespace denoir
