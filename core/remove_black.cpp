/*
 * Applies the black-removal rule to a whole image in place, or to one 8-bit row from source to
 * destination. The pixel format picks the float mode, held for the whole pass, and the kernel that
 * one shared loop calls row by row.
 */
#include "core/denoir_core.h"
#include "core/float_mode.h"
#include "core/row_kernels.h"

namespace denoir {
namespace {

// One loop over the rows for every format; the row kernel is chosen before it.
template <typename Pixel, typename RowFn>
void ForEachRow(const PF_EffectWorld& world, RowFn row) {
  if (world.height <= 0 || world.width <= 0) return;
  char* start = static_cast<char*>(world.data);
  for (int32_t r = 0; r < world.height; ++r) {
    // Widened before the multiply, since 40000 rows of 64000 bytes would overflow 32 bits.
    row(reinterpret_cast<Pixel*>(start + static_cast<intptr_t>(r) * world.rowbytes), world.width);
  }
}

}  // namespace

void RemoveBlackInPlaceWith(const RowKernels& k, const PF_EffectWorld* world, const uint8_t* table,
                            PixelFormatCode format) {
  switch (format) {
    case PixelFormat8: {
      IeeeFloatMode mode;
      ForEachRow<PF_Pixel>(*world, [&](PF_Pixel* px, int32_t n) { k.row8(px, px, n, table); });
      break;
    }
    case PixelFormat16: {
      // Rounded to nearest, the SSE2 row's quotient for c = 32766, m = 32767 (32766.99997) would
      // become 32767 before truncation, one too high.
      IeeeFloatMode mode(IeeeFloatMode::kTowardZero);
      ForEachRow<PF_Pixel16>(*world, k.row16);
      break;
    }
    case PixelFormatFloat: {
      IeeeFloatMode mode;
      ForEachRow<PF_PixelFloat>(*world, k.row_float);
      break;
    }
    default:
      break;  // names no format: nothing is touched
  }
}

void RemoveBlackInPlace(const PF_EffectWorld* world, const uint8_t* table, PixelFormatCode format) {
  RemoveBlackInPlaceWith(SelectRowKernels(), world, table, format);
}

void RemoveBlackRow8(const PF_Pixel* source, PF_Pixel* destination, int32_t count,
                     const uint8_t* table) {
  if (count <= 0) return;
  IeeeFloatMode mode;
  SelectRowKernels().row8(source, destination, count, table);
}

}  // namespace denoir
