// The AVX2 set's rows of R, G, B, A pixels (kernels_avx2_rgba.cpp), for the
// set in kernels_avx2.cpp. Their contracts are RowKernels'.
#ifndef DENOIR_CORE_KERNELS_AVX2_RGBA_H
#define DENOIR_CORE_KERNELS_AVX2_RGBA_H

#include <stdint.h>

#include "core/row_kernels.h"

namespace denoir {
namespace avx2 {

void RgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, const uint8_t* table);
void MixedRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, int32_t ratio,
                   const uint8_t* table);
void PremultipliedRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, RgbaSource source,
                       const uint8_t* table);
void PremultipliedRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count, RgbaSource source);
void PremultipliedRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count,
                           RgbaSource source);

}  // namespace avx2
}  // namespace denoir

#endif
