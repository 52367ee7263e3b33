// DENOIR's entry point and set-up commands, through the loaded module: the
// selector table, the about text, global setup and the slider.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/classic/classic_session.h"

namespace denoir::classic_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// One selector sent to a fresh session, with the answer and the callbacks it must produce.
struct SelectorCase {
  PF_Cmd selector;
  bool with_table;  // the instance was started and holds its table
  PF_Err result;
  std::vector<std::string> calls;
  // False only skips the comparison of the two records; it does not demand that the command change
  // them.
  bool records_untouched;
};

// Each handled selector shows its handler by the callbacks it makes; every
// other one, also the negative ones that an unsigned comparison puts beyond
// the table, answers 0 and touches nothing.
TEST(ClassicEntry, SelectorTable) {
  const std::vector<std::string> none;
  const std::vector<std::string> builds = {"host_new_handle", "host_lock_handle",
                                           "host_unlock_handle"};
  // RENDER is sent without a table and without a frame: its handler shows by copying the
  // missing-table message and returning its error. GLOBAL_SETDOWN makes no callback and changes no
  // record, so its row looks the same as that of an unhandled selector.
  const SelectorCase cases[] = {
      {PF_Cmd_ABOUT, false, 0, {"ansi.sprintf"}, false},
      {PF_Cmd_GLOBAL_SETUP, false, 0, none, false},
      {2, true, 0, none, true},
      {PF_Cmd_GLOBAL_SETDOWN, false, 0, none, true},
      {PF_Cmd_PARAMS_SETUP, false, 0, {"ansi.strcpy", "add_param"}, false},
      {PF_Cmd_SEQUENCE_SETUP, false, 0, builds, false},
      {PF_Cmd_SEQUENCE_RESETUP, false, 0, builds, false},
      {PF_Cmd_SEQUENCE_FLATTEN, true, 0, none, true},
      {PF_Cmd_SEQUENCE_SETDOWN, true, 0, {"host_dispose_handle"}, false},
      {PF_Cmd_DO_DIALOG, true, 0, none, true},
      {PF_Cmd_FRAME_SETUP, true, 0, none, true},
      {PF_Cmd_RENDER, false, PF_Err_INTERNAL_STRUCT_DAMAGED, {"ansi.strcpy"}, false},
      {PF_Cmd_FRAME_SETDOWN, true, 0, none, true},
      {13, true, 0, none, true},
      {PF_Cmd_SMART_PRE_RENDER, true, 0, none, true},
      {PF_Cmd_SMART_RENDER, true, 0, none, true},
      {1000, true, 0, none, true},
      {INT_MAX, true, 0, none, true},
      {-1, true, 0, none, true},
      {-11, true, 0, none, true},
      {INT_MIN, true, 0, none, true},
  };
  for (const SelectorCase& c : cases) {
    SCOPED_TRACE("selector " + std::to_string(c.selector));
    Session s;
    if (c.with_table) {
      ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
      // Drops the callbacks made by Start, so that the list compared below holds those of the
      // tested command alone.
      s.host.ClearCalls();
    }
    // Null for a session that was not started, in which case no bytes are read.
    const PF_Handle table = s.effect.sequence_data();
    const std::vector<uint8_t> table_bytes =
        table ? s.host.HandleBytes(table) : std::vector<uint8_t>();
    PF_InData in_before{};
    PF_OutData out_before{};
    // Copies both records as the module is about to receive them and changes nothing.
    const PF_Err err = s.effect.Send(c.selector, [&](PF_InData& in, PF_OutData& out) {
      in_before = in;
      out_before = out;
    });
    EXPECT_EQ(err, c.result);
    EXPECT_EQ(s.host.CallNames(), c.calls);
    if (c.records_untouched) {
      in_before.effect_ref = s.effect.last_in().effect_ref;  // set by the host for the command
      EXPECT_TRUE(SameBytes(in_before, s.effect.last_in()));
      EXPECT_TRUE(SameBytes(out_before, s.effect.last_out()));
    }
    // Setdown is left out because it disposes of the handle, whose bytes can then no longer be
    // read. After any other selector the instance must hold the same handle with the same
    // contents.
    if (c.with_table && c.selector != PF_Cmd_SEQUENCE_SETDOWN) {
      EXPECT_EQ(s.effect.sequence_data(), table);
      EXPECT_EQ(s.host.HandleBytes(table), table_bytes);
    }
  }
}

// Load answers null for a name it cannot find, so the entry is asked for as main, and two internal
// names are asked for to show that they stay hidden.
TEST(ClassicEntry, ExportsOnlyTheEntryUnderItsPlainName) {
  std::string error;
  const std::string path = sim::InstalledModulePath("DENOIR");
  EXPECT_NE(sim::Module::Load(path, "main", sim::EntryKind::kClassic, &error), nullptr) << error;
  for (const char* hidden : {"DenoirClassicMain", "EntryPointFunc"}) {
    EXPECT_EQ(sim::Module::Load(path, hidden, sim::EntryKind::kClassic, &error), nullptr) << hidden;
  }
}

TEST(ClassicAbout, NameVersionAuthorshipAndDescriptionOnCarriageReturns) {
  Session s;
  std::string text;
  ASSERT_EQ(s.effect.About(&text), PF_Err_NONE);
  EXPECT_THAT(s.host.CallNames(), ElementsAre("ansi.sprintf"));
  EXPECT_THAT(text, StartsWith("Denoir, v1.0\r"));
  EXPECT_THAT(text, EndsWith("\rMakes a Harry keyable RGBA from a light effect"));
  // Two carriage returns make three lines: name and version, authorship, description.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 2);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The authorship line between them is there and short.
  const size_t first = text.find('\r');
  // With the first line "Denoir, v1.0" the first return is at index 12, so the authorship starts
  // at 13 and runs up to the second return.
  const size_t second = text.find('\r', first + 1);
  const std::string authorship = text.substr(first + 1, second - first - 1);
  EXPECT_FALSE(authorship.empty());
  EXPECT_LT(authorship.size(), 40u);
}

