// What the benchmark programs share: the pixel formats and frame sizes they
// measure, the division table, a test frame per format and size, and a way to
// put a buffer out of the processor's caches.
#ifndef DENOIR_BENCH_FRAMES_H
#define DENOIR_BENCH_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "core/denoir_core.h"
#include "sim/depth.h"

namespace denoir {
namespace bench {

struct Format {
  const char* name;  // as the summary names it: "8", "16", "float"
  PixelFormatCode code;
  sim::Depth depth;
  int pixel_size() const { return static_cast<int>(sim::PixelSize(depth)); }
};
extern const Format kFormats[3];

struct Size {
  int width, height;
};
extern const Size kSizes[3];

// "8 3840x2160" and "8/3840x2160/", the summary's and the benchmark names'.
std::string Label(const Format& f, const Size& s);
std::string Prefix(const Format& f, const Size& s);

// The division table, built once.
const uint8_t* Table();

// A light effect over black, as the modules see it: a soft glow with noise on
// a dark ground, a quarter of the pixels pure black, alpha mostly opaque.
// Made once per format and size and kept for the program's life.
const std::vector<unsigned char>& SourceFrame(const Format& f, const Size& s);

// Writes back and drops every cache line of the n bytes at p, so that what
// follows reads them from memory, as a frame of the host's arrives.
void Evict(const void* p, size_t n);

}  // namespace bench
}  // namespace denoir

#endif
