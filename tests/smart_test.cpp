// DeNoir_64 through the loaded module in the strict simulated host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/denoir_core.h"
#include "sim/effect.h"
#include "tests/module_support.h"
#include "tests/reference_table.h"

namespace denoir {
namespace {

using sim::Depth;
using sim::World;

// Returns a reference to the shared reference table, which serves both as the expected content of
// the module's handle and as the divisor table for Converted.
const std::vector<uint8_t>& DivisionTable() { return testing::ReferenceTable(); }

// Maps the simulator's depth to the core's format code. The switch has no default and the final
// return is reached only by a value outside the three cases.
PixelFormatCode FormatOf(Depth depth) {
  switch (depth) {
    case Depth::k8:
      return PixelFormat8;
    case Depth::k16:
      return PixelFormat16;
    case Depth::kFloat:
      return PixelFormatFloat;
  }
  return 0;
}

// What the core makes of a world's pixels.
std::vector<uint8_t> Converted(const World& source, Depth format) {
  // The core converts in place, so it works on a copy and the caller's world keeps its pixels;
  // tests can therefore call this on the input before or after a render.
  World copy(source);
  // Plain auto drops the reference, so this is a copy of the table, alive until the core has
  // finished with its pointer.
  const auto table = DivisionTable();
  RemoveBlackInPlace(copy.get(), table.data(), FormatOf(format));
  return copy.Pixels();
}

// Copies the object's raw bytes, padding included. A comparison of two results is therefore
// stricter than one field by field, and it suits only plain records without owned memory, whose
// pointers would be compared as addresses.
template <typename T>
std::vector<uint8_t> BytesOf(const T& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + sizeof record);
}

// Fixture that gives each test its own host, loaded module and one instance on which no command
// has been sent yet. Tests that run setup commands on effect_ have to undo them before TearDown,
// because the ledger is checked there.
class SmartModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = testing::LoadSmartModule();
    // A fatal failure here leaves SetUp before module_ is dereferenced on the next line.
    ASSERT_TRUE(module_);
    effect_ = std::make_unique<sim::Effect>(host_, *module_);
  }
  // Runs while effect_ and module_ still exist, so whatever their destructors do comes too late to
  // settle the ledger.
  void TearDown() override { testing::ExpectLedgerClean(host_); }

  // One command with records the test made itself.
  PF_Err Raw(PF_Cmd cmd, PF_InData& in, PF_OutData& out, PF_LayerDef* output = nullptr,
             void* extra = nullptr, sim::FrameContext* frame = nullptr) {
    // The host wraps the call: it receives the records and the frame, and runs the lambda that
    // enters the module. The parameter list is passed as null, and effect_ takes no part, so its
    // last_in and last_out do not describe this command.
    return host_.Command(cmd, &in, &out, frame,
                         [&] { return module_->Call(cmd, &in, &out, nullptr, output, extra); });
  }

  // Names of the host calls made since the last one named `after`.
  std::vector<std::string> CallsAfter(const std::string& after) {
    const auto names = host_.CallNames();
    // Searches backwards, so the last match wins: for the names a, b, a, c and after = a, the
    // match is at index 2 and the result is just c. The decrement sits in the condition, which
    // keeps the unsigned index from wrapping and skips an empty log.
    for (size_t i = names.size(); i-- > 0;) {
      if (names[i] == after) return std::vector<std::string>(names.begin() + i + 1, names.end());
    }
    // The failure is recorded explicitly because the empty list returned next is also a valid
    // result, for a call that was the last one made.
    ADD_FAILURE() << "no call of " << after;
    return {};
  }

  // Declaration order matters: members are destroyed in reverse, so the effect goes first, then
  // the module and last the host it was built on.
  sim::Host host_;
  std::unique_ptr<sim::Module> module_;
  std::unique_ptr<sim::Effect> effect_;
};

