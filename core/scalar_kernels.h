// The scalar reference of the black-removal rules: each rule stated once, row
// by row. Every faster path must give the same bytes. Header-only and free of
// any library call, so that a module built without the C runtime can use it.
#ifndef DENOIR_CORE_SCALAR_KERNELS_H
#define DENOIR_CORE_SCALAR_KERNELS_H

#include <stdint.h>

#include "core/mix.h"
#include "core/rgba.h"
#include "host/pf_pixel.h"

namespace denoir {
namespace scalar {

// 0.00001 rounded to single precision; bit pattern 0x3727C5AC.
constexpr float kFloatThreshold = 0x1.4f8b58p-17f;

template <typename T>
inline T LargestColour(T red, T green, T blue) {
  // Strict, ordered comparisons in this order: a NaN in red stays, a NaN in
  // green or blue is passed over.
  T m = red;
  if (green > m) m = green;
  if (blue > m) m = blue;
  return m;
}

// 8-bit: colours through the table row of the largest channel, alpha * m / 256.
inline void RemoveBlackRow8(const PF_Pixel* src, PF_Pixel* dst, int32_t count,
                            const uint8_t* table) {
  for (int32_t i = 0; i < count; ++i) {
    const PF_Pixel p = src[i];
    const uint32_t m = LargestColour(p.red, p.green, p.blue);
    const uint8_t* row = table + m * 256u;
    dst[i].red = row[p.red];
    dst[i].green = row[p.green];
    dst[i].blue = row[p.blue];
    dst[i].alpha = static_cast<uint8_t>((p.alpha * m) >> 8);
  }
}

// 8-bit R, G, B, A: the same rule, pixel by pixel in the other byte order.
inline void RemoveBlackRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count,
                                const uint8_t* table) {
  for (int32_t i = 0; i < count; ++i) {
    const PF_Pixel argb{src[i].alpha, src[i].red, src[i].green, src[i].blue};
    PF_Pixel q;
    RemoveBlackRow8(&argb, &q, 1, table);
    dst[i] = {q.red, q.green, q.blue, q.alpha};
  }
}

// 8-bit R, G, B, A: the rule, each channel mixed toward the source's by
// ratio, 0..PF_FIXED_ONE (the host's mix).
inline void MixedRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count, int32_t ratio,
                          const uint8_t* table) {
  for (int32_t i = 0; i < count; ++i) {
    const RgbaPixel8 s = src[i];
    RgbaPixel8 q;
    scalar::RemoveBlackRgbaRow8(&s, &q, 1, table);
    dst[i] = {MixChannel(q.red, s.red, ratio), MixChannel(q.green, s.green, ratio),
              MixChannel(q.blue, s.blue, ratio), MixChannel(q.alpha, s.alpha, ratio)};
  }
}

// 16-bit, full scale 32768: alpha * m / 32768, colours (x << 15) / m.
inline void RemoveBlackRow16(PF_Pixel16* px, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    PF_Pixel16& p = px[i];
    const uint32_t m = LargestColour(p.red, p.green, p.blue);
    p.alpha = static_cast<uint16_t>((static_cast<uint32_t>(p.alpha) * m) >> 15);
    if (m != 0) {
      p.red = static_cast<uint16_t>((static_cast<uint32_t>(p.red) << 15) / m);
      p.green = static_cast<uint16_t>((static_cast<uint32_t>(p.green) << 15) / m);
      p.blue = static_cast<uint16_t>((static_cast<uint32_t>(p.blue) << 15) / m);
    } else {
      p.red = p.green = p.blue = 0;
    }
  }
}

// Float: alpha m * A, colours divided by m (true divisions) when m is above the
// threshold, else +0. Nothing is clamped. For either channel order: the
// members are named alike.
template <typename Pixel>
inline void FloatRule(const Pixel* src, Pixel* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const Pixel p = src[i];
    const float m = LargestColour(p.red, p.green, p.blue);
    dst[i].alpha = m * p.alpha;
    if (m > kFloatThreshold) {
      dst[i].red = p.red / m;
      dst[i].green = p.green / m;
      dst[i].blue = p.blue / m;
    } else {
      dst[i].red = dst[i].green = dst[i].blue = 0.0f;
    }
  }
}

