// Frames in the R, G, B, A byte order of frei0r's RGBA8888 through the core's
// 8-bit rule, and the mix of the result back toward the frame.
#ifndef DENOIR_FREI0R_RGBA_FRAME_H
#define DENOIR_FREI0R_RGBA_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include "core/row_kernels.h"
#include "host/pf_basic.h"

namespace denoir {

// Converts count pixels from in to out: each becomes the 8-bit rule of the
// same pixel, mixed toward it by ratio (0 the rule's result, PF_FIXED_ONE the
// pixel unchanged). in and out are the same frame or do not overlap; nothing
// outside the count pixels of out is written. table is a built DivisionTable.
void RemoveBlackRgba(const uint32_t* in, uint32_t* out, size_t count, PF_Fixed ratio,
                     const uint8_t* table);
// The same through the given kernel set (the benchmark's --isa cap).
void RemoveBlackRgbaWith(const RowKernels& kernels, const uint32_t* in, uint32_t* out, size_t count,
                         PF_Fixed ratio, const uint8_t* table);

// The host's mix of count channel bytes: dest[k] = MixChannel(result[k],
// source[k], ratio), with ratio 0..PF_FIXED_ONE. dest may be result or source.
void MixBytes(const uint8_t* result, const uint8_t* source, uint8_t* dest, size_t count,
              PF_Fixed ratio);

}  // namespace denoir

#endif
