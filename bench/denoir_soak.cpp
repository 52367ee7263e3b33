// denoir-soak: thousands of frames through both modules in one simulated
// host on several threads, every result checked against the first render of
// the same input, the host's ledger balanced at the end, and resident memory
// flat once the first batches have settled. Exits 0 when all holds.
#include <malloc.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/effect.h"
#include "sim/module.h"

namespace denoir {
namespace {

using sim::Depth;
using sim::World;

// Renders a small set of inputs once to record reference results, then renders them again in
// batches on worker threads and compares the pixels. All workers share one smart instance, while
// each has a classic instance of its own. Workers are joined after every batch, and resident
// memory is read between batches. At the end the instances are stopped, the host's ledger is
// checked, and all findings are combined into the exit status.
constexpr int kThreads = 4;
constexpr int kInputs = 6;    // distinct frames, rendered over and over
constexpr int kBatches = 10;  // memory is read after each
constexpr int kSettled = 3;   // batches after which memory counts as settled
constexpr int kWidth = 320, kHeight = 180;
// An 8-bit 320x180 frame holds 225 KiB of pixels, so keeping one resident per frame would exceed
// this after 37 frames.
constexpr long kAllowedGrowthKiB = 8192;

// Reads the VmRSS line: stol skips the padding after the six-character label and stops before the
// unit. Gives 0 when the file or the line is absent.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Prints the reason and returns null on failure; the caller must test the result.
std::unique_ptr<sim::Module> Installed(const char* name) {
  std::string error, note;
  auto m = sim::LoadInstalled(name, &error, &note);
  if (!m) std::fprintf(stderr, "soak: %s\n", error.c_str());
  return m;
}

// One input of each module, with the first result rendered from it.
struct Input {
  std::unique_ptr<World> smart_in, smart_first;
  std::unique_ptr<World> classic_in, classic_first;
  // Holds raw pointers to the classic worlds above, so it is usable only while they live.
  sim::ClassicFrame classic;
};

// Builds the classic request for input i. Odd inputs ask for half resolution: a 320x180 output
// then stands for a 640x360 full frame. The value steps by 0x3000, so input 5 gets 0xF000; the
// mask would wrap it only from input 6 on.
sim::ClassicFrame ClassicRequest(int i, World* source, World* output) {
  sim::ClassicFrame f;
  f.source = source;
  f.output = output;
  f.values = {{1, (i * 0x3000) & 0xFFFF}};
  if (i % 2) {
    f.downsample_x = f.downsample_y = PF_RationalScale{1, 2};
    f.width = 2 * output->width();
    f.height = 2 * output->height();
  }
  return f;
}

int Soak(int frames) {
  // Frame buffers always come from and go back to the system, so resident
  // memory follows what is live rather than the allocator's adaptive
  // threshold.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  auto smart = Installed("DeNoir_64");
  auto classic = Installed("DENOIR");
  if (!smart || !classic) return 1;

  // Declared after the modules and before the effects, so that on return the effects are destroyed
  // first, then the host, then the modules.
  sim::Host host;
  sim::Effect smart_instance(host, *smart);
  std::vector<std::unique_ptr<sim::Effect>> classic_instances;
  bool ok = smart_instance.Start() == PF_Err_NONE;
  for (int t = 0; t < kThreads; ++t) {
    classic_instances.push_back(std::make_unique<sim::Effect>(host, *classic));
    ok = ok && classic_instances.back()->Start() == PF_Err_NONE;
  }
  if (!ok) {
    std::fprintf(stderr, "soak: the modules did not set up\n");
    return 1;
  }

  std::vector<Input> inputs(kInputs);
  for (int i = 0; i < kInputs; ++i) {
    Input& in = inputs[i];
    const Depth depth = sim::kDepths[i % std::size(sim::kDepths)];
    in.smart_in = std::make_unique<World>(depth, kWidth, kHeight);
    in.smart_in->FillPattern(static_cast<uint32_t>(i) + 1);
    in.smart_first = std::make_unique<World>(depth, kWidth, kHeight);
    in.classic_in = std::make_unique<World>(Depth::k8, kWidth, kHeight);
    in.classic_in->FillPattern(static_cast<uint32_t>(i) + 101);
    in.classic_first = std::make_unique<World>(Depth::k8, kWidth, kHeight);
    in.classic = ClassicRequest(i, in.classic_in.get(), in.classic_first.get());
    // The references are rendered on this thread before any worker starts; afterwards the workers
    // only read them.
    const auto r = smart_instance.RenderSmart(*in.smart_in, *in.smart_first);
    ok = ok && r.pre_render == PF_Err_NONE && r.render == PF_Err_NONE;
    // Instance 0 renders every classic reference, so the later comparisons also require the other
    // instances to agree with it.
    ok = ok && classic_instances[0]->RenderClassic(in.classic) == PF_Err_NONE;
  }

  std::atomic<int> mismatches{0}, failures{0};
  // Rounded up so that the batches cover every frame: 1001 frames make nine batches of 101 and a
  // last one of 92. With 5 frames a batch is 1 and the loop ends after five.
  const int per_batch = (frames + kBatches - 1) / kBatches;
  long settled = 0, peak = 0;
  int rendered = 0;
  for (int b = 0; b < kBatches && rendered < frames; ++b) {
    const int batch = std::min(per_batch, frames - rendered);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i; (i = next.fetch_add(1)) < batch;) {
          // The index runs on across batches: after 500 frames the next batch starts at input 2.
          // Workers may read rendered without a lock because it changes only after they are
          // joined.
          const Input& in = inputs[(rendered + i) % kInputs];
          // A fresh output for every frame, so allocating and releasing worlds is part of the
          // load.
          World smart_out(in.smart_first->depth(), kWidth, kHeight);
          const auto r = smart_instance.RenderSmart(*in.smart_in, smart_out);
          if (r.pre_render != PF_Err_NONE || r.render != PF_Err_NONE) ++failures;
          if (smart_out.Pixels() != in.smart_first->Pixels()) ++mismatches;

          World classic_out(Depth::k8, kWidth, kHeight);
          // Copied because the input is shared by all workers; only the copy's output is
          // redirected.
          sim::ClassicFrame request = in.classic;
          request.output = &classic_out;
          if (classic_instances[t]->RenderClassic(request) != PF_Err_NONE) ++failures;
          if (classic_out.Pixels() != in.classic_first->Pixels()) ++mismatches;
        }
      });
    }
    // Once joined, the workers have released their output worlds, so the reading below does not
    // include frames in flight.
    for (std::thread& t : threads) t.join();
    rendered += batch;
    const long now = ResidentKiB();
    if (b + 1 == kSettled) settled = now;
    // Includes the settling batch itself, so growth is never negative. With only one or two frames
    // this point is not reached, and both values stay 0.
    if (b + 1 >= kSettled) peak = std::max(peak, now);
    std::printf("soak: %6d frames through each module, resident %ld KiB\n", rendered, now);
  }

  ok = ok && smart_instance.Stop() == PF_Err_NONE;
  for (auto& instance : classic_instances) ok = ok && instance->Stop() == PF_Err_NONE;
  // Comes after the instances have stopped and before the violations are read, so that an
  // imbalance counts towards the result.
  host.CheckBalanced();
  const std::vector<std::string> violations = host.Violations();
  for (const std::string& v : violations) std::fprintf(stderr, "soak: host: %s\n", v.c_str());
  const long growth = peak - settled;
  std::printf(
      "soak: %d smart and %d classic frames on %d threads; %d failed, %d differed; "
      "ledger %s; resident memory grew %ld KiB after the first %d batches\n",
      rendered, rendered, kThreads, failures.load(), mismatches.load(),
      violations.empty() ? "balanced" : "NOT balanced", growth, kSettled);
  const bool flat = growth <= kAllowedGrowthKiB;
  if (!flat) std::fprintf(stderr, "soak: memory is not flat\n");
  return ok && violations.empty() && failures == 0 && mismatches == 0 && flat ? 0 : 1;
}

}  // namespace
}  // namespace denoir

int main(int argc, char** argv) {
  CLI::App app{
      "Renders frames through each loaded module (DeNoir_64 and DENOIR, installed beside this "
      "program) on several threads, checks every result against the first render of the same "
      "input, the simulated host's ledger and that resident memory stays flat.",
      "denoir-soak"};
  int frames = 5000;
  // The lower bound of 1 guarantees that at least one batch runs.
  app.add_option("--frames", frames, "Frames through each module")
      ->capture_default_str()
      ->check(CLI::Range(1, 100000000));
  CLI11_PARSE(app, argc, argv);
  return denoir::Soak(frames);
}
