// Frames rendered at once on many threads give the same bytes as the same
// frames rendered one after another: one DeNoir_64 instance shared by every
// thread, as multi-frame rendering shares its global table.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "sim/effect.h"
#include "tests/support/module_support.h"

namespace denoir {
namespace {

using sim::Depth;
using sim::World;

constexpr int kThreads = 8;
// 8 threads times 12 frames make 96 frames in each of the two passes.
constexpr int kFramesPerThread = 12;

// Owns its worlds through pointers, so a Frame can move into the vector while the worlds stay
// where they are.
struct Frame {
  Depth depth;
  std::unique_ptr<World> input, output;
};

// Everything about a frame follows from its index, so two calls give equal lists. Frame 5, for
// example, is float, 53 by 17, with a pad of 8 and bottom-up.
std::vector<Frame> MakeFrames(int count) {
  const Depth depths[] = {Depth::k8, Depth::k16, Depth::kFloat};
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i) {
    const Depth d = depths[i % 3];
    Frame f{d, std::make_unique<World>(d, 48 + i % 7, 17 + i % 5, 4 * (i % 3), i % 2 == 1),
            nullptr};
    f.input->FillPattern(static_cast<uint32_t>(i) * 7919u + 1);
    f.output = std::make_unique<World>(d, f.input->width(), f.input->height());
    frames.push_back(std::move(f));
  }
  return frames;
}

TEST(ConcurrentRendering, SmartFramesOnManyThreadsMatchSerialFrames) {
  sim::Host host;
  auto module = testing::LoadSmartModule();
  ASSERT_TRUE(module);
  sim::Effect effect(host, *module);
  ASSERT_EQ(effect.Start(), PF_Err_NONE);

  const int total = kThreads * kFramesPerThread;
  std::vector<Frame> serial = MakeFrames(total);
  // The serial pass runs first, on the same effect, and its outputs are the reference for the
  // threaded one.
  for (Frame& f : serial) {
    const sim::SmartFrameResult r = effect.RenderSmart(*f.input, *f.output);
    // The two codes are ORed, which gives PF_Err_NONE, zero, only when both are.
    ASSERT_EQ(r.pre_render | r.render, PF_Err_NONE);
  }

  std::vector<Frame> parallel = MakeFrames(total);
  std::atomic<int> next{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // fetch_add hands out each index once, so no two threads share a Frame. Each thread stops at
      // its first index past the end, which leaves next at 104 for 96 frames.
      for (int i; (i = next.fetch_add(1)) < total;) {
        const sim::SmartFrameResult r = effect.RenderSmart(*parallel[i].input, *parallel[i].output);
        if (r.pre_render != PF_Err_NONE || r.render != PF_Err_NONE) ++failures;
      }
    });
  }
  // The joins come before the reads below, so no output is compared while a thread may still write
  // it.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  for (int i = 0; i < total; ++i) {
    EXPECT_EQ(parallel[i].output->Pixels(), serial[i].output->Pixels()) << "frame " << i;
    // Inputs are compared too, which catches a thread that wrote into another frame's source.
    EXPECT_EQ(parallel[i].input->Pixels(), serial[i].input->Pixels()) << "frame " << i;
  }
  std::printf("concurrent smart frames compared: %d on %d threads\n", total, kThreads);
  EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  testing::ExpectLedgerClean(host);
}

}  // namespace
}  // namespace denoir
