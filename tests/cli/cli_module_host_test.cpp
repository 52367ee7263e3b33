// The denoir tool's names for the modules' error words: a session that cannot
// allocate its table is reported with the word each module answers and its
// right name, the host's PF_Err_OUT_OF_MEMORY (4) for DeNoir_64 and DENOIR's
// own -108.
#include <gtest/gtest.h>

#include <string>

#include "tools/modules/module_host.h"

namespace denoir::cli {
namespace {

TEST(ModuleHost, ErrorWordsByName) {
  EXPECT_EQ(ErrorWordText(PF_Err_OUT_OF_MEMORY), "4 (PF_Err_OUT_OF_MEMORY)");
  EXPECT_EQ(ErrorWordText(-108), "-108 (DENOIR_Err_TABLE_OUT_OF_MEMORY)");
  EXPECT_EQ(ErrorWordText(512), "512 (PF_Err_INTERNAL_STRUCT_DAMAGED)");
  EXPECT_EQ(ErrorWordText(12345), "12345");
}

TEST(ModuleHost, SessionWithoutMemoryNamesTheModulesWord) {
  struct Case {
    const char* choice;
    const char* message;
  };
  const Case cases[] = {
      {"smart", "global setup returned error 4 (PF_Err_OUT_OF_MEMORY)"},
      {"classic", "sequence setup returned error -108 (DENOIR_Err_TABLE_OUT_OF_MEMORY)"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto loaded = LoadModule(c.choice, &error);
    ASSERT_TRUE(loaded) << error;
    sim::Host host;
    host.FailCall("host_new_handle", 1);
    Session session(host, *loaded->module, 1);
    EXPECT_FALSE(session.Start(&error)) << c.choice;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(session.LedgerViolations().empty()) << c.choice;
  }
}

// A failed command is reported with its error word and the message the module
// had the host show.
TEST(ModuleHost, AFailedRenderCarriesTheMessageShown) {
  std::string error;
  const auto loaded = LoadModule("classic", &error);
  ASSERT_TRUE(loaded) << error;
  sim::Host host;
  Session session(host, *loaded->module, 1);
  ASSERT_TRUE(session.Start(&error)) << error;
  sim::World source(sim::Depth::k8, 4, 2), output(sim::Depth::k8, 4, 2);
  sim::ClassicFrame frame;
  frame.source = &source;
  frame.output = &output;
  sim::Effect& instance = session.instance(0);
  const PF_Err err = instance.RenderClassic(
      frame, [](PF_InData&, PF_OutData& out) { out.sequence_data = nullptr; });
  EXPECT_EQ(CommandFailure("DENOIR", PF_Cmd_RENDER, err, instance.shown_message()),
            "DENOIR: render returned error 512 (PF_Err_INTERNAL_STRUCT_DAMAGED): Levels invoked "
            "without lookup table");
  EXPECT_TRUE(session.Stop(&error)) << error;
}

}  // namespace
}  // namespace denoir::cli
