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
#include "core/scalar_kernels.h"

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

// The core's conversions between premultiplied and straight colour.
template <typename T>
inline T Straight(T c, T a) {
  if constexpr (std::is_floating_point_v<T>) {
    return scalar::StraightChannel(c, a);
  } else {
    return scalar::StraightChannel<Traits<T>::kFull>(c, a);
  }
}
template <typename T>
inline T Premultiplied(T c, T a) {
  if constexpr (std::is_floating_point_v<T>) {
    return scalar::PremultipliedChannel(c, a);
  } else {
    return scalar::PremultipliedChannel<Traits<T>::kFull>(c, a);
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

// Makes n premultiplied pixels from s straight into p, as Straight does, a
// pixel a vector: the quotient (c * full + a / 2) / a of integers below 2^24
// (8-bit, single precision) or 2^33 (16-bit, double precision), each division
// correctly rounded and the quotient at least 1 / a from the next integer,
// so the truncation is the integer division's; the colour kept where alpha is
// 0, the alpha lane the source's. Returns the pixels done.
int StraightVector(const uint8_t* s, RgbaPixel8* p, int n) {
  const __m128i zero = _mm_setzero_si128(), alpha_lane = _mm_set_epi32(-1, 0, 0, 0);
  auto pixel = [&](__m128i c) {  // one pixel, 32-bit lanes
    const __m128i a = _mm_shuffle_epi32(c, 0xFF);
    const __m128i num = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(c, 8), c), _mm_srli_epi32(a, 1));
    const __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(num), _mm_cvtepi32_ps(a)));
    const __m128i keep = _mm_or_si128(_mm_cmpeq_epi32(a, zero), alpha_lane);
    return _mm_or_si128(_mm_and_si128(keep, c), _mm_andnot_si128(keep, q));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    // The packs saturate the quotients at 255.
    const __m128i w0 =
        _mm_packs_epi32(pixel(_mm_unpacklo_epi16(lo, zero)), pixel(_mm_unpackhi_epi16(lo, zero)));
    const __m128i w1 =
        _mm_packs_epi32(pixel(_mm_unpacklo_epi16(hi, zero)), pixel(_mm_unpackhi_epi16(hi, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(w0, w1));
  }
  return i;
}
int StraightVector(const uint16_t* s, RgbaPixel16* p, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128d full = _mm_set1_pd(65535.0), zero_d = _mm_setzero_pd();
  for (int i = 0; i < n; ++i) {
    const __m128i c =
        _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * i)), zero);
    const __m128i a = _mm_shuffle_epi32(c, 0xFF);
    const __m128d ad = _mm_cvtepi32_pd(a), half = _mm_cvtepi32_pd(_mm_srli_epi32(a, 1));
    auto two = [&](__m128i x) {  // the low two lanes
      const __m128d q = _mm_div_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(x), full), half), ad);
      return _mm_cvttpd_epi32(_mm_min_pd(q, full));
    };
    __m128i q = _mm_unpacklo_epi64(two(c), two(_mm_shuffle_epi32(c, 0xEE)));
    const __m128i keep =
        _mm_or_si128(_mm_castpd_si128(_mm_cmpeq_pd(ad, zero_d)), _mm_set_epi32(-1, 0, 0, 0));
    q = _mm_or_si128(_mm_and_si128(keep, c), _mm_andnot_si128(keep, q));
    // 32 to 16 bits, the values being at most 65535.
    const __m128i bias32 = _mm_set1_epi32(32768);
    q = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(q, bias32), zero), _mm_set1_epi16(-32768));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), q);
  }
  return n;
}
int StraightVector(const float* s, RgbaPixelFloat* p, int n) {
  const __m128 alpha_lane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  for (int i = 0; i < n; ++i) {
    const __m128 v = _mm_loadu_ps(s + 4 * i);
    const __m128 a = _mm_shuffle_ps(v, v, 0xFF);
    const __m128 divide = _mm_andnot_ps(alpha_lane, _mm_cmpneq_ps(a, _mm_setzero_ps()));
    const __m128 q = _mm_div_ps(v, a);
    _mm_storeu_ps(&p[i].red, _mm_or_ps(_mm_and_ps(divide, q), _mm_andnot_ps(divide, v)));
  }
  return n;
}