// Every selector without a handler answers 0 and touches neither record nor
// the output world.
TEST_F(SmartModule, SelectorsWithoutHandlerAnswerZeroAndTouchNothing) {
  std::vector<PF_Cmd> idle = {2, 25, 1000, -1, 0x7FFFFFFF};
  // Adds the run of 18 selectors from 5 to 22 to the five odd values above.
  for (PF_Cmd c = 5; c <= 22; ++c) idle.push_back(c);
  for (PF_Cmd cmd : idle) {
    PF_InData in = effect_->MakeInData();
    PF_OutData out;
    // Every byte of out_data gets a known non-zero value, so the comparison catches a field set to
    // zero as well as one set to something else.
    std::memset(&out, 0x5C, sizeof out);
    World output(Depth::k8, 4, 3);
    output.FillPattern(static_cast<uint32_t>(cmd));
    const auto in_before = BytesOf(in);
    const auto out_before = BytesOf(out);
    const auto pixels_before = output.Pixels();
    EXPECT_EQ(Raw(cmd, in, out, output.get()), PF_Err_NONE) << cmd;
    EXPECT_EQ(BytesOf(out), out_before) << "out_data written by selector " << cmd;
    // Only this field is renewed before the comparison; a change to another byte of in_data still
    // fails the test.
    in.effect_ref = effect_->MakeInData().effect_ref;  // the host's own field
    EXPECT_EQ(BytesOf(in), in_before) << "in_data written by selector " << cmd;
    EXPECT_EQ(output.Pixels(), pixels_before) << "output written by selector " << cmd;
  }
  EXPECT_EQ(host_.CallCount(), 0);
}

TEST_F(SmartModule, AboutWritesItsTextAndReleasesTheSuite) {
  std::string text;
  ASSERT_EQ(effect_->About(&text), PF_Err_NONE);
  EXPECT_EQ(text, "DeNoir v1.1.1\rRemove black from the source to produce an alpha");
  // The carriage return counts as one character: 13 before it and 48 after it make 62.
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
    sim::Host host;
    sim::Effect effect(host, *module_);
    // The number counts calls of that name, so the first sprintf throws, at a point where
    // AcquireSuite has already succeeded and a release is owed.
    host.ThrowFromCall("sprintf", 1, kind);
    EXPECT_EQ(effect.About(nullptr), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.CallNames(),
              (std::vector<std::string>{"AcquireSuite", "sprintf", "ReleaseSuite"}));
    EXPECT_EQ(host.SuitesHeld(), 0);
    testing::ExpectLedgerClean(host);
  }
}

// One way of keeping the suite from the handler. The null broker is set in in_data, while both
// refusals are set up on the host.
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
    const PF_Err err = effect.Send(PF_Cmd_ABOUT, [&](PF_InData& in, PF_OutData& out) {
      if (c.null_broker) in.pica_basicP = nullptr;
      // Seeds the message before the command, so that the comparison after the error can tell an
      // untouched buffer from a rewritten one.
      std::strcpy(out.return_msg, "left as it was");
    });
    EXPECT_EQ(err, PF_Err_INTERNAL_STRUCT_DAMAGED) << c.what;
    EXPECT_STREQ(effect.last_out().return_msg, "left as it was") << c.what;
    EXPECT_EQ(host.CallCount("sprintf"), 0) << c.what;
    EXPECT_EQ(host.SuitesHeld(), 0) << c.what;
    testing::ExpectLedgerClean(host);
  }
}

// Pairs a host callback with the command that reaches it, which also decides how far the test has
// to bring the instance before the throw.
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
      // Armed ahead of Start on purpose of the name match: Start does not call checkout_layer or
      // copy, so it still succeeds and the throw waits for the frame.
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
        // The frame yields two answers, and only the one of the command that met the exception is
        // compared with 512.
        err = c.during == PF_Cmd_SMART_PRE_RENDER ? r.pre_render : r.render;
      }
      EXPECT_EQ(err, PF_Err_INTERNAL_STRUCT_DAMAGED)
          << c.callback << " throwing kind " << static_cast<int>(kind);
      // Called on every path, even where Start never ran, to release what the commands before the
      // throw had taken. Its answer is ignored; the ledger check that follows is the test.
      effect.Stop();
      testing::ExpectLedgerClean(host);
    }
  }
}

