// DeNoir_64's commands through the loaded module in the strict simulated host:
// the selectors it leaves alone, about, global setup and setdown, the shared
// table and parameter setup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/smart/smart_support.h"

namespace denoir::smart_test {
namespace {

// Every selector without a handler answers 0 and touches neither record nor
// the output world.
TEST_F(SmartModule, SelectorsWithoutHandlerAnswerZeroAndTouchNothing) {
  // The five values here lie outside the 5 to 22 that the loop adds, and include a negative one
  // and the largest 32-bit int, so 23 selectors are tried in all.
  std::vector<PF_Cmd> idle = {2, 25, 1000, -1, 0x7FFFFFFF};
  for (PF_Cmd c = 5; c <= 22; ++c) idle.push_back(c);
  for (PF_Cmd cmd : idle) {
    PF_InData in = effect_->MakeInData();
    PF_OutData out;
    // The filler is not zero, so a handler that merely cleared a field of out_data would also show
    // in the byte comparison.
    std::memset(&out, 0x5C, sizeof out);
    World output(Depth::k8, 4, 3);
    output.FillPattern(static_cast<uint32_t>(cmd));
    // The snapshots have to be taken after the records and pixels are filled and before the
    // command is sent. They hold padding bytes too.
    const auto in_before = BytesOf(in);
    const auto out_before = BytesOf(out);
    const auto pixels_before = output.Pixels();
    EXPECT_EQ(Raw(cmd, in, out, output.get()), PF_Err_NONE) << cmd;
    EXPECT_EQ(BytesOf(out), out_before) << "out_data written by selector " << cmd;
    // A fresh record supplies effect_ref, so a change to that one field during the call does not
    // count against the selector.
    in.effect_ref = effect_->MakeInData().effect_ref;  // the host's own field
    EXPECT_EQ(BytesOf(in), in_before) << "in_data written by selector " << cmd;
    EXPECT_EQ(output.Pixels(), pixels_before) << "output written by selector " << cmd;
  }
  // The log is not cleared between selectors, so one check after the loop covers all 23.
  EXPECT_EQ(host_.CallCount(), 0);
}

TEST_F(SmartModule, AboutWritesItsTextAndReleasesTheSuite) {
  std::string text;
  ASSERT_EQ(effect_->About(&text), PF_Err_NONE);
  EXPECT_EQ(text, "DeNoir v1.1.1\rRemove black from the source to produce an alpha");
  // 13 characters of name and version, the carriage return and 48 of description: 13 + 1 + 48 =
  // 62.
  EXPECT_EQ(text.size(), 62u);
  // The suite's sprintf, not the one among the utility callbacks, which the
  // host logs as ansi.sprintf.
  EXPECT_EQ(host_.CallNames(),
            (std::vector<std::string>{"AcquireSuite", "sprintf", "ReleaseSuite"}));
  EXPECT_EQ(host_.SuitesHeld(), 0);
}

// A callback that throws once the suite is held: the suite is given back all
// the same, once, and the host gets 512.
TEST_F(SmartModule, AboutReleasesTheSuiteWhenSprintfThrows) {
  for (sim::Host::Throw kind :
       {sim::Host::Throw::kInt, sim::Host::Throw::kStdException, sim::Host::Throw::kUnknownType}) {
    // A new host for each kind starts with an empty log, so the throw armed for call 1 hits this
    // instance's first sprintf and the names checked below belong to one command.
    sim::Host host;
    sim::Effect effect(host, *module_);
    host.ThrowFromCall("sprintf", 1, kind);
    EXPECT_EQ(effect.About(nullptr), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.CallNames(),
              (std::vector<std::string>{"AcquireSuite", "sprintf", "ReleaseSuite"}));
    EXPECT_EQ(host.SuitesHeld(), 0);
    testing::ExpectLedgerClean(host);
  }
}

// refuse_with_null has an effect only together with refuse, because RefuseSuite is called under
// refuse alone; null_broker works through in_data instead of the host.
struct AboutFailure {
  const char* what;
  bool null_broker, refuse, refuse_with_null;
};

TEST_F(SmartModule, AboutWithoutTheAnsiSuiteAnswers512AndLeavesTheMessage) {
  const AboutFailure cases[] = {
      {"no broker", true, false, false},
      {"suite refused with an error", false, true, false},
      {"suite given as null", false, true, true},
  };
  for (const AboutFailure& c : cases) {
    sim::Host host;
    sim::Effect effect(host, *module_);
    if (c.refuse) host.RefuseSuite(kPFANSISuite, c.refuse_with_null);
    // The callback edits the records before the handler sees them. The message is seeded with
    // known text, so a handler that cleared or overwrote it on its way to the error would be
    // noticed.
    const PF_Err err = effect.Send(PF_Cmd_ABOUT, [&](PF_InData& in, PF_OutData& out) {
      if (c.null_broker) in.pica_basicP = nullptr;
      std::strcpy(out.return_msg, "left as it was");
    });
    EXPECT_EQ(err, PF_Err_INTERNAL_STRUCT_DAMAGED) << c.what;
    EXPECT_STREQ(effect.last_out().return_msg, "left as it was") << c.what;
    EXPECT_EQ(host.CallCount("sprintf"), 0) << c.what;
    EXPECT_EQ(host.SuitesHeld(), 0) << c.what;
    testing::ExpectLedgerClean(host);
  }
}

// callback is the host's name for the call that throws, and during is the command whose answer is
// then checked.
struct Thrown {
  const char* callback;
  PF_Cmd during;
};

// An exception of any type escaping a handler becomes 512.
TEST_F(SmartModule, EscapingExceptionsOfAnyTypeAnswer512) {
  const Thrown cases[] = {{"AcquireSuite", PF_Cmd_ABOUT},
                          {"host_new_handle", PF_Cmd_GLOBAL_SETUP},
                          {"checkout_layer", PF_Cmd_SMART_PRE_RENDER},
                          {"copy", PF_Cmd_SMART_RENDER}};
  const sim::Host::Throw kinds[] = {sim::Host::Throw::kInt, sim::Host::Throw::kStdException,
                                    sim::Host::Throw::kUnknownType};
  for (const Thrown& c : cases) {
    for (sim::Host::Throw kind : kinds) {
      sim::Host host;
      sim::Effect effect(host, *module_);
      // The throw is armed before any command runs and goes by callback name, so for
      // checkout_layer and copy the setup in Start still succeeds and the exception comes during
      // the frame.
      host.ThrowFromCall(c.callback, 1, kind);
      PF_Err err = PF_Err_NONE;
      if (c.during == PF_Cmd_ABOUT) {
        err = effect.About(nullptr);
      } else if (c.during == PF_Cmd_GLOBAL_SETUP) {
        err = effect.GlobalSetup();
      } else {
        ASSERT_EQ(effect.Start(), PF_Err_NONE);
        World input(Depth::k8, 3, 2), output(Depth::k8, 3, 2);
        const sim::SmartFrameResult r = effect.RenderSmart(input, output);
        // RenderSmart reports an answer for each of its two commands; a throw from checkout_layer
        // has to show in the pre-render's, one from copy in the render's.
        err = c.during == PF_Cmd_SMART_PRE_RENDER ? r.pre_render : r.render;
      }
      EXPECT_EQ(err, PF_Err_INTERNAL_STRUCT_DAMAGED)
          << c.callback << " throwing kind " << static_cast<int>(kind);
      // Stop also runs where Start did not, after About or a failed global setup, and its answer
      // is not checked. What counts is that the ledger balances afterwards.
      effect.Stop();
      testing::ExpectLedgerClean(host);
    }
  }
}

TEST_F(SmartModule, GlobalSetupDeclaresItselfAndLocksTheTable) {
  // Each value is put into both flag fields beforehand and has to be replaced whole. Were the
  // handler to OR its flags in, 0x100 would leave out_flags at 0x2000541 instead of 0x2000441.
  const A_long before[] = {0, -1, 0x100, 0x800000};
  for (A_long flags : before) {
    sim::Host host;
    sim::Effect effect(host, *module_);
    ASSERT_EQ(effect.Send(PF_Cmd_GLOBAL_SETUP,
                          [&](PF_InData&, PF_OutData& out) {
                            out.out_flags = flags;
                            out.out_flags2 = flags;
                          }),
              PF_Err_NONE);
    EXPECT_EQ(effect.my_version(), 0x88E01u);
    EXPECT_EQ(effect.out_flags(), 0x2000441) << "out_flags held " << flags;
    EXPECT_EQ(effect.out_flags2(), 0x1408) << "out_flags2 held " << flags;
    const PF_Handle table = effect.global_data();
    ASSERT_NE(table, nullptr);
    // The lock outlasts the command: the count is still 1 here, and the call list below has no
    // unlock.
    EXPECT_EQ(host.LockCount(table), 1);
    EXPECT_EQ(host.HandleSize(table), kDivisionTableSize);
    EXPECT_EQ(host.HandleBytes(table), DivisionTable());
    EXPECT_EQ(host.CallNames(), (std::vector<std::string>{"host_new_handle", "host_lock_handle"}));
    ASSERT_EQ(effect.GlobalSetdown(), PF_Err_NONE);
    testing::ExpectLedgerClean(host);
  }
}

TEST_F(SmartModule, GlobalSetupWithoutMemoryAnswersOutOfMemoryAndKeepsNothing) {
  // The two failures differ in what exists by then: when the lock fails, the handle has already
  // been allocated and must be given back, which the live handle count of 0 checks.
  for (const char* failing : {"host_new_handle", "host_lock_handle"}) {
    sim::Host host;
    sim::Effect effect(host, *module_);
    host.FailCall(failing, 1);
    EXPECT_EQ(effect.GlobalSetup(), PF_Err_OUT_OF_MEMORY) << failing;
    EXPECT_EQ(effect.global_data(), nullptr) << failing;
    EXPECT_EQ(host.LiveHandleCount(), 0u) << failing;
    testing::ExpectLedgerClean(host);
  }
}

TEST_F(SmartModule, GlobalSetdownDisposesTheTableAndNullsBothRecords) {
  ASSERT_EQ(effect_->Start(), PF_Err_NONE);
  // Kept aside because setdown nulls both global_data fields, and the handle is still needed to
  // ask the host whether it is live.
  const PF_Handle table = effect_->global_data();
  // Drops the calls made by Start, so that the list checked below holds those of setdown alone.
  host_.ClearCalls();
  ASSERT_EQ(effect_->GlobalSetdown(), PF_Err_NONE);
  EXPECT_EQ(effect_->last_in().global_data, nullptr);
  EXPECT_EQ(effect_->last_out().global_data, nullptr);
  EXPECT_FALSE(host_.IsLive(table));
  EXPECT_EQ(host_.CallNames(), std::vector<std::string>{"host_dispose_handle"});

  // A second instance that never had a table: nothing to dispose.
  sim::Effect bare(host_, *module_);
  host_.ClearCalls();
  EXPECT_EQ(bare.GlobalSetdown(), PF_Err_NONE);
  EXPECT_TRUE(host_.CallNames().empty());
}

// Every instance of the loaded module renders with the one table its single
// global setup built, until the one global setdown at unload.
TEST_F(SmartModule, InstancesShareTheTableOfOneGlobalSetup) {
  sim::Host host;
  // Both effects are built from this plugin, not from the host, which is how they come to share
  // one global setup. It is declared before them and therefore outlives them.
  sim::Plugin plugin(host, *module_);
  sim::Effect a(plugin), b(plugin);
  ASSERT_EQ(a.Start(), PF_Err_NONE);
  ASSERT_EQ(b.Start(), PF_Err_NONE);
  EXPECT_EQ(host.CallCount("host_new_handle"), 1);
  EXPECT_EQ(a.global_data(), b.global_data());
  for (sim::Effect* e : {&a, &b}) {
    World input(Depth::k8, 7, 3), output(Depth::k8, 7, 3);
    input.FillPattern(21);
    const sim::SmartFrameResult r = e->RenderSmart(input, output);
    EXPECT_EQ(r.render, PF_Err_NONE);
    EXPECT_EQ(output.Pixels(), Converted(input, Depth::k8));
  }
  EXPECT_EQ(a.Stop(), PF_Err_NONE);
  EXPECT_EQ(b.Stop(), PF_Err_NONE);
  // Stopping both instances must leave the table alive; the dispose count goes from 0 to 1 at
  // Unload.
  EXPECT_EQ(host.CallCount("host_dispose_handle"), 0);
  EXPECT_EQ(plugin.Unload(), PF_Err_NONE);
  EXPECT_EQ(host.CallCount("host_dispose_handle"), 1);
  testing::ExpectLedgerClean(host);
}

// The render and the global setdown read in_data's global data; out_data
// holds a different live handle, a table of zeros, so reading it shows.
TEST_F(SmartModule, EachCommandReadsInDataGlobalData) {
  ASSERT_EQ(effect_->Start(), PF_Err_NONE);
  const PF_Handle decoy = host_.HandleFromBytes(std::vector<uint8_t>(kDivisionTableSize, 0));
  const PF_Handle table = effect_->global_data();
  auto other = [&](PF_InData&, PF_OutData& out) { out.global_data = decoy; };
  World input(Depth::k8, 6, 2), output(Depth::k8, 6, 2);
  input.FillPattern(5);
  EXPECT_EQ(effect_->RenderSmart(input, output, other).render, PF_Err_NONE);
  EXPECT_EQ(output.Pixels(), Converted(input, Depth::k8));
  // Sent by itself instead of through Stop, so that global setdown can go out next with the decoy
  // in out_data.
  EXPECT_EQ(effect_->SequenceSetdown(), PF_Err_NONE);
  EXPECT_EQ(effect_->Send(PF_Cmd_GLOBAL_SETDOWN, other), PF_Err_NONE);
  EXPECT_FALSE(host_.IsLive(table));
  EXPECT_TRUE(host_.IsLive(decoy));
  // The test made this handle, so the test gives it back before TearDown checks the ledger.
  host_.ReleaseHandle(decoy);
}

TEST_F(SmartModule, ParamsSetupCopiesTheCountAndAddsNothing) {
  // Zero and a negative count pass through like the others. out_data starts at 99, which none of
  // the four equals, so a handler that left the field alone would fail.
  for (A_long count : {0, 1, 7, -3}) {
    ASSERT_EQ(effect_->Send(PF_Cmd_PARAMS_SETUP,
                            [&](PF_InData& in, PF_OutData& out) {
                              in.num_params = count;
                              out.num_params = 99;
                            }),
              PF_Err_NONE);
    EXPECT_EQ(effect_->last_out().num_params, count);
  }
  EXPECT_EQ(host_.CallCount("add_param"), 0);
  EXPECT_TRUE(host_.AddedParams().empty());
}

}  // namespace
}  // namespace denoir::smart_test
