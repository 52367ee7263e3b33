// The row kernels behind RemoveBlackInPlace and RemoveBlackRow8, one set per
// instruction-set path, chosen once per call.
#ifndef DENOIR_CORE_ROW_KERNELS_H
#define DENOIR_CORE_ROW_KERNELS_H

#include <stdint.h>

#include "core/cpu_features.h"
#include "core/denoir_core.h"
#include "core/rgba.h"
#include "host/pf_pixel.h"

namespace denoir {

// One path's kernels. Each converts count > 0 pixels of one row and touches
// nothing outside them; row8's source and destination are the same run or do
// not overlap. The SSE2 and AVX2 sets hand each row's tail to the scalar
// reference; the AVX-512 sets take a row's ends under masks.
struct RowKernels {
  const char* name;  // IsaName(isa)
  Isa isa;
  void (*row8)(const PF_Pixel* src, PF_Pixel* dst, int32_t count, const uint8_t* table);
  void (*row16)(PF_Pixel16* px, int32_t count);
  void (*row_float)(PF_PixelFloat* px, int32_t count);
  // The R, G, B, A rows of rgba.h, from src to dst (the same run or apart).
  // rgba8 is nullptr where the set has none: RgbaRow8With then swizzles the
  // pixels through row8. The SSE2 and AVX2 sets take the scalar reference's
  // 16-bit and float rows.
  void (*rgba8)(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, const uint8_t* table);
  // The same 8-bit row, each channel then mixed toward the source's by ratio
  // (0..PF_FIXED_ONE, mix.h's MixChannel); nullptr where the set has none.
  void (*mixed_rgba8)(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, int32_t ratio,
                      const uint8_t* table);
  void (*rgba16)(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count);
  void (*rgba_float)(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count);
  // The same rules from a straight or premultiplied source to a premultiplied
  // destination in one pass (scalar_kernels.h states them). The SSE2 set
  // takes the scalar reference's; the AVX2 and AVX-512 sets hand a row's
  // pixels before its first line boundary of the destination and after its
  // last whole step to it.
  void (*premultiplied8)(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, RgbaSource source,
                         const uint8_t* table);
  void (*premultiplied16)(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count,
                          RgbaSource source);
  void (*premultiplied_float)(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count,
                              RgbaSource source);
};

// The scalar reference set.
const RowKernels& ScalarRowKernels();

// The x86-64 sets, or nullptr in a build for another architecture. They need
// the processor's support: use AvailableRowKernels() to know which may run.
const RowKernels* Sse2RowKernels();
const RowKernels* Avx2RowKernels();
const RowKernels* Avx512RowKernels();      // AVX-512 F, BW and VL
const RowKernels* Avx512VbmiRowKernels();  // the same with the VBMI 8-bit row

// Every set this processor and operating system can run up to the level
// cap, scalar first and the fastest last. A cap below the processor's
// measures it as a machine without the sets above (the benchmarks' --isa).
struct RowKernelSets {
  const RowKernels* sets[6];
  int count;
};
RowKernelSets AvailableRowKernels(Isa cap = Isa::kAvx512Vbmi);

// The fastest set this processor supports; decided once and remembered.
const RowKernels& SelectRowKernels();

// RemoveBlackInPlace through the given set: the same traversal, format switch
// and float mode as the public operation.
void RemoveBlackInPlaceWith(const RowKernels& kernels, const PF_EffectWorld* world,
                            const uint8_t* table, PixelFormatCode format);

// The 8-bit R, G, B, A row through the set: its rgba8 row, or where it has
// none its A, R, G, B row, the pixels swizzled through a buffer on the stack,
// the kernel run there, and back.
// src and dst are the same run or do not overlap; count > 0. The caller holds
// the float mode.
void RgbaRow8With(const RowKernels& kernels, const RgbaPixel8* src, RgbaPixel8* dst, int32_t count,
                  const uint8_t* table);

}  // namespace denoir

#endif
