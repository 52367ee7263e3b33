#include "core/row_kernels.h"

#include "core/scalar_kernels.h"

namespace denoir {

const RowKernels& ScalarRowKernels() {
  static constexpr RowKernels kScalar{"scalar", scalar::RemoveBlackRow8, scalar::RemoveBlackRow16,
                                      scalar::RemoveBlackRowFloat};
  return kScalar;
}

const RowKernels& SelectRowKernels() { return ScalarRowKernels(); }

}  // namespace denoir
