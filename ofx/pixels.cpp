#include "ofx/pixels.h"

#include <string.h>

#include <algorithm>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/float_mode.h"
#include "core/mix.h"
#include "core/rgba.h"
#include "core/row_kernels.h"

namespace denoir {
namespace ofx {
namespace {

// Pixels per step through the row buffers: 4 KiB of float pixels a buffer.
constexpr int kChunk = 256;

template <typename T>
struct Traits;
template <>
struct Traits<uint8_t> {
  using Pixel = RgbaPixel8;
  static constexpr uint32_t kFull = 255;
};
template <>
struct Traits<uint16_t> {
  using Pixel = RgbaPixel16;
  static constexpr uint32_t kFull = kRgba16FullScale;
};
template <>
struct Traits<float> {
  using Pixel = RgbaPixelFloat;
};

// Premultiplied to straight colour: c / a at full scale, rounded to nearest
// and at most full; where alpha is 0 the colour is kept as it is stored.
template <typename T>
inline T Straight(T c, T a) {
  if constexpr (std::is_floating_point_v<T>) {
    return a != 0.0f ? c / a : c;
  } else {
    constexpr uint32_t full = Traits<T>::kFull;
    if (a == 0) return c;
    const uint32_t v = (static_cast<uint32_t>(c) * full + a / 2u) / a;
    return static_cast<T>(std::min(v, full));
  }
}

// Straight to premultiplied colour: c * a at full scale, rounded to nearest.
template <typename T>
inline T Premultiplied(T c, T a) {
  if constexpr (std::is_floating_point_v<T>) {
    return c * a;
  } else {
    constexpr uint32_t full = Traits<T>::kFull;
    return static_cast<T>((static_cast<uint32_t>(c) * a + full / 2) / full);
  }
}

template <typename T>
inline T Opaque() {
  if constexpr (std::is_floating_point_v<T>) {
    return 1.0f;
  } else {
    return static_cast<T>(Traits<T>::kFull);
  }
}

#if defined(__SSE2__)
// Premultiplies n pixels from p to d, as Premultiplied does, four bytes
// pixels or two 16-bit ones a vector: round(c * a / full) is
// (x + 1 + (x >> k)) >> k for x = c * a + (full - 1) / 2 and full = 2^k - 1,
// exact over the products' range. Returns the pixels done.
int PremultiplyVector(const RgbaPixel8* p, uint8_t* d, int n) {
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i half = _mm_set1_epi16(127), one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
  auto half_vector = [&](__m128i v) {  // two pixels in 16-bit lanes
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, a), half);
    const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    return _mm_or_si128(_mm_andnot_si128(alpha_lanes, q), _mm_and_si128(alpha_lanes, v));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lo = half_vector(_mm_unpacklo_epi8(v, zero));
    const __m128i hi = half_vector(_mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(lo, hi));
  }
  return i;
}
int PremultiplyVector(const RgbaPixel16* p, uint16_t* d, int n) {
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i half = _mm_set1_epi32(32767), one = _mm_set1_epi32(1);
  const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(-32768);
  auto quotient = [&](__m128i x) {  // four 32-bit products
    x = _mm_add_epi32(x, half);
    const __m128i q =
        _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, one), _mm_srli_epi32(x, 16)), 16);
    return _mm_sub_epi32(q, bias32);  // for the signed pack
  };
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
    const __m128i lo = _mm_mullo_epi16(v, a), hi = _mm_mulhi_epu16(v, a);
    const __m128i q = _mm_xor_si128(
        _mm_packs_epi32(quotient(_mm_unpacklo_epi16(lo, hi)), quotient(_mm_unpackhi_epi16(lo, hi))),
        bias16);
    const __m128i r = _mm_or_si128(_mm_andnot_si128(alpha_lanes, q), _mm_and_si128(alpha_lanes, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), r);
  }
  return i;
}
int PremultiplyVector(const RgbaPixelFloat* p, float* d, int n) {
  const __m128 alpha_lane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  for (int i = 0; i < n; ++i) {
    const __m128 v = _mm_loadu_ps(&p[i].red);
    const __m128 product = _mm_mul_ps(v, _mm_shuffle_ps(v, v, 0xFF));
    _mm_storeu_ps(d + 4 * i,
                  _mm_or_ps(_mm_andnot_ps(alpha_lane, product), _mm_and_ps(alpha_lane, v)));
  }
  return n;
}
#else
template <typename Pixel, typename T>
int PremultiplyVector(const Pixel*, T*, int) {
  return 0;
}
#endif

// n source pixels as straight R, G, B, A.
template <typename T, int kComponents, Alpha kAlpha>
void Load(const T* s, typename Traits<T>::Pixel* p, int n) {
  for (int i = 0; i < n; ++i, s += kComponents) {
    T a = kComponents == 4 && kAlpha != Alpha::kOpaque ? s[kComponents - 1] : Opaque<T>();
    if constexpr (kAlpha == Alpha::kPremultiplied && kComponents == 4) {
      p[i] = {Straight(s[0], a), Straight(s[1], a), Straight(s[2], a), a};
    } else {
      p[i] = {s[0], s[1], s[2], a};
    }
  }
}

