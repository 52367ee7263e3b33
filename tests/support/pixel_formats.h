// The format code of each host pixel record, for tests that run one rule per
// pixel type.
#ifndef DENOIR_TESTS_PIXEL_FORMATS_H
#define DENOIR_TESTS_PIXEL_FORMATS_H

#include "core/denoir_core.h"

namespace denoir::testing {

template <typename Pixel>
constexpr PixelFormatCode FormatOf();
template <>
constexpr PixelFormatCode FormatOf<PF_Pixel>() {
  return PixelFormat8;
}
template <>
constexpr PixelFormatCode FormatOf<PF_Pixel16>() {
  return PixelFormat16;
}
template <>
constexpr PixelFormatCode FormatOf<PF_PixelFloat>() {
  return PixelFormatFloat;
}

}  // namespace denoir::testing

#endif
