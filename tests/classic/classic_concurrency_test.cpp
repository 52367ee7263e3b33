// Many DENOIR instances, each with its own table, rendering at once on many
// threads give the same bytes as the same frames rendered one after another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "sim/effect.h"
#include "tests/support/module_support.h"

namespace denoir {
namespace {

using sim::Depth;
using sim::World;

// Eight instances of six frames make 48 comparisons; in the parallel run each instance has a
// thread to itself.
constexpr int kInstances = 8;
constexpr int kFramesPerInstance = 6;

// The request holds raw pointers to the two worlds. They live on the heap so that moving a Frame,
// as when the vector grows, leaves those pointers valid.
struct Frame {
  std::unique_ptr<World> source, output;
  sim::ClassicFrame request;
};

// Sizes, seeds and slider values depend only on the instance and frame index, so the serial and
// the parallel run get identical input.
std::vector<Frame> MakeFrames(int instance) {
  std::vector<Frame> frames;
  for (int i = 0; i < kFramesPerInstance; ++i) {
    Frame f;
    const int w = 40 + instance, h = 12 + i;
    // Frame 0 is bottom-up without padding, frame 1 padded top-down, frame 3 both padded and
    // bottom-up.
    f.source = std::make_unique<World>(Depth::k8, w, h, 4 * (i % 2), i % 3 == 0);
    f.source->FillPattern(static_cast<uint32_t>(instance * 100 + i));
    f.output = std::make_unique<World>(Depth::k8, w, h);
    f.request.source = f.source.get();
    f.request.output = f.output.get();
    // The mask keeps the ratio below 0x10000, the top of the slider's range: instance 7, frame 5
    // gives 0xE000 + 0x2800 = 0x10800, which becomes 0x0800.
    f.request.values = {{1, static_cast<PF_Fixed>((instance * 0x2000 + i * 0x800) & 0xFFFF)}};
    if (i % 2 == 1) f.request.downsample_x = f.request.downsample_y = PF_RationalScale{1, 2};
    // The request carries the full-resolution size, so a half-resolution frame doubles its
    // world's: 40 wide is requested as 80.
    f.request.width = w * (i % 2 == 1 ? 2 : 1);
    f.request.height = h * (i % 2 == 1 ? 2 : 1);
    frames.push_back(std::move(f));
  }
  return frames;
}

// Renders every instance's frames, one thread per instance when parallel.
std::vector<std::vector<Frame>> RenderAll(sim::Host& host, const sim::Module& module, bool parallel,
                                          int* failures) {
  sim::Plugin plugin(host, module);  // loaded once, as the host does
  std::vector<std::unique_ptr<sim::Effect>> instances;
  for (int n = 0; n < kInstances; ++n) {
    instances.push_back(std::make_unique<sim::Effect>(plugin));
    // Counted rather than asserted, since a fatal gtest assertion needs a function returning void.
    if (instances.back()->Start() != PF_Err_NONE) ++*failures;
  }
  std::vector<std::vector<Frame>> frames;
  // All frames exist before a thread starts; the outer vector no longer grows while threads index
  // it.
  for (int n = 0; n < kInstances; ++n) frames.push_back(MakeFrames(n));
  std::atomic<int> failed{0};
  // Thread n touches only instance n and its frames; the failure count is the one variable written
  // from several threads, hence atomic.
  auto render = [&](int n) {
    for (Frame& f : frames[n]) {
      if (instances[n]->RenderClassic(f.request) != PF_Err_NONE) ++failed;
    }
  };
  if (parallel) {
    std::vector<std::thread> threads;
    for (int n = 0; n < kInstances; ++n) threads.emplace_back(render, n);
    // Joining comes before the instances stop and the plugin unloads, as the threads still use
    // both.
    for (std::thread& t : threads) t.join();
  } else {
    for (int n = 0; n < kInstances; ++n) render(n);
  }
  for (auto& instance : instances) {
    if (instance->Stop() != PF_Err_NONE) ++failed;
  }
  if (plugin.Unload() != PF_Err_NONE) ++failed;
  *failures += failed.load();
  return frames;
}

// The serial run is the reference. Both runs use one host, one after the other, and add to the
// same failure count.
TEST(ConcurrentRendering, ClassicInstancesOnManyThreadsMatchSerialFrames) {
  auto module = testing::LoadClassicModule();
  ASSERT_TRUE(module);
  sim::Host host;
  int failures = 0;
  const auto serial = RenderAll(host, *module, false, &failures);
  const auto parallel = RenderAll(host, *module, true, &failures);
  EXPECT_EQ(failures, 0);
  int compared = 0;
  for (int n = 0; n < kInstances; ++n) {
    for (int i = 0; i < kFramesPerInstance; ++i) {
      EXPECT_EQ(parallel[n][i].output->Pixels(), serial[n][i].output->Pixels())
          << "instance " << n << " frame " << i;
      ++compared;
    }
  }
  std::printf("concurrent classic frames compared: %d from %d instances\n", compared, kInstances);
  testing::ExpectLedgerClean(host);
}

// One instance rendering on many threads at once, each thread a frame of
// its own through the host's render command: the module declares no
// threaded rendering (its flag words stay as its interface generation has
// them), but nothing in it would stop one. Every frame matches the same
// frame rendered alone, and the table's handle ends unlocked.
TEST(ConcurrentRendering, OneClassicInstanceOnManyThreadsAtOnce) {
  auto module = testing::LoadClassicModule();
  ASSERT_TRUE(module);
  sim::Host host;
  sim::Effect effect(host, *module);
  ASSERT_EQ(effect.Start(), PF_Err_NONE);
  EXPECT_EQ(effect.out_flags2(), 0) << "no flag of the second word";
  constexpr int kThreads = 8, kFrames = 12;
  std::vector<std::unique_ptr<World>> sources, alone;
  // Reference frames are rendered one at a time before any thread starts, each with its own width,
  // pattern and blend ratio.
  for (int t = 0; t < kThreads; ++t) {
    sources.push_back(std::make_unique<World>(Depth::k8, 48 + t, 20));
    sources.back()->FillPattern(static_cast<uint32_t>(t) + 40);
    alone.push_back(std::make_unique<World>(Depth::k8, 48 + t, 20));
    sim::ClassicFrame frame;
    frame.source = sources.back().get();
    frame.output = alone.back().get();
    frame.values = {{1, 0x2000 * t}};
    ASSERT_EQ(effect.RenderClassic(frame), PF_Err_NONE);
  }

  // Threads only count; the expectations run on the main thread after the join. Separate counters
  // tell a returned error from wrong pixels.
  std::atomic<int> failed{0}, differed{0};
  auto render = [&](int t) {
    World& source = *sources[t];
    for (int i = 0; i < kFrames; ++i) {
      World output(Depth::k8, source.width(), source.height());
      // A copy per frame, because the source and slider value are written into it; the effect's
      // own list stays unchanged under the other threads.
      std::vector<PF_ParamDef> defs = effect.params();
      defs[0].u.ld = *source.get();
      // Must equal the ratio of the reference frame: thread 3 uses 0x6000 in both.
      defs[1].u.fd.value = 0x2000 * t;
      PF_ParamDef* params[] = {&defs[0], &defs[1]};
      sim::FrameContext context;
      context.input = &source;
      context.output = &output;
      // The layer parameter holds a copy of the world's record at another address, so the context
      // pairs that address with the source.
      context.aliases.emplace_back(&defs[0].u.ld, &source);
      PF_InData in = effect.MakeInData();
      PF_OutData out = effect.MakeOutData();
      in.width = source.width();
      in.height = source.height();
      // With equal extent hints the module makes no fill call.
      in.extent_hint = output.get()->extent_hint;
      const PF_Err err = host.Command(PF_Cmd_RENDER, &in, &out, &context, [&] {
        return module->Call(PF_Cmd_RENDER, &in, &out, params, output.get(), nullptr);
      });
      if (err != PF_Err_NONE) ++failed;
      if (output.Pixels() != alone[t]->Pixels()) ++differed;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(render, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(differed.load(), 0);
  // All 96 threaded renders lock the same handle, so overlapping locks must balance out to zero.
  // Read before Stop, while the instance still has its table.
  EXPECT_EQ(host.LockCount(effect.sequence_data()), 0);
  EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  testing::ExpectLedgerClean(host);
}

}  // namespace
}  // namespace denoir
