// Test images in the OpenFX layout: bounds anywhere, rows bottom-up or
// top-down in memory, padded, with canary bytes around the pixels; and the
// check of an output against the reference pixel by pixel.
#ifndef DENOIR_TESTS_OFX_IMAGES_H
#define DENOIR_TESTS_OFX_IMAGES_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/kernel_proof.h"
#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_host.h"
#include "tests/ofx/ofx_reference.h"

namespace denoir::ofx_test {

constexpr uint8_t kCanary = 0xA5;

enum class Rows { kTight, kPadded, kNegative };

template <typename T>
const char* DepthName() {
  return sizeof(T) == 1 ? kOfxBitDepthByte : sizeof(T) == 2 ? kOfxBitDepthShort : kOfxBitDepthFloat;
}

inline const char* StateName(SourceAlpha s) {
  return s == SourceAlpha::kOpaque          ? kOfxImageOpaque
         : s == SourceAlpha::kPremultiplied ? kOfxImagePreMultiplied
                                            : kOfxImageUnPreMultiplied;
}

template <typename T>
struct TestImage {
  std::vector<uint8_t> bytes;  // canaries, then the rows, then canaries
  ImageLayout layout;
  int components;
  size_t row_bytes_abs;

  TestImage(int x1, int y1, int x2, int y2, int comps, Rows rows, const char* premult) {
    components = comps;
    const size_t tight = static_cast<size_t>(x2 - x1) * comps * sizeof(T);
    row_bytes_abs = tight + (rows == Rows::kPadded ? 3 * sizeof(T) + 16 : 0);
    const size_t h = static_cast<size_t>(y2 - y1);
    bytes.assign(row_bytes_abs * h + 128, kCanary);
    uint8_t* first = bytes.data() + 64;
    const bool down = rows == Rows::kNegative;
    layout.data = down ? first + row_bytes_abs * (h - 1) : first;
    layout.row_bytes = static_cast<int>(down ? -static_cast<ptrdiff_t>(row_bytes_abs)
                                             : static_cast<ptrdiff_t>(row_bytes_abs));
    layout.x1 = x1, layout.y1 = y1, layout.x2 = x2, layout.y2 = y2;
    layout.depth = DepthName<T>();
    layout.components = comps == 4 ? kOfxImageComponentRGBA : kOfxImageComponentRGB;
    layout.premultiplication = premult;
  }
  T* At(int x, int y) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(layout.data) +
                                static_cast<ptrdiff_t>(y - layout.y1) * layout.row_bytes +
                                static_cast<ptrdiff_t>(x - layout.x1) * components * sizeof(T));
  }
  bool Inside(int x, int y) const {
    return x >= layout.x1 && x < layout.x2 && y >= layout.y1 && y < layout.y2;
  }
  // Random pixels: integers over their range; floats mostly in 0..1, some
  // beyond, some tiny, one in 64 alpha 0.
  void Fill(uint64_t seed) {
    proof::Random rng{seed};
    for (int y = layout.y1; y < layout.y2; ++y) {
      for (int x = layout.x1; x < layout.x2; ++x) {
        T* p = At(x, y);
        for (int c = 0; c < components; ++c) {
          const uint64_t r = rng.Next();
          if constexpr (std::is_floating_point_v<T>) {
            p[c] = static_cast<float>(r >> 40) * 0x1p-23f - 0.25f;
            if ((r & 0x3F) == 1) p[c] = 0.0f;
            if ((r & 0x3F) == 2) p[c] *= 0x1p-18f;
          } else {
            p[c] = static_cast<T>(r);
            if ((r >> 20 & 0x3F) == 0) p[c] = 0;
          }
        }
      }
    }
  }
};

// The output's bytes against the reference: the window's pixels, the source's
// where it has them and transparent black elsewhere; every other byte (the
// output's bounds outside the window, padding, canaries) untouched. Returns
// the first difference, or an empty string.
template <typename T>
std::string CheckOutput(TestImage<T>& source, SourceAlpha state, TestImage<T>& output,
                        const OfxRectI& window, int32_t ratio, const uint8_t* table) {
  const std::vector<uint8_t> all = output.bytes;
  std::vector<bool> pixel_byte(all.size(), false);
  for (int y = output.layout.y1; y < output.layout.y2; ++y) {
    for (int x = output.layout.x1; x < output.layout.x2; ++x) {
      T* got = output.At(x, y);
      const size_t at = reinterpret_cast<uint8_t*>(got) - output.bytes.data();
      const bool in_window = x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2;
      T want[4] = {0, 0, 0, 0};
      if (in_window && source.Inside(x, y)) {
        ExpectedPixel<T>(source.At(x, y), source.components, state, ratio, table, want);
      }
      for (size_t b = 0; b < 4 * sizeof(T); ++b) pixel_byte[at + b] = true;
      const bool same = in_window ? memcmp(got, want, sizeof want) == 0
                                  : std::all_of(all.begin() + at, all.begin() + at + sizeof want,
                                                [](uint8_t v) { return v == kCanary; });
      if (!same) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")" +
               (in_window ? " differs from the reference" : " outside the window was written");
      }
    }
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (!pixel_byte[i] && all[i] != kCanary) {
      return "byte " + std::to_string(i) + " outside the pixels was written";
    }
  }
  return "";
}

}  // namespace denoir::ofx_test

#endif