TEST_F(SmartModule, GlobalSetupDeclaresItselfAndLocksTheTable) {
  // The starting values show that the fields are assigned, not merged: with an OR, 0x100 would
  // turn the expected 0x1408 of out_flags2 into 0x1508, and -1 would stay -1.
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
    EXPECT_EQ(host.LockCount(table), 1);
    EXPECT_EQ(host.HandleSize(table), kDivisionTableSize);
    // The table is compared byte for byte while its handle is live; after the setdown below it
    // could no longer be read.
    EXPECT_EQ(host.HandleBytes(table), DivisionTable());
    EXPECT_EQ(host.CallNames(), (std::vector<std::string>{"host_new_handle", "host_lock_handle"}));
    ASSERT_EQ(effect.GlobalSetdown(), PF_Err_NONE);
    testing::ExpectLedgerClean(host);
  }
}

TEST_F(SmartModule, GlobalSetupWithoutMemoryAnswersOutOfMemoryAndKeepsNothing) {
  // With host_new_handle failing there is nothing to undo. With host_lock_handle failing a handle
  // already exists, so the live count of 0 shows that the handler disposed of it.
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
  const PF_Handle table = effect_->global_data();
  // Start has already logged calls of its own; without this the exact comparison with a single
  // dispose would fail.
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
  sim::Plugin plugin(host, *module_);
  sim::Effect a(plugin), b(plugin);
  ASSERT_EQ(a.Start(), PF_Err_NONE);
  ASSERT_EQ(b.Start(), PF_Err_NONE);
  // Two instances have started by now, yet only one handle was allocated, so the second Start
  // reused the first one's setup.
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
  // Checked between the last Stop and Unload, so a table disposed of by an instance would be
  // caught even though the final count would still be 1.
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
  // Passed to both the render and the setdown; it swaps out_data's handle just for the commands
  // sent with it and leaves in_data's alone.
  auto other = [&](PF_InData&, PF_OutData& out) { out.global_data = decoy; };
  World input(Depth::k8, 6, 2), output(Depth::k8, 6, 2);
  input.FillPattern(5);
  EXPECT_EQ(effect_->RenderSmart(input, output, other).render, PF_Err_NONE);
  EXPECT_EQ(output.Pixels(), Converted(input, Depth::k8));
  // Stop would send its own global setdown without the swapped handle, so the two teardown
  // commands are sent separately, sequence first.
  EXPECT_EQ(effect_->SequenceSetdown(), PF_Err_NONE);
  EXPECT_EQ(effect_->Send(PF_Cmd_GLOBAL_SETDOWN, other), PF_Err_NONE);
  EXPECT_FALSE(host_.IsLive(table));
  EXPECT_TRUE(host_.IsLive(decoy));
  // The decoy must survive the setdown, so it is still owed to the host and is released here,
  // ahead of the ledger check.
  host_.ReleaseHandle(decoy);
}

TEST_F(SmartModule, ParamsSetupCopiesTheCountAndAddsNothing) {
  for (A_long count : {0, 1, 7, -3}) {
    ASSERT_EQ(effect_->Send(PF_Cmd_PARAMS_SETUP,
                            [&](PF_InData& in, PF_OutData& out) {
                              in.num_params = count;
                              // A start value that none of the tested counts equals, so the match
                              // below can only come from the handler's write.
                              out.num_params = 99;
                            }),
              PF_Err_NONE);
    EXPECT_EQ(effect_->last_out().num_params, count);
  }
  EXPECT_EQ(host_.CallCount("add_param"), 0);
  EXPECT_TRUE(host_.AddedParams().empty());
}

// Extends the fixture with a started instance, so each test begins with the table built and
// locked. The calls made by Start are already in the host's log, which matters to tests that count
// calls.
class SmartFrames : public SmartModule {
 protected:
  void SetUp() override {
    SmartModule::SetUp();
    ASSERT_EQ(effect_->Start(), PF_Err_NONE);
  }
  void TearDown() override {
    // Has to come before the base class's ledger check, as the table is held until the instance is
    // stopped.
    EXPECT_EQ(effect_->Stop(), PF_Err_NONE);
    SmartModule::TearDown();
  }

