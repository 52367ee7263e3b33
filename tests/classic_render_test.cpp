// DENOIR's render through the loaded module: the table check, the extent
// fill, the downsampled counts, the row-by-row pass with progress and cancel,
// the blend, and instances saved and restored. Every result is compared with
// the core's 8-bit rule and table; every render also shows that the source
// and every byte outside the output's pixels stayed as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/classic_session.h"

namespace denoir::classic_test {
namespace {

using sim::ClassicFrame;
using sim::Depth;
using sim::World;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kMissingTable[] = "Levels invoked without lookup table";

// Renders one frame and checks what no render may do: write the source or
// anything around either world's pixels.
PF_Err RenderFrame(sim::Effect& effect, const ClassicFrame& frame,
                   const sim::EditRecords& edit = {}) {
  const std::vector<uint8_t> source_before = frame.source->Pixels();
  const PF_Err err = effect.RenderClassic(frame, edit);
  EXPECT_EQ(frame.source->Pixels(), source_before) << "the source was written";
  EXPECT_TRUE(frame.source->OutsideUntouched()) << "written around the source";
  EXPECT_TRUE(frame.output->OutsideUntouched()) << "written around the output";
  return err;
}

// A started instance with a source of varied pixels and an output that shows
// every pixel written.
struct Scene {
  Scene(int width, int height, int out_width = -1, int out_height = -1)
      : source(Depth::k8, width, height),
        output(Depth::k8, out_width < 0 ? width : out_width, out_height < 0 ? height : out_height) {
    source.FillPattern(static_cast<uint32_t>(width * 131 + height));
    FillUnwritten(output);
    before = output.Pixels();
    frame.source = &source;
    frame.output = &output;
  }
  std::vector<uint8_t> Expected(int columns, int rows,
                                const uint8_t* table = ReferenceTable().data()) const {
    return Pass(source, before, output.width(), columns, rows, table);
  }

  World source, output;
  std::vector<uint8_t> before;
  ClassicFrame frame;
};

// The progress calls of a pass over rows rows: 1..rows of rows.
std::vector<std::pair<A_long, A_long>> Progress(A_long rows, A_long calls = -1) {
  std::vector<std::pair<A_long, A_long>> p;
  for (A_long i = 1; i <= (calls < 0 ? rows : calls); ++i) p.emplace_back(i, rows);
  return p;
}

// The callbacks of a render that converts rows rows, in order.
std::vector<std::string> RenderCalls(int progress_calls, bool fill, bool blend) {
  std::vector<std::string> calls = {"host_get_handle_size", "host_lock_handle"};
  if (fill) calls.push_back("fill");
  calls.insert(calls.end(), progress_calls, "progress");
  if (blend) calls.push_back("blend");
  calls.push_back("host_unlock_handle");
  return calls;
}

// The host's blend of two same-sized 8-bit images: 16.16 fixed point,
// rounded half up.
std::vector<uint8_t> Blended(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             PF_Fixed ratio) {
  std::vector<uint8_t> mixed(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    mixed[i] = static_cast<uint8_t>((a[i] * (65536 - ratio) + b[i] * ratio + 32768) >> 16);
  }
  return mixed;
}

struct CountCase {
  A_long size;
  A_long num;
  A_u_long den;
  A_long count;
};

// The downsampling rule: num / den * size in double precision, truncated,
// below a scale of 1; the size itself at 1 or above, when den is 0, and when
// num is negative (compared unsigned, it is above every den but the largest).
const CountCase kCounts[] = {
    {720, 1, 2, 360},         {100, 1, 3, 33},  {101, 1, 2, 50},   {300, 1, 3, 100},
    {640, 2, 3, 426},         {49, 1, 49, 0},   {720, 0, 2, 0},    {720, 1, 1, 720},
    {720, 2, 1, 720},         {720, 1, 0, 720}, {720, -1, 2, 720}, {720, -2, 0xFFFFFFFFu, 0},
    {720, 1, 0xFFFFFFFFu, 0},
};

TEST(ClassicRender, ColumnCountFollowsTheHorizontalDownsampling) {
  for (const CountCase& c : kCounts) {
    SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.num) + "/" +
                 std::to_string(c.den));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(c.size, 2);
    scene.frame.downsample_x = PF_RationalScale{c.num, c.den};
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.ProgressCalls(), Progress(2));
    const std::vector<uint8_t> out = scene.output.Pixels();
    int written = 0;
    for (int x = 0; x < c.size; ++x) written += AsPixels(out)[x].alpha != 255;
    EXPECT_EQ(written, c.count);
    EXPECT_EQ(out, scene.Expected(c.count, 2));
  }
}