// Copies n R, G, B, A pixels from s to p with full alpha (all ones at 8 and
// 16 bits, 1.0 in float), four bytes pixels, two 16-bit ones or one float one
// a vector. Returns the pixels done.
template <typename T, typename Pixel>
int OpaqueVector(const T* s, Pixel* p, int n) {
  constexpr int kPerVector = static_cast<int>(16 / sizeof(Pixel));
  __m128i alpha;
  if constexpr (sizeof(T) == 1) {
    alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  } else if constexpr (sizeof(T) == 2) {
    alpha = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  }
  int i = 0;
  for (; i + kPerVector <= n; i += kPerVector) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    __m128i r;
    if constexpr (sizeof(T) == 4) {
      const __m128i colour = _mm_set_epi32(0, -1, -1, -1);
      r = _mm_or_si128(_mm_and_si128(v, colour), _mm_castps_si128(_mm_set_ps(1.0f, 0, 0, 0)));
    } else {
      r = _mm_or_si128(v, alpha);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), r);
  }
  return i;
}
#else
template <typename T, typename Pixel>
int OpaqueVector(const T*, Pixel*, int) {
  return 0;
}
template <typename Pixel, typename T>
int PremultiplyVector(const Pixel*, T*, int) {
  return 0;
}
template <typename T, typename Pixel>
int StraightVector(const T*, Pixel*, int) {
  return 0;
}
#endif