  // Everything one pre-render needs. extra points at input and output of the same object once
  // SendPreRender has run, so a copy of the object would still refer to the original's records.
  struct PreRender {
    PF_PreRenderInput input{};
    PF_PreRenderOutput output{};
    PF_PreRenderExtra extra{};
    sim::FrameContext frame;
  };
  // A pre-render of a request the test chose, with the pre-render output
  // filled with garbage first.
  PF_Err SendPreRender(PreRender& p, World& layer, const PF_RenderRequest& request) {
    p.input.output_request = request;
    p.input.bitdepth = 8;
    // Filled after the caller's request is stored and before the command, so a field of the output
    // that the handler skips keeps 0x77 bytes.
    std::memset(&p.output, 0x77, sizeof p.output);
    p.extra = PF_PreRenderExtra{&p.input, &p.output, host_.pre_render_callbacks()};
    p.frame.input = &layer;
    // The times set in in_data, 48, 2 and 25, are distinct so that a checkout that mixes them up
    // is detected.
    return effect_->SendSmart(PF_Cmd_SMART_PRE_RENDER, &p.extra, &p.frame,
                              [](PF_InData& in, PF_OutData&) {
                                in.current_time = 48;
                                in.time_step = 2;
                                in.time_scale = 25;
                              });
  }
};

TEST_F(SmartFrames, PreRenderAsksForTheOutputRequestWithRgbOfZeroAlphaKept) {
  for (PF_Boolean preserve : {0, 1}) {
    World layer(Depth::k8, 64, 48);
    PF_RenderRequest request{};
    // The bottom edge of 60 lies below the 48-line layer, so the result rectangle is expected to
    // end at 48 while the other three edges stay as requested.
    request.rect = PF_LRect{3, 4, 50, 60};
    request.field = 2;
    request.channel_mask = PF_ChannelMask_RED | PF_ChannelMask_ALPHA;
    request.preserve_rgb_of_zero_alpha = preserve;
    // The spare fields get non-zero values to show that the whole request is passed on, not just
    // the fields with a use here.
    request.unused[1] = 9;
    request.reserved[0] = 11;
    request.reserved[3] = -4;
    PreRender p;
    ASSERT_EQ(SendPreRender(p, layer, request), PF_Err_NONE);

    ASSERT_EQ(p.frame.checkouts.size(), 1u);
    const auto& checkout = p.frame.checkouts.at(0);
    // Differs from the host's request in one field at most: with preserve already 1 the two are
    // identical, with 0 only that flag changes.
    PF_RenderRequest expected = request;
    expected.preserve_rgb_of_zero_alpha = 1;
    EXPECT_EQ(BytesOf(checkout.request), BytesOf(expected))
        << "host request preserve " << int(preserve);
    EXPECT_EQ(checkout.index, 0);
    EXPECT_EQ(checkout.what_time, 48);
    EXPECT_EQ(checkout.time_step, 2);
    EXPECT_EQ(checkout.time_scale, 25u);
    // The input's rectangles, clipped by the host to its layer, come back as
    // the effect's own.
    EXPECT_EQ(BytesOf(p.output.result_rect), BytesOf(PF_LRect{3, 4, 50, 48}));
    EXPECT_EQ(BytesOf(p.output.max_result_rect), BytesOf(PF_LRect{0, 0, 64, 48}));
    // Still the two filler bytes from SendPreRender.
    EXPECT_EQ(p.output.flags, 0x7777) << "nothing else of the output is set";
    EXPECT_EQ(BytesOf(p.input.output_request), BytesOf(request))
        << "the host's own request was changed";
  }
}

