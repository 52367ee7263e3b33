// The effect's pass over the render window, in the OpenFX images' terms:
// rows from the bottom (y up), the data pointer at the lower-left pixel of
// the bounds, signed row bytes, interleaved R, G, B (, A) samples. Over the
// core only.
#ifndef DENOIR_OFX_PIXELS_H
#define DENOIR_OFX_PIXELS_H

#include <stddef.h>
#include <stdint.h>

#include "core/row_kernels.h"

namespace denoir {
namespace ofx {

enum class Depth { kByte, kShort, kFloat };
// How an image's colours stand to its alpha.
enum class Alpha { kOpaque, kPremultiplied, kStraight };

// The bytes of one sample.
size_t SampleBytes(Depth depth);

// An image as the host hands it: data addresses the pixel (x1, y1).
struct Image {
  char* data;
  ptrdiff_t row_bytes;
  int x1, y1, x2, y2;  // bounds: the addressable pixels, x2 and y2 excluded
  int components;      // 3 (RGB, source only) or 4 (RGBA)
};

// One render: the source read inside its bounds only (transparent black
// outside them), the output written inside the window only, premultiplied.
struct Frame {
  Depth depth;
  Alpha source_alpha;
  int32_t ratio;  // the blend toward the original, 0..0x10000
  Image source, output;
  int x1, y1, x2, y2;    // the window, inside the output's bounds
  const uint8_t* table;  // a built DivisionTable, for byte images
};

// Renders the window's rows y_begin..y_end - 1. Any number of calls on
// disjoint rows may run at once; each keeps its buffers on its own stack.
void RenderRows(const Frame& frame, int y_begin, int y_end);
// The same through the given kernel set, where RenderRows takes the fastest
// (the benchmark's --isa cap).
void RenderRowsWith(const RowKernels& kernels, const Frame& frame, int y_begin, int y_end);

}  // namespace ofx
}  // namespace denoir

#endif
