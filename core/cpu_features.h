// What the processor and the operating system let the row kernels use, read
// from cpuid and, for the wide registers, from the register state the
// operating system saves (xgetbv). Never from a setting or the environment.
#ifndef DENOIR_CORE_CPU_FEATURES_H
#define DENOIR_CORE_CPU_FEATURES_H

namespace denoir {

struct CpuFeatures {
  bool sse2 = false;  // every x86-64 processor
  bool avx2 = false;  // AVX2 instructions and the OS saves the ymm registers
  // AVX-512 F, BW and VL, and the OS saves the zmm registers and mask registers.
  bool avx512 = false;
  bool avx512vbmi = false;  // avx512 and the VBMI byte permutes
  bool clflushopt = false;  // the weakly ordered cache-line flush
};

// Queries the processor; false everywhere on other architectures.
CpuFeatures DetectCpuFeatures();

}  // namespace denoir

#endif
