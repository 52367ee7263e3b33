#include "core/row_kernels.h"

#include <atomic>

#include "core/cpu_features.h"
#include "core/scalar_kernels.h"

namespace denoir {

const RowKernels& ScalarRowKernels() {
  static constexpr RowKernels kScalar{"scalar", scalar::RemoveBlackRow8, scalar::RemoveBlackRow16,
                                      scalar::RemoveBlackRowFloat};
  return kScalar;
}

RowKernelSets AvailableRowKernels() {
  RowKernelSets s{{}, 0};
  s.sets[s.count++] = &ScalarRowKernels();
  const CpuFeatures cpu = DetectCpuFeatures();
  if (cpu.sse2 && Sse2RowKernels() != nullptr) s.sets[s.count++] = Sse2RowKernels();
  if (cpu.avx2 && Avx2RowKernels() != nullptr) s.sets[s.count++] = Avx2RowKernels();
  // The VBMI set before the plain AVX-512 one: on Ice Lake its byte permute,
  // in place of a pack and a shuffle, leaves the 8-bit row about 3% slower.
  if (cpu.avx512vbmi && Avx512VbmiRowKernels() != nullptr) {
    s.sets[s.count++] = Avx512VbmiRowKernels();
  }
  if (cpu.avx512 && Avx512RowKernels() != nullptr) s.sets[s.count++] = Avx512RowKernels();
  return s;
}

const RowKernels& SelectRowKernels() {
  // Constant-initialised, so no static constructor and no guard: threads that
  // race on the first call each find the same set and store the same pointer.
  static std::atomic<const RowKernels*> chosen{nullptr};
  const RowKernels* k = chosen.load(std::memory_order_acquire);
  if (k == nullptr) {
    const RowKernelSets available = AvailableRowKernels();
    k = available.sets[available.count - 1];
    chosen.store(k, std::memory_order_release);
  }
  return *k;
}

}  // namespace denoir
