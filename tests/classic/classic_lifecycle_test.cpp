// DENOIR through the host's lifecycle: one global and parameter setup for the
// instances of a loaded module, duplicates with handles of their own, the
// records each command reads, and the message the host shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/denoir_core.h"
#include "tests/classic/classic_session.h"

namespace denoir::classic_test {
namespace {

using sim::ClassicFrame;
using sim::Depth;
using sim::World;

// A frame of a source with varied pixels into an output that shows every
// pixel written, at a slider value.
struct Frame {
  World source{Depth::k8, 10, 6}, output{Depth::k8, 10, 6};
  std::vector<uint8_t> before;
  ClassicFrame frame;
  explicit Frame(PF_Fixed blend) {
    source.FillPattern(77);
    FillUnwritten(output);
    before = output.Pixels();
    frame.source = &source;
    frame.output = &output;
    frame.values = {{1, blend}};
  }
  std::vector<uint8_t> Passed() const {
    return Pass(source, before, 10, 10, 6, ReferenceTable().data());
  }
};

void ExpectClean(sim::Host& host) {
  host.CheckBalanced();
  EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
}

TEST(ClassicLifecycle, InstancesOfOneModuleShareOneGlobalAndParameterSetup) {
  sim::Host host;
  sim::Plugin plugin(host, Denoir());
  sim::Effect a(plugin), b(plugin);
  ASSERT_EQ(a.Start(), PF_Err_NONE);
  ASSERT_EQ(b.Start(), PF_Err_NONE);
  EXPECT_EQ(host.CallCount("add_param"), 1);
  EXPECT_EQ(b.params().size(), 2u);
  EXPECT_NE(a.sequence_data(), b.sequence_data());
  Frame fa(0), fb(0);
  EXPECT_EQ(a.RenderClassic(fa.frame), PF_Err_NONE);
  EXPECT_EQ(b.RenderClassic(fb.frame), PF_Err_NONE);
  EXPECT_EQ(fa.output.Pixels(), fa.Passed());
  EXPECT_EQ(fb.output.Pixels(), fb.Passed());
  EXPECT_EQ(a.Stop(), PF_Err_NONE);
  EXPECT_EQ(b.Stop(), PF_Err_NONE);
  EXPECT_EQ(plugin.Unload(), PF_Err_NONE);
  EXPECT_EQ(plugin.Unload(), PF_Err_NONE);  // once only
  ExpectClean(host);
}

// A duplicate renders as its original and outlives it: the module keeps its
// table in the instance's handle and nowhere else.
TEST(ClassicLifecycle, ADuplicateRendersAsItsOriginalAndOutlivesIt) {
  sim::Host host;
  sim::Plugin plugin(host, Denoir());
  sim::Effect original(plugin);
  ASSERT_EQ(original.Start(), PF_Err_NONE);
  PF_Err err = -1;
  std::unique_ptr<sim::Effect> copy = original.Duplicate(&err);
  ASSERT_EQ(err, PF_Err_NONE);
  EXPECT_NE(copy->sequence_data(), original.sequence_data());
  EXPECT_EQ(original.Stop(), PF_Err_NONE);
  Frame f(0);
  EXPECT_EQ(copy->RenderClassic(f.frame), PF_Err_NONE);
  EXPECT_EQ(f.output.Pixels(), f.Passed());
  EXPECT_EQ(copy->Stop(), PF_Err_NONE);
  EXPECT_EQ(plugin.Unload(), PF_Err_NONE);
  ExpectClean(host);
}

// Where a command reads one record's copy of the sequence handle, the other
// record holds a different live handle: reading the wrong one shows.
TEST(ClassicLifecycle, EachCommandReadsItsOwnRecordsHandle) {
  Session s;
  ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
  // A block of zeros: a render through it would write black, transparent pixels.
  const PF_Handle decoy = s.host.HandleFromBytes(std::vector<uint8_t>(kDivisionTableSize, 0));
  const PF_Handle table = s.effect.sequence_data();

  Frame f(0);  // the render reads out_data
  EXPECT_EQ(s.effect.RenderClassic(f.frame,
                                   [&](PF_InData& in, PF_OutData&) { in.sequence_data = decoy; }),
            PF_Err_NONE);
  EXPECT_EQ(f.output.Pixels(), f.Passed());

  // Setdown reads in_data.
  EXPECT_EQ(s.effect.Send(PF_Cmd_SEQUENCE_SETDOWN,
                          [&](PF_InData&, PF_OutData& out) { out.sequence_data = decoy; }),
            PF_Err_NONE);
  EXPECT_FALSE(s.host.IsLive(table));
  EXPECT_TRUE(s.host.IsLive(decoy));
  s.host.ReleaseHandle(decoy);
}

// The missing-table message is shown to the user, as the module asks with
// PF_OutFlag_DISPLAY_ERROR_MESSAGE.
TEST(ClassicLifecycle, TheMissingTableMessageIsShown) {
  Session s;
  ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
  Frame f(0);
  EXPECT_EQ(s.effect.RenderClassic(
                f.frame, [](PF_InData&, PF_OutData& out) { out.sequence_data = nullptr; }),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(s.effect.shown_message(), "Levels invoked without lookup table");
  EXPECT_EQ(s.host.Messages(), std::vector<std::string>{"Levels invoked without lookup table"});
  Frame g(0);
  EXPECT_EQ(s.effect.RenderClassic(g.frame), PF_Err_NONE);
  EXPECT_EQ(s.effect.shown_message(), "");
}

// A sequence of frames through one instance: the host's log keeps the
// records of the last frame only, however many went before, while its counts
// cover them all, in 64 bits.
TEST(ClassicLifecycle, ASequenceKeepsOneFramesRecords) {
  static_assert(sizeof(sim::Host{}.CallCount()) == 8, "calls are counted in 64 bits");
  Session s;
  ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
  const int64_t before = s.host.CallCount();
  constexpr int kRows = 40, kFrames = 25;
  World source(Depth::k8, 16, kRows), output(Depth::k8, 16, kRows);
  source.FillPattern(3);
  ClassicFrame frame;
  frame.source = &source;
  frame.output = &output;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(s.effect.RenderClassic(frame), PF_Err_NONE);
    // Size, lock, a progress call per row, blend, unlock.
    EXPECT_EQ(s.host.Calls().size(), static_cast<size_t>(kRows + 4)) << "frame " << i;
    EXPECT_EQ(s.host.ProgressCalls().size(), static_cast<size_t>(kRows)) << "frame " << i;
  }
  EXPECT_EQ(s.host.CallCount() - before, int64_t{kFrames} * (kRows + 4));
  EXPECT_EQ(s.host.CallCount("progress"), int64_t{kFrames} * kRows);
}

}  // namespace
}  // namespace denoir::classic_test
