// Many DENOIR instances, each with its own table, rendering at once on many
// threads give the same bytes as the same frames rendered one after another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "sim/effect.h"
#include "tests/module_support.h"

namespace denoir {
namespace {

using sim::Depth;
using sim::World;

// Eight instances of six frames each make 48 comparisons between the serial and the parallel run.
constexpr int kInstances = 8;
constexpr int kFramesPerInstance = 6;

// The request points at the two worlds, which sit on the heap so that their addresses hold when a
// Frame is moved into a vector.
struct Frame {
  std::unique_ptr<World> source, output;
  sim::ClassicFrame request;
};

// Sizes, seeds and values follow from the instance and frame index alone, so both runs start from
// equal input.
std::vector<Frame> MakeFrames(int instance) {
  std::vector<Frame> frames;
  for (int i = 0; i < kFramesPerInstance; ++i) {
    Frame f;
    const int w = 40 + instance, h = 12 + i;
    // Odd frames get 4 bytes of row padding, and frames 0 and 3 are bottom-up.
    f.source = std::make_unique<World>(Depth::k8, w, h, 4 * (i % 2), i % 3 == 0);
    f.source->FillPattern(static_cast<uint32_t>(instance * 100 + i));
    f.output = std::make_unique<World>(Depth::k8, w, h);
    f.request.source = f.source.get();
    f.request.output = f.output.get();
    // The mask wraps the ratio to stay below 0x10000: instance 7, frame 5 gives 0x10800, which
    // becomes 0x0800.
    f.request.values = {{1, static_cast<PF_Fixed>((instance * 0x2000 + i * 0x800) & 0xFFFF)}};
    if (i % 2 == 1) f.request.downsample_x = f.request.downsample_y = PF_RationalScale{1, 2};
    // Odd frames double the size to undo the 1/2 scale: a 40x13 world is asked for as 80x26.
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
    if (instances.back()->Start() != PF_Err_NONE) ++*failures;
  }
  std::vector<std::vector<Frame>> frames;
  for (int n = 0; n < kInstances; ++n) frames.push_back(MakeFrames(n));
  // Render threads add to this atomic; the plain count behind failures is touched by the calling
  // thread alone.
  std::atomic<int> failed{0};
  // Each call uses only its own instance and frames, and neither vector changes size while threads
  // run.
  auto render = [&](int n) {
    for (Frame& f : frames[n]) {
      if (instances[n]->RenderClassic(f.request) != PF_Err_NONE) ++failed;
    }
  };
  if (parallel) {
    std::vector<std::thread> threads;
    for (int n = 0; n < kInstances; ++n) threads.emplace_back(render, n);
    // Joining comes before the instances stop and the plugin unloads, since the threads still use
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

// The serial run goes first as the reference, on the same host and module.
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

}  // namespace
}  // namespace denoir
