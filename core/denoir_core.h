// The black-removal core: the division lookup table and the in-place and
// row kernels for 8-bit, 16-bit and float pixels. Knows the image descriptor
// and the pixel records, nothing else of the host.
#ifndef DENOIR_CORE_DENOIR_CORE_H
#define DENOIR_CORE_DENOIR_CORE_H

#include <stdint.h>

#include "host/pf_pixel.h"

namespace denoir {

// 65,536 bytes, entry at m * 256 + x: 0 for m == 0, else min(255, x * 256 / m)
// truncated.
constexpr uint32_t kDivisionTableSize = 65536;

// Run-time pixel format. The little-endian bytes of each code spell its name.
using PixelFormatCode = uint32_t;
constexpr PixelFormatCode PixelFormat8 = 0x62677261;      // "argb"
constexpr PixelFormatCode PixelFormat16 = 0x36316561;     // "ae16"
constexpr PixelFormatCode PixelFormatFloat = 0x32336561;  // "ae32"

// Writes every byte of the 65,536-byte table at buffer.
void BuildDivisionTable(uint8_t* buffer);

// Rewrites the first width pixels of each of the height rows of world in
// place by the rule of format. table is read only for PixelFormat8. An unknown
// format or an empty image touches nothing.
void RemoveBlackInPlace(const PF_EffectWorld* world, const uint8_t* table, PixelFormatCode format);

// Applies the 8-bit rule to count pixels from source to destination, which is
// either the same run or does not overlap it. count <= 0 does nothing.
void RemoveBlackRow8(const PF_Pixel* source, PF_Pixel* destination, int32_t count,
                     const uint8_t* table);

}  // namespace denoir

#endif
