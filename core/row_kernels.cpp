#include "core/row_kernels.h"

#include <atomic>
#include <initializer_list>

#include "core/cpu_features.h"
#include "core/scalar_kernels.h"

namespace denoir {

const RowKernels& ScalarRowKernels() {
  static constexpr RowKernels kScalar{"scalar",
                                      Isa::kScalar,
                                      scalar::RemoveBlackRow8,
                                      scalar::RemoveBlackRow16,
                                      scalar::RemoveBlackRowFloat,
                                      nullptr,
                                      scalar::MixedRgbaRow8,
                                      scalar::RemoveBlackRgbaRow16,
                                      scalar::RemoveBlackRgbaRowFloat,
                                      scalar::PremultipliedRgbaRow8,
                                      scalar::PremultipliedRgbaRow16,
                                      scalar::PremultipliedRgbaRowFloat};
  return kScalar;
}

RowKernelSets AvailableRowKernels(Isa cap) {
  RowKernelSets s{{}, 0};
  s.sets[s.count++] = &ScalarRowKernels();
  const Isa highest = HighestIsa(DetectCpuFeatures());
  // The VBMI set after the plain AVX-512 one, so chosen where both run: its
  // 8-bit row, in 16-bit lanes (kernels_avx512_vbmi.cpp), takes about three
  // quarters of the plain row's time on Zen 4 and five sixths on Zen 5; its
  // other rows are the same.
  for (const RowKernels* k :
       {Sse2RowKernels(), Avx2RowKernels(), Avx512RowKernels(), Avx512VbmiRowKernels()}) {
    if (k != nullptr && k->isa <= highest && k->isa <= cap) s.sets[s.count++] = k;
  }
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