// The version must be replaced outright, while the flags are added to those the host had set.
TEST(ClassicGlobalSetup, VersionWordAndFlagsKeepingTheHostsBits) {
  // The last two rows must both end as -1: 0xFFFFFBBF lacks exactly the bits of 0x440 and gains
  // them, and -1 already has them. From 0 the result is 0x440 alone.
  const A_long before_flags[] = {0,
                                 PF_OutFlag_KEEP_RESOURCE_OPEN,
                                 PF_OutFlag_USE_OUTPUT_EXTENT,
                                 PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_DEEP_COLOR_AWARE,
                                 static_cast<A_long>(0xFFFFFBBFu),  // all but the module's
                                 -1};
  for (const A_long flags : before_flags) {
    SCOPED_TRACE("out_flags before " + std::to_string(flags));
    Session s;
    PF_OutData expected{};
    ASSERT_EQ(s.effect.Send(PF_Cmd_GLOBAL_SETUP,
                            [&](PF_InData&, PF_OutData& out) {
                              out.out_flags = flags;
                              // A non-zero start tells replacing from combining: OR-ing 0x80600
                              // into 0x12345 would give 0x92745.
                              out.my_version = 0x12345;
                              expected = out;
                            }),
              PF_Err_NONE);
    expected.my_version = 0x80600;
    expected.out_flags = flags | 0x440;
    EXPECT_TRUE(SameBytes(expected, s.effect.last_out()))
        << "my_version " << std::hex << s.effect.last_out().my_version << " out_flags "
        << s.effect.last_out().out_flags;
    EXPECT_THAT(s.host.CallNames(), IsEmpty());
  }
}

// The definition handed to add_param, built here from the host's declarations:
// zero everywhere but the slider's fields.
PF_ParamDef ExpectedSlider() {
  PF_ParamDef def;
  // Clears padding and the unused parts of the union as well, which matters because the definition
  // is compared over its full size.
  std::memset(&def, 0, sizeof def);
  def.param_type = PF_Param_FIX_SLIDER;
  std::strcpy(def.name, "Blend With Original");
  // In 16.16 fixed point 0x10000 is 1.0, shown as 100 percent. The minimums and the default are
  // not set here, so they stay 0 from the memset.
  def.u.fd.valid_max = def.u.fd.slider_max = 0x10000;
  def.u.fd.precision = 1;
  def.u.fd.display_flags = PF_ValueDisplayFlag_PERCENT;
  return def;
}

TEST(ClassicParamsSetup, SliderDefinitionByteForByte) {
  Session s;
  ASSERT_EQ(s.effect.GlobalSetup(), PF_Err_NONE);
  ASSERT_EQ(s.effect.ParamsSetup(), PF_Err_NONE);
  EXPECT_THAT(s.host.CallNames(), ElementsAre("ansi.strcpy", "add_param"));
  // One parameter is added but the count is 2, because the input layer counts as the first.
  EXPECT_EQ(s.effect.last_out().num_params, 2);
  EXPECT_EQ(s.effect.num_params(), 2);

  const std::vector<PF_ParamDef> added = s.host.AddedParams();
  ASSERT_EQ(added.size(), 1u);
  const PF_ParamDef expected = ExpectedSlider();
  // Both definitions are viewed as plain bytes, so a mismatch is reported by its position instead
  // of as a bare false.
  const auto* want = reinterpret_cast<const uint8_t*>(&expected);
  const auto* got = reinterpret_cast<const uint8_t*>(&added[0]);
  EXPECT_THAT(std::vector<uint8_t>(got, got + sizeof(PF_ParamDef)),
              ElementsAreArray(want, sizeof(PF_ParamDef)));
  EXPECT_EQ(std::string(added[0].name), "Blend With Original");
  EXPECT_EQ(std::strlen(added[0].name), 19u);
}

// The module must hand on whatever add_param returns, unchanged, and may write num_params only
// after it has succeeded. The list mixes ordinary errors, the cancel code and a bare 1, so
// translating or filtering the value would fail.
TEST(ClassicParamsSetup, FailedAddParamComesBackAndLeavesTheCount) {
  const PF_Err errors[] = {PF_Err_OUT_OF_MEMORY, PF_Err_INTERNAL_STRUCT_DAMAGED,
                           PF_Err_INVALID_INDEX, PF_Interrupt_CANCEL, 1};
  for (const PF_Err error : errors) {
    SCOPED_TRACE("add_param answers " + std::to_string(error));
    Session s;
    // The first add_param call is the slider's, the only one the module makes.
    s.host.FailCall("add_param", 1, error);
    ASSERT_EQ(s.effect.GlobalSetup(), PF_Err_NONE);
    PF_OutData before{};
    EXPECT_EQ(s.effect.Send(PF_Cmd_PARAMS_SETUP,
                            [&](PF_InData&, PF_OutData& out) {
                              // 41 is neither the count before the slider nor the one after it, so
                              // a count written ahead of the failing call would show in the
                              // comparison.
                              out.num_params = 41;
                              before = out;
                            }),
              error);
    EXPECT_TRUE(SameBytes(before, s.effect.last_out()));
    EXPECT_EQ(s.effect.num_params(), 1);  // the host still counts the layer only
  }
}

}  // namespace
}  // namespace denoir::classic_test
