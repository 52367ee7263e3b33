// The row kernels behind RemoveBlackInPlace and RemoveBlackRow8, one set per
// instruction-set path, chosen once per call.
#ifndef DENOIR_CORE_ROW_KERNELS_H
#define DENOIR_CORE_ROW_KERNELS_H

#include <stdint.h>

#include "host/pf_pixel.h"

namespace denoir {

struct RowKernels {
  const char* name;
  void (*row8)(const PF_Pixel* src, PF_Pixel* dst, int32_t count, const uint8_t* table);
  void (*row16)(PF_Pixel16* px, int32_t count);
  void (*row_float)(PF_PixelFloat* px, int32_t count);
};

// The scalar reference set.
const RowKernels& ScalarRowKernels();

// The fastest set this processor supports.
const RowKernels& SelectRowKernels();

}  // namespace denoir

#endif
