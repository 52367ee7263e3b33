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

// The instruction-set levels of the row kernel sets, each including those
// before it, by the names the kernel sets and the benchmarks' --isa cap use.
enum class Isa { kScalar, kSse2, kAvx2, kAvx512, kAvx512Vbmi };
constexpr Isa kIsas[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512, Isa::kAvx512Vbmi};

// "scalar", "sse2", "avx2", "avx512" (F, BW and VL), "avx512vbmi".
const char* IsaName(Isa isa);
// The level of that name; false for any other word.
bool IsaFromName(const char* name, Isa* isa);
// The highest level the processor and operating system run.
Isa HighestIsa(const CpuFeatures& cpu);

}  // namespace denoir

#endif