TEST(ClassicRender, RowCountFollowsTheVerticalDownsampling) {
  for (const CountCase& c : kCounts) {
    SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.num) + "/" +
                 std::to_string(c.den));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(1, c.size);
    scene.frame.downsample_y = PF_RationalScale{c.num, c.den};
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.ProgressCalls(), Progress(c.count));
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(1, c.count));
  }
}

TEST(ClassicRender, FullFrameAtHalfResolution) {
  struct Case {
    int world_width, world_height;  // both worlds
  };
  for (const Case c : {Case{720, 486}, Case{360, 243}}) {
    SCOPED_TRACE(std::to_string(c.world_width) + "x" + std::to_string(c.world_height));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(c.world_width, c.world_height);
    scene.frame.width = 720;
    scene.frame.height = 486;
    scene.frame.downsample_x = scene.frame.downsample_y = PF_RationalScale{1, 2};
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.ProgressCalls(), Progress(243));
    EXPECT_EQ(s.host.CallNames(), RenderCalls(243, false, true));
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(360, 243));
  }
}

TEST(ClassicRender, EmptyCountsStillBlend) {
  struct Case {
    PF_RationalScale x, y;
    int progress_calls;
  };
  const Case cases[] = {
      {{0, 2}, {1, 1}, 6},  // no column: a progress call per row, no pixel
      {{1, 1}, {0, 2}, 0},  // no row: no progress at all
      {{0, 2}, {0, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x.num) + "/" + std::to_string(c.x.den) + " by " +
                 std::to_string(c.y.num) + "/" + std::to_string(c.y.den));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(5, 6);
    scene.frame.downsample_x = c.x;
    scene.frame.downsample_y = c.y;
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(c.progress_calls, false, true));
    EXPECT_EQ(s.host.ProgressCalls(), Progress(c.progress_calls));
    EXPECT_EQ(scene.output.Pixels(), scene.before);
  }
}

// The fill, when any edge of the two extent hints differs, comes before any
// pixel is written: the converted pixels survive it, the rest of the output's
// extent is the host's transparent black, and outside it nothing changed.
TEST(ClassicRender, ExtentFillOnceBeforeThePass) {
  const PF_LRect out_extent{1, 1, 11, 9};
  struct Case {
    const char* name;
    PF_LRect in_extent;
    bool fill;
  };
  const Case cases[] = {
      {"same", {1, 1, 11, 9}, false},   {"left", {0, 1, 11, 9}, true},
      {"top", {1, 0, 11, 9}, true},     {"right", {1, 1, 12, 9}, true},
      {"bottom", {1, 1, 11, 10}, true}, {"all", {0, 0, 12, 10}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(12, 10);
    scene.frame.set_in_extent = scene.frame.set_out_extent = true;
    scene.frame.in_extent = c.in_extent;
    scene.frame.out_extent = out_extent;
    scene.frame.downsample_x = scene.frame.downsample_y = PF_RationalScale{1, 2};
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(5, c.fill, true));
    // No colour given, the output's extent as the rectangle.
    for (const sim::CallRecord& call : s.host.Calls()) {
      if (call.name == "fill") {
        EXPECT_EQ(call.arguments, "color=null rect={1,1,11,9}");
      }
    }

    std::vector<uint8_t> filled = scene.before;
    if (c.fill) {
      auto* px = reinterpret_cast<PF_Pixel*>(filled.data());
      for (int y = out_extent.top; y < out_extent.bottom; ++y) {
        for (int x = out_extent.left; x < out_extent.right; ++x) px[y * 12 + x] = PF_Pixel{};
      }
    }
    EXPECT_EQ(scene.output.Pixels(), Pass(scene.source, filled, 12, 6, 5, ReferenceTable().data()));
  }
}

// Progress answering non-zero after row k: rows 0..k converted, later rows
// untouched, no blend, the table unlocked, the value returned unchanged.
TEST(ClassicRender, StopAfterRow) {
  struct Case {
    int k;
    PF_Err code;
  };
  const Case cases[] = {{0, PF_Interrupt_CANCEL},
                        {2, PF_Interrupt_CANCEL},
                        {5, PF_Interrupt_CANCEL},
                        {3, PF_Err_OUT_OF_MEMORY},
                        {1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.k) + ", code " + std::to_string(c.code));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(8, 6);
    scene.frame.values = {{1, 0x8000}};  // a blend would show in every pixel
    s.host.CancelAtProgress(c.k + 1, c.code);
    s.host.ClearCalls();
    EXPECT_EQ(RenderFrame(s.effect, scene.frame), c.code);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(c.k + 1, false, false));
    EXPECT_EQ(s.host.ProgressCalls(), Progress(6, c.k + 1));
    EXPECT_EQ(s.host.LockCount(s.effect.sequence_data()), 0);
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(8, c.k + 1));
  }
}

