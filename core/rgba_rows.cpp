#include "core/float_mode.h"
#include "core/rgba.h"
#include "core/row_kernels.h"
#include "core/swizzle.h"

namespace denoir {
namespace {

// Pixels per pass of the 8-bit row through the A, R, G, B buffer: 4 KiB,
// which stays in the first level cache between the three steps.
constexpr int32_t kChunkPixels = 1024;

}  // namespace

void RgbaRow8With(const RowKernels& k, const RgbaPixel8* src, RgbaPixel8* dst, int32_t count,
                  const uint8_t* table) {
  if (k.rgba8 != nullptr) return k.rgba8(src, dst, count, table);
  alignas(64) PF_Pixel buffer[kChunkPixels];
  for (int32_t done = 0; done < count; done += kChunkPixels) {
    const int32_t n = count - done < kChunkPixels ? count - done : kChunkPixels;
    Swizzle<true>(src + done, buffer, static_cast<size_t>(n), static_cast<size_t>(count - done));
    k.row8(buffer, buffer, n, table);
    Swizzle<false>(buffer, dst + done, static_cast<size_t>(n));
  }
}

void RemoveBlackRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count,
                         const uint8_t* table) {
  if (count <= 0) return;
  IeeeFloatMode mode;
  RgbaRow8With(SelectRowKernels(), src, dst, count, table);
}

void RemoveBlackRgbaRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count) {
  if (count <= 0) return;
  IeeeFloatMode mode;
  SelectRowKernels().rgba16(src, dst, count);
}

void RemoveBlackRgbaRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count) {
  if (count <= 0) return;
  IeeeFloatMode mode;
  SelectRowKernels().rgba_float(src, dst, count);
}

}  // namespace denoir
