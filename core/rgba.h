// Straight RGBA pixels in the channel order R, G, B, A, as OpenFX-style hosts
// lay them out, and the black-removal rule on rows of them. 8-bit runs 0..255
// (the 8-bit rule, the same bytes as the A, R, G, B row); 16-bit runs 0..65535
// (the 16-bit rule at that full scale: alpha * m / 65535, colours
// x * 65535 / m, both truncated); float is the float rule.
#ifndef DENOIR_CORE_RGBA_H
#define DENOIR_CORE_RGBA_H

#include <stdint.h>

namespace denoir {

struct RgbaPixel8 {
  uint8_t red, green, blue, alpha;
};
struct RgbaPixel16 {
  uint16_t red, green, blue, alpha;
};
struct RgbaPixelFloat {
  float red, green, blue, alpha;
};

constexpr uint32_t kRgba16FullScale = 65535;

// How a source row's colours stand to its alpha, for the rows whose output is
// premultiplied (the row kernels' premultiplied8, 16 and _float): an opaque
// row's alpha is taken as full whatever it holds.
enum class RgbaSource { kStraight, kPremultiplied, kOpaque };

// Each converts count pixels from src to dst, which are the same run or do
// not overlap; count <= 0 does nothing. They run under the IEEE float mode
// (float_mode.h) whatever the caller's; a caller converting many rows may
// hold an IeeeFloatMode itself and call the kernels of SelectRowKernels()
// directly. table is a built DivisionTable.
void RemoveBlackRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count,
                         const uint8_t* table);
void RemoveBlackRgbaRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count);
void RemoveBlackRgbaRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count);

}  // namespace denoir

#endif