TEST_F(SmartFrames, FailedCheckoutAtPreRenderIsPassedOnWithZeroRectangles) {
  host_.FailCall("checkout_layer", 1, PF_Err_INVALID_INDEX);
  World layer(Depth::k8, 8, 8);
  PreRender p;
  EXPECT_EQ(SendPreRender(p, layer, PF_RenderRequest{{0, 0, 8, 8}, 0, 0xF, 0, {}, {}}),
            PF_Err_INVALID_INDEX);
  // Both rectangles held 0x77 bytes before the command, so zeros here mean they were cleared and
  // not merely left alone.
  EXPECT_EQ(BytesOf(p.output.result_rect), BytesOf(PF_LRect{}));
  EXPECT_EQ(BytesOf(p.output.max_result_rect), BytesOf(PF_LRect{}));
}

struct RenderFailure {
  const char* failing;
  std::vector<std::string> calls_after;  // host calls the module may still make
};

TEST_F(SmartFrames, FailedCheckoutAtRenderStopsAtOnceAndWritesNothing) {
  const RenderFailure cases[] = {
      {"checkout_layer_pixels", {}},
      {"checkout_output", {}},
  };
  for (const RenderFailure& c : cases) {
    // The host and its log are shared by both cases, so the failure is aimed at the next call of
    // that name: if one is logged already, the second is made to fail.
    host_.FailCall(c.failing, host_.CallCount(c.failing) + 1, PF_Err_OUT_OF_MEMORY);
    World input(Depth::k16, 5, 4), output(Depth::k16, 5, 4);
    input.FillPattern(1);
    // A pattern other than the input's, so pixels copied across before the failure would change
    // the output.
    output.FillPattern(2);
    const auto before = output.Pixels();
    const sim::SmartFrameResult r = effect_->RenderSmart(input, output);
    EXPECT_EQ(r.pre_render, PF_Err_NONE);
    EXPECT_EQ(r.render, PF_Err_OUT_OF_MEMORY) << c.failing;
    EXPECT_EQ(CallsAfter(c.failing), c.calls_after) << c.failing;
    EXPECT_EQ(output.Pixels(), before) << c.failing;
    EXPECT_EQ(host_.CallCount("checkin_layer_pixels"), 0);
  }
}

TEST_F(SmartFrames, FailedCopyStillConvertsWhatTheOutputHolds) {
  // No error code is given here, and the render is expected to answer 0 in spite of the failure.
  host_.FailCall("copy", 1);
  World input(Depth::k8, 6, 3), output(Depth::k8, 6, 3);
  input.FillPattern(3);
  output.FillPattern(4);
  // Has to be computed before the render, because the output is converted in place and its
  // starting pixels are gone afterwards.
  const auto expected = Converted(output, Depth::k8);
  const sim::SmartFrameResult r = effect_->RenderSmart(input, output);
  EXPECT_EQ(r.render, PF_Err_NONE);
  EXPECT_EQ(output.Pixels(), expected);
}

