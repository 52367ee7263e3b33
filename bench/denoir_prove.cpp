// denoir-prove: every vector path this processor runs against the scalar
// reference over the complete input domains, the slices spread over threads.
// Exits 0 when every path gives the reference's bytes, 1 when one differs.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/frames.h"
#include "core/kernel_proof.h"
#include "core/row_kernels.h"

namespace denoir {
namespace {

// Proves each selected kernel set in turn: main picks the sets, and Prove runs each through four
// input domains. Three domains are cut into numbered slices that Parallel deals to worker threads,
// summing their outcomes; the special float values run in a single call on the calling thread.
// Report prints each total and folds it into all_same, which main turns into the exit status, so
// one difference anywhere decides the run.
struct Prover {
  unsigned threads;
  bool all_same = true;

  void Report(const RowKernels& k, const char* what, const proof::Outcome& out) {
    std::printf("%-8s %-46s %12llu pixels  %s\n", k.name, what,
                static_cast<unsigned long long>(out.pixels),
                out.Same() ? "identical" : out.first_difference.c_str());
    // A stage can run long, so its line is pushed out at once even when stdout is a pipe or a
    // file.
    std::fflush(stdout);
    all_same = all_same && out.Same();
  }

  // Runs job(i) for i in [0, n) on every thread and adds up the outcomes.
  template <typename Job>
  proof::Outcome Parallel(int n, Job job) const {
    // One slot per worker, written by that worker alone, so the additions need no lock.
    std::vector<proof::Outcome> outs(threads);
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        // Each index is drawn exactly once, and a slow slice holds up only its own worker. Workers
        // call the same job concurrently, so it must not change shared state.
        for (int i = next++; i < n; i = next++) outs[t] += job(i);
      });
    }
    for (std::thread& th : pool) th.join();
    proof::Outcome total;
    for (const proof::Outcome& o : outs) total += o;
    return total;
  }

  void Prove(const RowKernels& k) {
    const uint8_t* table = bench::Table();
    Report(k, "8-bit, every (A, R, G, B)", Parallel(256, [&](int alpha) {
             return proof::Row8Triples(k, table, static_cast<uint8_t>(alpha), 0, 256, 1);
           }));
    Report(k, "16-bit, every alpha and channel <= m <= 65535", Parallel(256, [&](int slice) {
             std::vector<uint32_t> ms;
             // Slice 2 covers 512 to 767 and slice 255 ends at 65535; the 32-bit m can reach the
             // end bound 65536 without wrapping.
             for (uint32_t m = slice * 256u; m < slice * 256u + 256; ++m) ms.push_back(m);
             return proof::Row16Largest(k, ms, 65535);
           }));
    Report(k, "float, every combination of special values", proof::RowFloatSpecials(k));
    Report(k, "float, random pixels", Parallel(64, [&](int chunk) {
             // The arguments depend on the chunk (1000 to 1063), not on the thread that draws it,
             // so --threads does not change which calls are made.
             return proof::RowFloatRandom(k, 1000 + chunk, 1u << 22);
           }));
  }
};

}  // namespace
}  // namespace denoir

int main(int argc, char** argv) {
  using namespace denoir;
  CLI::App app{
      "Compares every vector path this processor runs with the scalar reference over the "
      "complete input domains: every 8-bit pixel, every 16-bit pixel with each alpha and each "
      "channel up to the largest, every combination of special float values and random float "
      "pixels. Exits 0 when every path gives the reference's bytes, 1 when one differs.",
      "denoir-prove"};
  // hardware_concurrency may return 0 when the count is unknown, and with no workers Parallel
  // would run no slice.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> names;
  app.add_option("--threads", threads, "Threads to spread the slices over")
      ->capture_default_str()
      ->check(CLI::Range(1u, 1024u));
  app.add_option("--path", names, "Only the named paths (sse2, avx2, ...); repeatable");
  CLI11_PARSE(app, argc, argv);

  const RowKernelSets paths = AvailableRowKernels();
  Prover prover{threads};
  int proved = 0;
  // Set 0 is the scalar reference itself, so the vector paths start at 1.
  for (int p = 1; p < paths.count; ++p) {
    const RowKernels& k = *paths.sets[p];
    if (!names.empty() && std::find(names.begin(), names.end(), k.name) == names.end()) continue;
    prover.Prove(k);
    ++proved;
  }
  // A run that compared nothing must not pass for a proof, so it gets a status of its own.
  if (proved == 0) {
    std::string here;
    for (int p = 1; p < paths.count; ++p) here += std::string(" ") + paths.sets[p]->name;
    std::fprintf(stderr, "denoir-prove: no such vector path on this processor; it runs:%s\n",
                 here.empty() ? " none" : here.c_str());
    return 2;
  }
  std::printf(prover.all_same ? "every path gives the scalar reference's bytes\n"
                              : "DIFFERENCES FOUND\n");
  return prover.all_same ? 0 : 1;
}
