// The host's copy of a full-resolution layer at a downsampled size, world to
// world, as it hands a module a layer at reduced resolution.
#ifndef DENOIR_SIM_DOWNSAMPLE_H
#define DENOIR_SIM_DOWNSAMPLE_H

#include <cstdint>

#include "sim/world.h"

namespace denoir::sim {

// Fills small from full: each pixel the area-weighted mean of the full
// pixels it covers, channel by channel on straight values; integer channels
// round to nearest, half up. The worlds share a depth; small may be as large
// as full (then a copy), not larger.
void Downsample(const World& full, World& small);

// The downsampled size a host that rounds up makes its worlds: below a scale
// of 1 (num and den compared unsigned, as DownsampledCount compares them),
// size × num / den rounded up, in exact arithmetic; the size itself
// otherwise. Where the product is whole, the same as DownsampledCount.
int32_t RoundedUpCount(int32_t size, int32_t num, uint32_t den);

}  // namespace denoir::sim

#endif
