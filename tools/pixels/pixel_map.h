// Between file pixels and host worlds, in one place: file RGBA samples of the
// file's own type become host ARGB pixels of the render depth and back.
#ifndef DENOIR_TOOLS_PIXEL_MAP_H
#define DENOIR_TOOLS_PIXEL_MAP_H

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "host/pf_pixel.h"
#include "sim/world.h"
#include "tools/pixels/sample_type.h"

namespace denoir::cli {

// The full scale of 16-bit file samples, through which every integer pair is
// mapped.
constexpr uint32_t kFull16 = SampleTraits<SampleType::kU16>::kFull;

// An integer value of full scale `from` at the 16-bit file scale, rounding to
// nearest; values above full scale come back as full scale.
constexpr uint32_t To16(uint32_t v, uint32_t from) {
  return v >= from ? kFull16 : (v * kFull16 + from / 2) / from;
}
// A value at the 16-bit file scale at full scale `to`, rounding to nearest.
constexpr uint32_t From16(uint32_t v, uint32_t to) { return (v * to + kFull16 / 2) / kFull16; }
// An integer value (at most 65535) of one full scale at another, through the
// 16-bit file scale; equal scales keep the value, and values at the 16-bit
// file scale are already there.
constexpr uint32_t Rescaled(uint32_t v, uint32_t from, uint32_t to) {
  if (from == to) return v;
  const uint32_t at16 = from == kFull16 ? v : To16(v, from);
  return to == kFull16 ? at16 : From16(at16, to);
}

// 16-bit file values (0..65535) to host values (0..32768) and back, rounding
// to nearest in integer arithmetic; full scale maps to full scale. Host values
// above 32768 come back as 65535.
constexpr uint16_t HostFrom16(uint16_t v) {
  return static_cast<uint16_t>(From16(v, PF_MAX_CHAN16));
}
constexpr uint16_t FileFrom16(uint16_t h) { return static_cast<uint16_t>(To16(h, PF_MAX_CHAN16)); }

// A file's pixels in memory: width × height pixels of four samples each, red,
// green, blue, alpha, straight colour, rows top down.
struct FileImage {
  int width = 0, height = 0;
  SampleType type = SampleType::kU8;
  std::vector<uint8_t> u8;    // kU8
  std::vector<uint16_t> u16;  // kU16
  std::vector<float> f32;     // kHalf and kFloat
  // When the picture was made ("YYYY:MM:DD HH:MM:SS"): what the file says,
  // else its modification time. Carried to the result, so that a result
  // depends on its input only, also in formats that record a date.
  std::string date_time;
  // Where the pixels lie: the origin of the pixels (the data window) and the
  // frame they belong to (the display window), as formats such as EXR keep
  // them; a picture of its own size at the origin when the file says nothing.
  struct Window {
    int x = 0, y = 0;
    int full_x = 0, full_y = 0, full_width = 0, full_height = 0;  // 0: the picture's size
  } window;

  size_t SampleCount() const { return static_cast<size_t>(width) * height * 4; }
  void Allocate(int w, int h, SampleType t);
  // The sample buffer of the type, and its size in bytes.
  void* Data();
  const void* Data() const;
};

// The buffer of a (const) FileImage that holds samples of C++ type T: u8,
// u16 or f32.
template <typename T, typename Image>
auto& SamplesOf(Image& image) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    return image.u8;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return image.u16;
  } else {
    static_assert(std::is_same_v<T, float>, "a FileImage keeps 8-bit, 16-bit and float samples");
    return image.f32;
  }
}

// Interleaved samples of one type in memory and where a layer's four channels
// lie in each pixel: the picture a render reads from and writes back into,
// with the other channels of its pixels beside them. kHalf samples are half
// here. Offsets count samples; alpha < 0 reads as full alpha and is not
// written.
struct SampleView {
  void* data = nullptr;
  SampleType type = SampleType::kU8;
  int width = 0, height = 0;
  size_t pixel_stride = 4, row_stride = 0;  // in samples; row_stride 0: width × pixel_stride
  int red = 0, green = 1, blue = 2, alpha = 3;
};
// The view of a FileImage's RGBA samples (half held as float).
SampleView ViewOf(FileImage& image);

// Pixels whose alpha lies outside 0..1 after a float render, NaN apart.
struct AlphaRange {
  uint64_t above = 0, below = 0, nan = 0;
  uint64_t count() const { return above + below + nan; }
  AlphaRange& operator+=(const AlphaRange& other);
};

// How a result goes back into file samples: colour multiplied by alpha for
// outputs that hold associated colour, alpha clamped to 0..1 (NaN kept).
// Colour is multiplied by the alpha the module gave, before any clamp, so a
// clamped pixel keeps its associated colour.
struct StoreOptions {
  bool associate = false;
  bool clamp_alpha = false;
};

// File pixels into the host world of the same size, and a world back into the
// view's layer channels, row by row on OpenImageIO's threads. 8-bit and float
// values that need no conversion are copied unchanged; 16-bit files and
// 16-bit worlds go through the host's mapping above; other pairs go through
// full scale (255, 65535 and 1.0 in files, 255, 32768 and 1.0 in worlds),
// rounding to nearest and clamping only where an integer type needs it; half
// is rounded to nearest even. FromWorld counts the alpha outside 0..1 that it
// found (before any clamp). With divide_alpha the view holds associated
// colour, which ToWorld divides by its alpha in float before it takes the
// host's type, as OpenImageIO's unpremult does: a pixel of alpha 0 or 1 keeps
// its colour.
void ToWorld(const SampleView& view, sim::World& world, bool divide_alpha = false);
AlphaRange FromWorld(const sim::World& world, const StoreOptions& options, const SampleView& view);
void ToWorld(const FileImage& image, sim::World& world);
void FromWorld(const sim::World& world, SampleType type, FileImage* image);

}  // namespace denoir::cli

#endif