// n source pixels as straight R, G, B, A.
template <typename T, int kComponents, Alpha kAlpha>
void Load(const T* s, typename Traits<T>::Pixel* p, int n) {
  int i = 0;
  if constexpr (kAlpha == Alpha::kPremultiplied && kComponents == 4) {
    i = StraightVector(s, p, n);
    s += 4 * i;
  } else if constexpr (kAlpha == Alpha::kOpaque && kComponents == 4) {
    i = OpaqueVector(s, p, n);
    s += 4 * i;
  }
  for (; i < n; ++i, s += kComponents) {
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

void OnePass(const RowKernels& k, const Frame& f, const RgbaPixel8* src, RgbaPixel8* dst, int n,
             RgbaSource state) {
  k.premultiplied8(src, dst, n, state, f.table);
}
void OnePass(const RowKernels& k, const Frame&, const RgbaPixel16* src, RgbaPixel16* dst, int n,
             RgbaSource state) {
  k.premultiplied16(src, dst, n, state);
}
void OnePass(const RowKernels& k, const Frame&, const RgbaPixelFloat* src, RgbaPixelFloat* dst,
             int n, RgbaSource state) {
  k.premultiplied_float(src, dst, n, state);
}

// Whether k's one-pass row for the pixel type is a vector one. Where a set
// takes the scalar reference's (SSE2), the buffered passes are the faster:
// their straightening and premultiplication are vector code, and the 8-bit
// rule is the set's own vector row.
bool VectorOnePass(const RowKernels& k, const RgbaPixel8*) {
  return k.premultiplied8 != ScalarRowKernels().premultiplied8;
}
bool VectorOnePass(const RowKernels& k, const RgbaPixel16*) {
  return k.premultiplied16 != ScalarRowKernels().premultiplied16;
}
bool VectorOnePass(const RowKernels& k, const RgbaPixelFloat*) {
  return k.premultiplied_float != ScalarRowKernels().premultiplied_float;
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

// The pixels of a chunk whose output starts at d: after the first chunk of a
// row every chunk starts on a 64-byte line (kChunk pixels are whole lines),
// so that the vector rows hand no pixels at the chunks' seams to the scalar
// reference. A row not aligned to its samples meets no line.
template <typename T>
int ChunkAt(const T* d) {
  constexpr int kLinePixels = static_cast<int>(64 / (4 * sizeof(T)));
  static_assert(kChunk % kLinePixels == 0, "chunks of whole lines");
  const auto at = reinterpret_cast<uintptr_t>(d);
  if (at % sizeof(T) != 0 || at % 64 == 0) return kChunk;
  return kChunk - kLinePixels + static_cast<int>((64 - at % 64) / (4 * sizeof(T)));
}

template <typename T>
const T* At(const Image& im, int x, int y) {
  return reinterpret_cast<const T*>(im.data + static_cast<ptrdiff_t>(y - im.y1) * im.row_bytes +
                                    static_cast<ptrdiff_t>(x - im.x1) * im.components *
                                        static_cast<ptrdiff_t>(sizeof(T)));
}

template <typename T>
void Rows(const RowKernels& k, const Frame& f, int y_begin, int y_end) {
  using Pixel = typename Traits<T>::Pixel;
  IeeeFloatMode mode;
  alignas(64) Pixel buffer[kChunk];
  alignas(64) Pixel original[kChunk];
  // The columns of the window that the source covers; outside them the
  // source is transparent black, which the rule keeps so.
  const int sx1 = std::clamp(f.source.x1, f.x1, f.x2), sx2 = std::clamp(f.source.x2, sx1, f.x2);
  const bool straight = f.source.components == 4 && f.source_alpha == Alpha::kStraight;
  // Unblended sources go through the core's rows to a premultiplied
  // destination: R, G, B, A ones (straight, premultiplied or opaque) from the
  // source row to the output row in one pass, R, G, B ones made R, G, B and
  // full alpha through the buffer (which stays in the cache) and from there.
  const bool one_pass = f.ratio == 0 && VectorOnePass(k, static_cast<const Pixel*>(nullptr));
  const bool direct = one_pass && f.source.components == 4;
  const RgbaSource state = f.source.components == 3 || f.source_alpha == Alpha::kOpaque
                               ? RgbaSource::kOpaque
                           : straight ? RgbaSource::kStraight
                                      : RgbaSource::kPremultiplied;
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
    if (direct) {
      OnePass(k, f, reinterpret_cast<const Pixel*>(At<T>(f.source, sx1, y)),
              reinterpret_cast<Pixel*>(out + static_cast<ptrdiff_t>(sx1 - f.x1) * 4), sx2 - sx1,
              state);
      continue;
    }
    for (int x = sx1, n; x < sx2; x += n) {
      T* to = out + static_cast<ptrdiff_t>(x - f.x1) * 4;
      n = std::min(ChunkAt(to), sx2 - x);
      const T* from = At<T>(f.source, x, y);
      LoadAny<T>(f, from, buffer, n);
      if (one_pass) {
        OnePass(k, f, buffer, reinterpret_cast<Pixel*>(to), n, RgbaSource::kOpaque);
        continue;
      }
      if (f.ratio != 0) memcpy(original, buffer, static_cast<size_t>(n) * sizeof(Pixel));
      Rule(k, f, buffer, buffer, n);
      Store<T>(buffer, original, f.ratio, to, n);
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

void RenderRowsWith(const RowKernels& kernels, const Frame& frame, int y_begin, int y_end) {
  switch (frame.depth) {
    case Depth::kByte:
      return Rows<uint8_t>(kernels, frame, y_begin, y_end);
    case Depth::kShort:
      return Rows<uint16_t>(kernels, frame, y_begin, y_end);
    case Depth::kFloat:
      return Rows<float>(kernels, frame, y_begin, y_end);
  }
}

void RenderRows(const Frame& frame, int y_begin, int y_end) {
  RenderRowsWith(SelectRowKernels(), frame, y_begin, y_end);
}

}  // namespace ofx
}  // namespace denoir
