// DENOIR's table through the loaded module: every way of lacking one, the
// setup that builds it after a failure, instances saved and restored, a table
// handed back used as it is, and the callbacks failing one by one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/classic/classic_render_support.h"

namespace denoir::classic_test {
namespace {

constexpr char kMissingTable[] = "Levels invoked without lookup table";

// Every way of lacking a table that can be read in full ends the same way,
// with nothing more than the callbacks listed: message, flag 0x100 added to
// whatever the host had set, 512, no pixel, no lock left behind.
TEST(ClassicRender, MissingTable) {
  const std::vector<std::string> message_only = {"ansi.strcpy"};
  const std::vector<std::string> after_size = {"host_get_handle_size", "ansi.strcpy"};
  auto started = [](Session& s) { ASSERT_EQ(s.effect.Start(), PF_Err_NONE); };
  struct Case {
    const char* name;
    std::function<void(Session&)> arrange;
    bool drop_handle;          // the render's out_data carries no handle
    A_HandleSize short_block;  // or a block of this many bytes instead, when not 0
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"no handle", started, true, 0, message_only},
      {"sequence setup could not allocate",
       [](Session& s) {
         s.host.FailCall("host_new_handle", 1);
         ASSERT_EQ(s.effect.Start(), kErrTableOutOfMemory);
       },
       false, 0, message_only},
      {"block of 1 byte", started, false, 1, after_size},
      {"block of 65,535 bytes", started, false, 65535, after_size},
      {"size unknown",
       [](Session& s) {
         ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
         s.host.FailCall("host_get_handle_size", 1);
       },
       false, 0, after_size},
      {"lock refused",
       [](Session& s) {
         ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
         s.host.FailCall("host_lock_handle", s.host.CallCount("host_lock_handle") + 1);
       },
       false,
       0,
       {"host_get_handle_size", "host_lock_handle", "ansi.strcpy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    c.arrange(s);
    const PF_Handle short_block =
        c.short_block ? s.host.HandleFromBytes(std::vector<uint8_t>(c.short_block, 0x77)) : nullptr;
    Scene scene(6, 4);
    scene.frame.values = {{1, 0x8000}};
    s.host.ClearCalls();
    constexpr A_long kHostFlags = 0x12340001;
    EXPECT_EQ(RenderFrame(s.effect, scene.frame,
                          [&](PF_InData&, PF_OutData& out) {
                            if (c.drop_handle) out.sequence_data = nullptr;
                            if (short_block) out.sequence_data = short_block;
                            out.out_flags = kHostFlags;
                          }),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(s.host.CallNames(), c.calls);
    EXPECT_STREQ(s.effect.last_out().return_msg, kMissingTable);
    EXPECT_EQ(s.effect.last_out().out_flags, kHostFlags | PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(scene.output.Pixels(), scene.before);
    if (short_block) {
      EXPECT_EQ(s.host.LockCount(short_block), 0);
      s.host.ReleaseHandle(short_block);
    }
    if (s.effect.sequence_data()) {
      EXPECT_EQ(s.host.LockCount(s.effect.sequence_data()), 0);
    }
  }
}

TEST(ClassicRender, ResetupAfterAFailedSetupBuildsTheTable) {
  Session s;
  s.host.FailCall("host_new_handle", 1);
  ASSERT_EQ(s.effect.Start(), kErrTableOutOfMemory);
  Scene scene(6, 4);
  EXPECT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(s.effect.SequenceResetup(), PF_Err_NONE);
  ASSERT_NE(s.effect.sequence_data(), nullptr);
  EXPECT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
  EXPECT_EQ(scene.output.Pixels(), scene.Expected(6, 4));
}

// An instance saved and restored, as when a project is closed and opened:
// the same frame renders to the same bytes.
TEST(ClassicRender, SavedAndRestoredInstanceRendersTheSame) {
  Scene first_scene(10, 9);  // 16 columns at 2/3
  first_scene.frame.width = 16;
  first_scene.frame.values = {{1, 0x3000}};
  first_scene.frame.downsample_x = PF_RationalScale{2, 3};
  std::vector<uint8_t> saved;
  {
    Session first;
    ASSERT_EQ(first.effect.Start(), PF_Err_NONE);
    ASSERT_EQ(RenderFrame(first.effect, first_scene.frame), PF_Err_NONE);
    saved = first.effect.SaveSequence();
  }
  EXPECT_EQ(first_scene.output.Pixels(),
            Blended(first_scene.Expected(10, 9), first_scene.source.Pixels(), 0x3000));

  Scene second_scene(10, 9);  // 16 columns at 2/3
  second_scene.frame.width = 16;
  second_scene.frame.values = {{1, 0x3000}};
  second_scene.frame.downsample_x = PF_RationalScale{2, 3};
  Session second;
  ASSERT_EQ(second.effect.plugin().Load(), PF_Err_NONE);
  ASSERT_EQ(second.effect.RestoreSequence(saved), PF_Err_NONE);
  ASSERT_EQ(RenderFrame(second.effect, second_scene.frame), PF_Err_NONE);
  EXPECT_EQ(second_scene.output.Pixels(), first_scene.output.Pixels());
  EXPECT_EQ(second.host.CallCount("host_new_handle"), 0);
}

// A table handed back is used as it is, not rebuilt: the pass reads these
// bytes.
TEST(ClassicRender, RestoredTableIsUsedUnchanged) {
  std::vector<uint8_t> table(65536);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  Session s;
  ASSERT_EQ(s.effect.plugin().Load(), PF_Err_NONE);
  ASSERT_EQ(s.effect.RestoreSequence(table), PF_Err_NONE);
  Scene scene(11, 5);
  ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
  EXPECT_EQ(scene.output.Pixels(), scene.Expected(11, 5, table.data()));
  EXPECT_EQ(s.host.HandleBytes(s.effect.sequence_data()), table);
}

TEST(ClassicRender, CallbackErrors) {
  struct Case {
    const char* callback;
    PF_Err result;   // the render's
    bool converted;  // the pass ran over every row
    bool blend_called;
    bool blended;
  };
  const Case cases[] = {
      {"fill", PF_Err_NONE, true, true, true},  // ignored
      {"blend", PF_Err_INTERNAL_STRUCT_DAMAGED, true, true, false},
      {"progress", PF_Err_INTERNAL_STRUCT_DAMAGED, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(5, 4);
    scene.frame.values = {{1, 0x8000}};
    scene.frame.set_in_extent = true;
    scene.frame.in_extent = PF_LRect{0, 0, 4, 4};  // a fill is asked for
    s.host.FailCall(c.callback, 1, PF_Err_INTERNAL_STRUCT_DAMAGED);
    s.host.ClearCalls();
    EXPECT_EQ(RenderFrame(s.effect, scene.frame), c.result);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(c.converted ? 4 : 1, true, c.blend_called));
    // The fill covers the whole output with transparent black, unless it failed.
    const bool filled = std::string(c.callback) != "fill";
    const std::vector<uint8_t> base =
        filled ? std::vector<uint8_t>(scene.before.size(), 0) : scene.before;
    const std::vector<uint8_t> pass =
        Pass(scene.source, base, 5, 5, c.converted ? 4 : 1, ReferenceTable().data());
    EXPECT_EQ(scene.output.Pixels(),
              c.blended ? Blended(pass, scene.source.Pixels(), 0x8000) : pass);
  }
}

// A whole instance's life with each of its callback calls failing in turn:
// whichever fails, the module balances every lock, leaves no handle behind
// and ends each command with an error word the host understands.
TEST(ClassicFaults, EachCallbackCallFailingInTurn) {
  auto life = [](Session& s, std::vector<PF_Err>* results) {
    std::string about;
    results->push_back(s.effect.About(&about));
    results->push_back(s.effect.GlobalSetup());
    const PF_Err params = s.effect.ParamsSetup();
    results->push_back(params);
    if (params != PF_Err_NONE) return;  // a host renders no instance without its parameters
    results->push_back(s.effect.SequenceSetup());
    Scene scene(6, 3);
    scene.frame.values = {{1, 0x8000}};
    scene.frame.set_in_extent = true;
    scene.frame.in_extent = PF_LRect{0, 1, 6, 3};
    results->push_back(RenderFrame(s.effect, scene.frame));
    results->push_back(s.effect.SequenceResetup());
    results->push_back(s.Stop());
  };
  int calls = 0;
  {
    Session clean;
    std::vector<PF_Err> results;
    life(clean, &results);
    EXPECT_THAT(results, ::testing::Each(PF_Err_NONE));
    calls = clean.host.CallCount();
  }
  ASSERT_GT(calls, 10);
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("call " + std::to_string(k) + " fails");
    Session s;
    s.host.FailAnyCall(k, PF_Err_OUT_OF_MEMORY);
    std::vector<PF_Err> results;
    life(s, &results);
    for (const PF_Err err : results) {
      EXPECT_THAT(err, ::testing::AnyOf(PF_Err_NONE, PF_Err_OUT_OF_MEMORY, kErrTableOutOfMemory,
                                        PF_Err_INTERNAL_STRUCT_DAMAGED));
    }
  }
}

}  // namespace
}  // namespace denoir::classic_test