template <typename T>
void LoadAny(const Frame& f, const T* s, typename Traits<T>::Pixel* p, int n) {
  if (f.source.components == 3) return Load<T, 3, Alpha::kOpaque>(s, p, n);
  switch (f.source_alpha) {
    case Alpha::kOpaque:
      return Load<T, 4, Alpha::kOpaque>(s, p, n);
    case Alpha::kPremultiplied:
      return Load<T, 4, Alpha::kPremultiplied>(s, p, n);
    case Alpha::kStraight:
      return Load<T, 4, Alpha::kStraight>(s, p, n);
  }
}

// The rule from src to dst, which are the same or apart.
template <typename Pixel>
void Rule(const RowKernels& k, const Frame& f, const Pixel* src, Pixel* dst, int n) {
  if constexpr (std::is_same_v<Pixel, RgbaPixel8>) {
    RgbaRow8With(k, src, dst, n, f.table);
  } else if constexpr (std::is_same_v<Pixel, RgbaPixel16>) {
    k.rgba16(src, dst, n);
  } else {
    k.rgba_float(src, dst, n);
  }
}

// The result mixed toward the original by ratio, premultiplied, to the
// output.
template <typename T>
void Store(const typename Traits<T>::Pixel* p, const typename Traits<T>::Pixel* original,
           int32_t ratio, T* d, int n) {
  int i = 0;
  if (ratio == 0) {
    i = PremultiplyVector(p, d, n);
    d += 4 * i;
  }
  for (; i < n; ++i, d += 4) {
    typename Traits<T>::Pixel v = p[i];
    if (ratio != 0) {
      const typename Traits<T>::Pixel& o = original[i];
      v = {MixChannel(v.red, o.red, ratio), MixChannel(v.green, o.green, ratio),
           MixChannel(v.blue, o.blue, ratio), MixChannel(v.alpha, o.alpha, ratio)};
    }
    d[0] = Premultiplied(v.red, v.alpha);
    d[1] = Premultiplied(v.green, v.alpha);
    d[2] = Premultiplied(v.blue, v.alpha);
    d[3] = v.alpha;
  }
}

template <typename T>
const T* At(const Image& im, int x, int y) {
  return reinterpret_cast<const T*>(im.data + static_cast<ptrdiff_t>(y - im.y1) * im.row_bytes +
                                    static_cast<ptrdiff_t>(x - im.x1) * im.components *
                                        static_cast<ptrdiff_t>(sizeof(T)));
}

template <typename T>
void Rows(const Frame& f, int y_begin, int y_end) {
  using Pixel = typename Traits<T>::Pixel;
  const RowKernels& k = SelectRowKernels();
  IeeeFloatMode mode;
  alignas(64) Pixel buffer[kChunk];
  alignas(64) Pixel original[kChunk];
  // The columns of the window that the source covers; outside them the
  // source is transparent black, which the rule keeps so.
  const int sx1 = std::clamp(f.source.x1, f.x1, f.x2), sx2 = std::clamp(f.source.x2, sx1, f.x2);
  const bool straight = f.source.components == 4 && f.source_alpha == Alpha::kStraight;
  for (int y = y_begin; y < y_end; ++y) {
    T* out = const_cast<T*>(At<T>(f.output, f.x1, y));
    const bool inside = y >= f.source.y1 && y < f.source.y2 && sx1 < sx2;
    if (!inside) {
      memset(out, 0, static_cast<size_t>(f.x2 - f.x1) * 4 * sizeof(T));
      continue;
    }
    memset(out, 0, static_cast<size_t>(sx1 - f.x1) * 4 * sizeof(T));
    memset(out + static_cast<ptrdiff_t>(sx2 - f.x1) * 4, 0,
           static_cast<size_t>(f.x2 - sx2) * 4 * sizeof(T));
    for (int x = sx1; x < sx2; x += kChunk) {
      const int n = std::min(kChunk, sx2 - x);
      const T* from = At<T>(f.source, x, y);
      if (straight && f.ratio == 0) {
        // The rule reads the source's pixels as they are.
        Rule(k, f, reinterpret_cast<const Pixel*>(from), buffer, n);
      } else {
        LoadAny<T>(f, from, buffer, n);
        if (f.ratio != 0) memcpy(original, buffer, static_cast<size_t>(n) * sizeof(Pixel));
        Rule(k, f, buffer, buffer, n);
      }
      Store<T>(buffer, original, f.ratio, out + static_cast<ptrdiff_t>(x - f.x1) * 4, n);
    }
  }
}

}  // namespace

size_t SampleBytes(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return 1;
    case Depth::kShort:
      return 2;
    case Depth::kFloat:
      break;
  }
  return 4;
}

void RenderRows(const Frame& frame, int y_begin, int y_end) {
  switch (frame.depth) {
    case Depth::kByte:
      return Rows<uint8_t>(frame, y_begin, y_end);
    case Depth::kShort:
      return Rows<uint16_t>(frame, y_begin, y_end);
    case Depth::kFloat:
      return Rows<float>(frame, y_begin, y_end);
  }
}

}  // namespace ofx
}  // namespace denoir