TEST_F(SmartFrames, MissingTableAnswers512WithoutWritingAPixel) {
  World input(Depth::k8, 6, 3), output(Depth::k8, 6, 3);
  input.FillPattern(5);
  output.FillPattern(6);
  const auto before = output.Pixels();
  const sim::SmartFrameResult r = effect_->RenderSmart(
      input, output, [](PF_InData& in, PF_OutData&) { in.global_data = nullptr; });
  EXPECT_EQ(r.render, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(output.Pixels(), before);
  // The answer comes before the copy is attempted, which is why the output keeps its own pattern
  // and does not end up holding the input's.
  EXPECT_EQ(host_.CallCount("copy"), 0);
}

// pad is used for both worlds of a frame. bottom_up goes to the input as it stands and to the
// output negated, so the two differ in it in each case.
struct DepthCase {
  Depth depth;
  int width, height, pad;
  bool bottom_up;
};

// Each depth renders the core's result from the input, through the host's
// copy, leaving the input and everything outside the output's pixels alone.
TEST_F(SmartFrames, EveryDepthRendersTheCoreResult) {
  // Two cases per depth, one with padding and one without, and one with each value of bottom_up.
  const DepthCase cases[] = {
      {Depth::k8, 37, 11, 0, false},     {Depth::k8, 16, 9, 12, true},
      {Depth::k16, 23, 7, 8, false},     {Depth::k16, 5, 5, 0, true},
      {Depth::kFloat, 19, 6, 16, false}, {Depth::kFloat, 8, 3, 0, true},
  };
  for (const DepthCase& c : cases) {
    World input(c.depth, c.width, c.height, c.pad, c.bottom_up);
    World output(c.depth, c.width, c.height, c.pad, !c.bottom_up);
    input.FillPattern(static_cast<uint32_t>(c.width));
    output.FillPattern(99);
    // Done before the snapshot below, so the zeroed pixel counts as part of the source. It must
    // come out as zero bytes in all channels, which the memcmp further down checks.
    std::memset(input.Row(0), 0, sim::PixelSize(c.depth));  // one black pixel
    const auto source = input.Pixels();
    const sim::SmartFrameResult r = effect_->RenderSmart(input, output);
    const std::string label = std::to_string(static_cast<int>(c.depth)) + "-bit " +
                              std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(r.pre_render, PF_Err_NONE) << label;
    ASSERT_EQ(r.render, PF_Err_NONE) << label;
    EXPECT_EQ(output.Pixels(), Converted(input, c.depth)) << label;
    EXPECT_EQ(input.Pixels(), source) << label;
    EXPECT_TRUE(input.OutsideUntouched()) << label;
    EXPECT_TRUE(output.OutsideUntouched()) << label;
    std::vector<uint8_t> black(sim::PixelSize(c.depth), 0);
    EXPECT_EQ(std::memcmp(output.Row(0), black.data(), black.size()), 0) << label;
    EXPECT_EQ(host_.CallCount("checkin_layer_pixels"), 0)
        << "the module never checks pixels back in";
    // The whole input onto the whole output: two null rectangles.
    const std::vector<sim::CallRecord> calls = host_.Calls();
    ASSERT_FALSE(calls.empty());
    // The log is not cleared between frames, so each pass also looks again at the copies of the
    // earlier ones.
    for (const sim::CallRecord& call : calls) {
      if (call.name == "copy") {
        EXPECT_EQ(call.arguments, "src_r=null dst_r=null") << label;
      }
    }
  }
  // Six cases and six copies: each frame makes exactly one.
  EXPECT_EQ(host_.CallCount("copy"), static_cast<int>(std::size(cases)));
  EXPECT_EQ(host_.CallCount("host_lock_handle"), 1) << "the table is locked once, at setup";
  EXPECT_EQ(host_.CallCount("host_unlock_handle"), 0);
}

// The bit depth picks the rule: 8 and 16 their own, anything else float.
TEST_F(SmartFrames, BitDepthPicksTheRule) {
  struct Pick {
    A_short bitdepth;
    Depth rule;
  };
  // 0 and 12 are neither 8 nor 16 and have to be treated as float, just like 32. The worlds are
  // created in the rule's depth, so the pixels fit the conversion expected of them.
  const Pick picks[] = {{8, Depth::k8},
                        {16, Depth::k16},
                        {32, Depth::kFloat},
                        {0, Depth::kFloat},
                        {12, Depth::kFloat}};
  for (const Pick& p : picks) {
    World input(p.rule, 9, 4), output(p.rule, 9, 4);
    input.FillPattern(static_cast<uint32_t>(p.bitdepth) + 17);
    sim::FrameContext frame;
    frame.input = &input;
    frame.output = &output;
    // No pre-render is sent here, so the checkout it would have recorded is entered by hand under
    // 0 before the render asks for the pixels.
    frame.checkouts[0] = sim::FrameContext::Checkout{};
    PF_SmartRenderInput render_in{};
    // The one field set in an otherwise zeroed input; it alone changes between the picks of 32, 0
    // and 12, apart from the pattern's seed.
    render_in.bitdepth = p.bitdepth;
    PF_SmartRenderExtra extra{&render_in, host_.smart_render_callbacks()};
    ASSERT_EQ(effect_->SendSmart(PF_Cmd_SMART_RENDER, &extra, &frame), PF_Err_NONE);
    EXPECT_EQ(output.Pixels(), Converted(input, p.rule)) << "bitdepth " << p.bitdepth;
  }
}

}  // namespace
}  // namespace denoir
