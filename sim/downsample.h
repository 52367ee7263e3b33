// The host's copy of a full-resolution layer at a downsampled size, world to
// world, as it hands a module a layer at reduced resolution.
#ifndef DENOIR_SIM_DOWNSAMPLE_H
#define DENOIR_SIM_DOWNSAMPLE_H

#include "sim/world.h"

namespace denoir::sim {

// Fills small from full: each pixel the area-weighted mean of the full
// pixels it covers, channel by channel on straight values; integer channels
// round to nearest, half up. The worlds share a depth; small may be as large
// as full (then a copy), not larger.
void Downsample(const World& full, World& small);

}  // namespace denoir::sim

#endif