TEST(ClassicRender, BlendBySlider) {
  const PF_Fixed ratios[] = {0, 0x4000, 0x8000, 0xC000, 0x10000};
  for (const PF_Fixed ratio : ratios) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(9, 7);
    scene.frame.values = {{1, ratio}};
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.CallNames(), RenderCalls(7, false, true));
    const std::vector<uint8_t> pass = scene.Expected(9, 7);
    const std::vector<uint8_t> out = scene.output.Pixels();
    EXPECT_EQ(out, Blended(pass, scene.source.Pixels(), ratio));
    if (ratio == 0) {
      EXPECT_EQ(out, pass);
    }
    if (ratio == 0x10000) {
      EXPECT_EQ(out, scene.source.Pixels());
    }
  }
}

// Rows are reached by rowbytes alone: padded rows and bottom-up worlds (a
// negative rowbytes) give the same pixels, and the padding is not written.
TEST(ClassicRender, RowLayouts) {
  struct Case {
    int source_pad;
    bool source_bottom_up;
    int output_pad;
    bool output_bottom_up;
  };
  const Case cases[] = {{0, false, 0, false},
                        {12, false, 4, false},
                        {0, true, 0, false},
                        {0, false, 0, true},
                        {8, true, 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "source pad " << c.source_pad << " bottom-up " << c.source_bottom_up
                 << ", output pad " << c.output_pad << " bottom-up " << c.output_bottom_up);
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    World source(Depth::k8, 7, 5, c.source_pad, c.source_bottom_up);
    World output(Depth::k8, 7, 5, c.output_pad, c.output_bottom_up);
    source.FillPattern(99);
    output.FillPattern(7);
    FillUnwritten(output);
    const std::vector<uint8_t> before = output.Pixels();
    ClassicFrame frame;
    frame.source = &source;
    frame.output = &output;
    ASSERT_EQ(RenderFrame(s.effect, frame), PF_Err_NONE);
    EXPECT_EQ(output.Pixels(), Pass(source, before, 7, 7, 5, ReferenceTable().data()));
  }
}

// The host's frame size says more than the worlds hold: the pass stays inside
// both, and progress counts the rows it converts.
TEST(ClassicRender, WorldsSmallerThanTheCounts) {
  struct Case {
    A_long width, height;
    PF_RationalScale scale;
    int source_width, source_height, output_width, output_height;
    int columns, rows;
  };
  const Case cases[] = {
      {100, 80, {1, 1}, 50, 30, 50, 30, 50, 30},
      {100, 80, {1, 1}, 40, 90, 40, 90, 40, 80},
      {200, 100, {1, 2}, 64, 64, 64, 64, 64, 50},
      {30, 30, {1, 1}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "source " << c.source_width << "x" << c.source_height
                                      << ", output " << c.output_width << "x" << c.output_height);
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(c.source_width, c.source_height, c.output_width, c.output_height);
    scene.frame.width = c.width;
    scene.frame.height = c.height;
    scene.frame.downsample_x = scene.frame.downsample_y = c.scale;
    s.host.ClearCalls();
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(s.host.ProgressCalls(), Progress(c.rows));
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(c.columns, c.rows));
  }
}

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
  Scene first_scene(16, 9);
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

  Scene second_scene(16, 9);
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

namespace denoir::classic_test {
namespace {

// The host hands each registered parameter its default unless the driver
// gives it a value, and takes a value only for a parameter the module
// registered, of its kind and in its valid range.
TEST(ClassicRender, ParameterValuesAreCheckedAgainstWhatWasRegistered) {
  {
    Session s;
    ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    Scene scene(6, 4);
    ASSERT_EQ(RenderFrame(s.effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(6, 4)) << "the slider's default is no blend";
  }
  struct Case {
    const char* name;
    ClassicFrame::Value value;
  };
  const Case cases[] = {
      {"the layer", {0, 0x8000}},
      {"an index never registered", {2, 0x8000}},
      {"above the valid range", {1, 0x10001}},
      {"below the valid range", {1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Host host;
    sim::Effect effect(host, Denoir());
    ASSERT_EQ(effect.Start(), PF_Err_NONE);
    Scene scene(6, 4);
    scene.frame.values = {c.value};
    ASSERT_EQ(RenderFrame(effect, scene.frame), PF_Err_NONE);
    EXPECT_EQ(scene.output.Pixels(), scene.Expected(6, 4)) << "the value was taken";
    ASSERT_EQ(host.Violations().size(), 1u);
    EXPECT_EQ(host.Violations()[0].rfind("driver: ", 0), 0u) << host.Violations()[0];
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
}

}  // namespace
}  // namespace denoir::classic_test
