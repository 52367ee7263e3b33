// The soak: thousands of frames through both modules in one simulated host.
#ifndef DENOIR_BENCH_SOAK_H
#define DENOIR_BENCH_SOAK_H

namespace denoir {

// Renders frames frames through each module on several threads, checking
// every result against the first render of the same input, the host's ledger
// at the end, and that resident memory stays flat once the first batches have settled.
// Returns the process exit status.
int Soak(int frames);

}  // namespace denoir

#endif
