/*
 * Turns cpuid and XCR0 bits into feature flags, and maps instruction-set levels to and from their
 * names. HighestIsa reduces the flags DetectCpuFeatures fills to one level. Nothing is cached, so
 * each detection queries the processor again.
 */
#include "core/cpu_features.h"

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
#include <cpuid.h>
// Set only where cpuid.h and GNU inline assembly exist; any other build reports every flag false,
// so HighestIsa gives kScalar.
#define DENOIR_X86_64 1
#endif

namespace denoir {

#ifdef DENOIR_X86_64
namespace {

struct CpuidLeaf {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidLeaf Cpuid(unsigned leaf, unsigned subleaf) {
  CpuidLeaf r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

// The register state the operating system saves on a context switch (XCR0).
// Only valid when cpuid reports OSXSAVE.
unsigned long long ReadXcr0() {
  unsigned eax = 0, edx = 0;
  // xgetbv takes the register index in ecx and returns the value split across edx:eax.
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<unsigned long long>(edx) << 32) | eax;
}

constexpr unsigned kLeaf1EcxOsxsave = 1u << 27;
constexpr unsigned kLeaf1EcxAvx = 1u << 28;
constexpr unsigned kLeaf7EbxAvx2 = 1u << 5;
constexpr unsigned kLeaf7EbxAvx512f = 1u << 16;
constexpr unsigned kLeaf7EbxClflushopt = 1u << 23;
constexpr unsigned kLeaf7EbxAvx512bw = 1u << 30;
constexpr unsigned kLeaf7EbxAvx512vl = 1u << 31;
constexpr unsigned kLeaf7EcxAvx512vbmi = 1u << 1;
constexpr unsigned long long kXcr0SseAndAvxState = 0x6;  // xmm and upper ymm halves
// Besides those, the mask registers, the upper zmm0-15 halves and zmm16-31.
constexpr unsigned long long kXcr0Avx512State = 0xE6;

}  // namespace

CpuFeatures DetectCpuFeatures() {
  CpuFeatures f;
  f.sse2 = true;  // part of the x86-64 base
  const unsigned max_leaf = Cpuid(0, 0).eax;
  if (max_leaf < 7) return f;
  const CpuidLeaf l1 = Cpuid(1, 0);
  // xgetbv faults when OSXSAVE is clear, so zero stands in and fails both state masks below.
  const unsigned long long xcr0 = (l1.ecx & kLeaf1EcxOsxsave) != 0 ? ReadXcr0() : 0;
  const bool os_saves_ymm = (xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;
  // Every mask bit must be set: an XCR0 of 0x7 gives 0x6 here, which allows ymm but not zmm.
  const bool os_saves_zmm = (xcr0 & kXcr0Avx512State) == kXcr0Avx512State;
  const bool avx = (l1.ecx & kLeaf1EcxAvx) != 0;
  const CpuidLeaf l7 = Cpuid(7, 0);
  f.avx2 = os_saves_ymm && avx && (l7.ebx & kLeaf7EbxAvx2) != 0;
  constexpr unsigned avx512_bits = kLeaf7EbxAvx512f | kLeaf7EbxAvx512bw | kLeaf7EbxAvx512vl;
  // Building on avx2, as avx512vbmi builds on avx512, keeps the levels nested, which HighestIsa's
  // top-down tests rely on.
  f.avx512 = f.avx2 && os_saves_zmm && (l7.ebx & avx512_bits) == avx512_bits;
  f.avx512vbmi = f.avx512 && (l7.ecx & kLeaf7EcxAvx512vbmi) != 0;
  f.clflushopt = (l7.ebx & kLeaf7EbxClflushopt) != 0;
  return f;
}

#else

CpuFeatures DetectCpuFeatures() { return CpuFeatures{}; }

#endif

const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return "scalar";
    case Isa::kSse2:
      return "sse2";
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
    case Isa::kAvx512Vbmi:
      break;
  }
  return "avx512vbmi";
}

bool IsaFromName(const char* name, Isa* isa) {
  for (const Isa level : kIsas) {
    const char* a = IsaName(level);
    const char* b = name;
    while (*a != '\0' && *a == *b) ++a, ++b;
    // Both strings must end together: "avx512vbmi" against "avx512" stops at 'v' and goes on to
    // the next level. Without a match *isa stays untouched.
    if (*a == '\0' && *b == '\0') {
      *isa = level;
      return true;
    }
  }
  return false;
}

Isa HighestIsa(const CpuFeatures& cpu) {
  if (cpu.avx512vbmi) return Isa::kAvx512Vbmi;
  if (cpu.avx512) return Isa::kAvx512;
  if (cpu.avx2) return Isa::kAvx2;
  return cpu.sse2 ? Isa::kSse2 : Isa::kScalar;
}

}  // namespace denoir