inline void RemoveBlackRowFloat(PF_PixelFloat* px, int32_t count) { FloatRule(px, px, count); }
inline void RemoveBlackRgbaRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count) {
  FloatRule(src, dst, count);
}

// 16-bit RGBA, full scale 65535: alpha * m / 65535, colours x * 65535 / m,
// truncated. Both products fit 32 unsigned bits.
inline void RemoveBlackRgbaRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const RgbaPixel16 p = src[i];
    const uint32_t m = LargestColour(p.red, p.green, p.blue);
    dst[i].alpha = static_cast<uint16_t>(static_cast<uint32_t>(p.alpha) * m / kRgba16FullScale);
    if (m != 0) {
      dst[i].red = static_cast<uint16_t>(p.red * kRgba16FullScale / m);
      dst[i].green = static_cast<uint16_t>(p.green * kRgba16FullScale / m);
      dst[i].blue = static_cast<uint16_t>(p.blue * kRgba16FullScale / m);
    } else {
      dst[i].red = dst[i].green = dst[i].blue = 0;
    }
  }
}

// The rows from an R, G, B, A source, straight or premultiplied, to a
// premultiplied output: the source made straight, the rule, the result
// premultiplied, pixel by pixel. Premultiplied to straight colour is
// c * full / a rounded to nearest and at most full, the colour kept where
// alpha is 0 (float: c / a where a != 0); straight to premultiplied is
// c * a / full rounded to nearest (float: c * a). full is 255 or 65535.
template <uint32_t kFull, typename T>
inline T StraightChannel(T c, T a) {
  if (a == 0) return c;
  const uint32_t v = (static_cast<uint32_t>(c) * kFull + a / 2u) / a;
  return static_cast<T>(v < kFull ? v : kFull);
}
inline float StraightChannel(float c, float a) { return a != 0.0f ? c / a : c; }

template <uint32_t kFull, typename T>
inline T PremultipliedChannel(T c, T a) {
  return static_cast<T>((static_cast<uint32_t>(c) * a + kFull / 2) / kFull);
}
inline float PremultipliedChannel(float c, float a) { return c * a; }

template <typename Pixel, typename Straighten, typename Rule, typename Premultiply, typename T>
inline void PremultipliedRows(const Pixel* src, Pixel* dst, int32_t count, RgbaSource source,
                              Straighten straight, Rule rule, Premultiply premultiplied, T full) {
  for (int32_t i = 0; i < count; ++i) {
    Pixel p = src[i];
    if (source == RgbaSource::kOpaque) p.alpha = full;
    if (source == RgbaSource::kPremultiplied) {
      p = {straight(p.red, p.alpha), straight(p.green, p.alpha), straight(p.blue, p.alpha),
           p.alpha};
    }
    rule(&p);
    dst[i] = {premultiplied(p.red, p.alpha), premultiplied(p.green, p.alpha),
              premultiplied(p.blue, p.alpha), p.alpha};
  }
}

inline void PremultipliedRgbaRow8(const RgbaPixel8* src, RgbaPixel8* dst, int32_t count,
                                  RgbaSource source, const uint8_t* table) {
  PremultipliedRows(
      src, dst, count, source, StraightChannel<255, uint8_t>,
      [table](RgbaPixel8* p) { scalar::RemoveBlackRgbaRow8(p, p, 1, table); },
      PremultipliedChannel<255, uint8_t>, uint8_t{255});
}
inline void PremultipliedRgbaRow16(const RgbaPixel16* src, RgbaPixel16* dst, int32_t count,
                                   RgbaSource source) {
  PremultipliedRows(
      src, dst, count, source, StraightChannel<kRgba16FullScale, uint16_t>,
      [](RgbaPixel16* p) { scalar::RemoveBlackRgbaRow16(p, p, 1); },
      PremultipliedChannel<kRgba16FullScale, uint16_t>, uint16_t{65535});
}
inline void PremultipliedRgbaRowFloat(const RgbaPixelFloat* src, RgbaPixelFloat* dst, int32_t count,
                                      RgbaSource source) {
  PremultipliedRows(
      src, dst, count, source, [](float c, float a) { return StraightChannel(c, a); },
      [](RgbaPixelFloat* p) { scalar::RemoveBlackRgbaRowFloat(p, p, 1); },
      [](float c, float a) { return PremultipliedChannel(c, a); }, 1.0f);
}

}  // namespace scalar
}  // namespace denoir

#endif
