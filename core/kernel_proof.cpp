#include "core/kernel_proof.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/float_mode.h"
#include "core/scalar_kernels.h"

namespace denoir {
namespace proof {
namespace {

float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Equal bit patterns, except that any NaN equals any NaN: which payload
// survives a product of two NaNs depends on operand order.
bool SameChannel(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

bool SamePixel(const PF_PixelFloat& a, const PF_PixelFloat& b) {
  return SameChannel(a.alpha, b.alpha) && SameChannel(a.red, b.red) &&
         SameChannel(a.green, b.green) && SameChannel(a.blue, b.blue);
}
bool SamePixel(const PF_Pixel16& a, const PF_Pixel16& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool SamePixel(const PF_Pixel& a, const PF_Pixel& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SamePixel(const RgbaPixel8& a, const RgbaPixel8& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool SamePixel(const RgbaPixel16& a, const RgbaPixel16& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool SamePixel(const RgbaPixelFloat& a, const RgbaPixelFloat& b) {
  return SameChannel(a.alpha, b.alpha) && SameChannel(a.red, b.red) &&
         SameChannel(a.green, b.green) && SameChannel(a.blue, b.blue);
}

std::string Describe(const PF_Pixel& p) {
  char s[64];
  std::snprintf(s, sizeof s, "(%u, %u, %u, %u)", p.alpha, p.red, p.green, p.blue);
  return s;
}
std::string Describe(const PF_Pixel16& p) {
  char s[64];
  std::snprintf(s, sizeof s, "(%u, %u, %u, %u)", p.alpha, p.red, p.green, p.blue);
  return s;
}
std::string Describe(const PF_PixelFloat& p) {
  char s[128];
  std::snprintf(s, sizeof s, "(%a, %a, %a, %a)", p.alpha, p.red, p.green, p.blue);
  return s;
}

// The R, G, B, A pixels, described in the order A, R, G, B as the others.
std::string Describe(const RgbaPixel8& p) {
  return Describe(PF_Pixel{p.alpha, p.red, p.green, p.blue});
}
std::string Describe(const RgbaPixel16& p) {
  return Describe(PF_Pixel16{p.alpha, p.red, p.green, p.blue});
}
std::string Describe(const RgbaPixelFloat& p) {
  return Describe(PF_PixelFloat{p.alpha, p.red, p.green, p.blue});
}

// Compares pixel by pixel and records the first difference.
template <typename Pixel>
void Compare(const char* what, const std::vector<Pixel>& source, const std::vector<Pixel>& expected,
             const std::vector<Pixel>& got, Outcome& out) {
  out.pixels += source.size();
  if (!out.Same()) return;
  for (size_t i = 0; i < source.size(); ++i) {
    if (!SamePixel(expected[i], got[i])) {
      out.first_difference = std::string(what) + ": source " + Describe(source[i]) + " expected " +
                             Describe(expected[i]) + " got " + Describe(got[i]);
      return;
    }
  }
}

// The same pixels in the R, G, B, A order.
template <typename Rgba, typename Argb>
std::vector<Rgba> ToRgba(const std::vector<Argb>& source) {
  std::vector<Rgba> out(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    out[i] = Rgba{source[i].red, source[i].green, source[i].blue, source[i].alpha};
  }
  return out;
}

// An R, G, B, A kernel against its scalar reference, into a separate
// destination and in place; counted as the A, R, G, B check's pixels.
// Kernels that are the reference are not run.
template <typename Rgba, typename Kernel, typename Reference>
void CheckRgba(const char* what, const std::vector<Rgba>& source, Kernel kernel,
               Reference reference, Outcome& out) {
  if (kernel == reference) return;  // a set that takes the reference's own row
  const int32_t n = static_cast<int32_t>(source.size());
  std::vector<Rgba> expected(source.size()), got(source.size());
  reference(source.data(), expected.data(), n);
  kernel(source.data(), got.data(), n);
  Compare(what, source, expected, got, out);
  got = source;
  kernel(got.data(), got.data(), n);
  Compare(what, source, expected, got, out);
  out.pixels -= 2 * source.size();
}

// A row to a premultiplied destination against its scalar reference, from a
// straight, a premultiplied and an opaque source, into a separate destination
// and in place; counted as the A, R, G, B check's pixels. args follow the source
// state (the 8-bit table).
template <typename Rgba, typename Kernel, typename... Args>
void CheckPremultiplied(const char* what, const std::vector<Rgba>& source, Kernel kernel,
                        Kernel reference, Outcome& out, Args... args) {
  if (kernel == reference) return;
  const int32_t n = static_cast<int32_t>(source.size());
  std::vector<Rgba> expected(source.size()), got(source.size());
  for (const RgbaSource state :
       {RgbaSource::kStraight, RgbaSource::kPremultiplied, RgbaSource::kOpaque}) {
    const std::string name =
        std::string(what) + (state == RgbaSource::kStraight        ? " from straight"
                             : state == RgbaSource::kPremultiplied ? " from premultiplied"
                                                                   : " from opaque");
    reference(source.data(), expected.data(), n, state, args...);
    kernel(source.data(), got.data(), n, state, args...);
    Compare(name.c_str(), source, expected, got, out);
    got = source;
    kernel(got.data(), got.data(), n, state, args...);
    Compare((name + " in place").c_str(), source, expected, got, out);
    out.pixels -= 2 * source.size();
  }
}

// Runs the scalar rule and the kernel on copies of a source row and compares;
// keeps its buffers from one row to the next.
struct Checker {
  const RowKernels& k;
  const uint8_t* table;
  Outcome out;
  std::vector<PF_Pixel> expected8, got8, separate8;
  std::vector<PF_Pixel16> expected16, got16;
  std::vector<PF_PixelFloat> expected_float, got_float;

  void Check(const std::vector<PF_Pixel>& source) {
    const int32_t n = static_cast<int32_t>(source.size());
    expected8.resize(source.size());
    scalar::RemoveBlackRow8(source.data(), expected8.data(), n, table);
    got8 = source;
    k.row8(got8.data(), got8.data(), n, table);
    Compare("8-bit in place", source, expected8, got8, out);
    separate8.resize(source.size());
    k.row8(source.data(), separate8.data(), n, table);
    Compare("8-bit to a separate destination", source, expected8, separate8, out);
    out.pixels -= source.size();  // one pixel, two forms
    // The R, G, B, A row: the same bytes in the other order.
    std::vector<RgbaPixel8> expected_rgba = ToRgba<RgbaPixel8>(expected8);
    std::vector<RgbaPixel8> rgba = ToRgba<RgbaPixel8>(source), got_rgba(source.size());
    RgbaRow8With(k, rgba.data(), got_rgba.data(), n, table);
    Compare("8-bit R, G, B, A", rgba, expected_rgba, got_rgba, out);
    RgbaRow8With(k, rgba.data(), rgba.data(), n, table);
    Compare("8-bit R, G, B, A in place", ToRgba<RgbaPixel8>(source), expected_rgba, rgba, out);
    out.pixels -= 2 * source.size();
    CheckPremultiplied("8-bit R, G, B, A to premultiplied", ToRgba<RgbaPixel8>(source),
                       k.premultiplied8, ScalarRowKernels().premultiplied8, out, table);
    CheckMixed(ToRgba<RgbaPixel8>(source));
  }

  // The mixed R, G, B, A row at a blend of 0.25, at one half (a weight of
  // its own in the vector row) and at an odd ratio above it, into a separate
  // destination and in place.
  void CheckMixed(const std::vector<RgbaPixel8>& source) {
    if (k.mixed_rgba8 == nullptr || k.mixed_rgba8 == ScalarRowKernels().mixed_rgba8) return;
    const int32_t n = static_cast<int32_t>(source.size());
    std::vector<RgbaPixel8> expected(source.size()), got(source.size());
    for (const int32_t ratio : {0x4000, 0x8000, 0xB6DB}) {
      scalar::MixedRgbaRow8(source.data(), expected.data(), n, ratio, table);
      k.mixed_rgba8(source.data(), got.data(), n, ratio, table);
      Compare("8-bit R, G, B, A mixed", source, expected, got, out);
      got = source;
      k.mixed_rgba8(got.data(), got.data(), n, ratio, table);
      Compare("8-bit R, G, B, A mixed in place", source, expected, got, out);
      out.pixels -= 2 * source.size();
    }
  }

  void Check(const std::vector<PF_Pixel16>& source) {
    const int32_t n = static_cast<int32_t>(source.size());
    expected16 = source;
    scalar::RemoveBlackRow16(expected16.data(), n);
    // Under the mode a caller may have and under the one the pass sets.
    for (const unsigned mode : {IeeeFloatMode::kIeeeDefault, IeeeFloatMode::kTowardZero}) {
      const IeeeFloatMode row_mode(mode);
      got16 = source;
      k.row16(got16.data(), n);
      Compare(mode == IeeeFloatMode::kIeeeDefault ? "16-bit" : "16-bit rounding toward zero",
              source, expected16, got16, out);
      CheckRgba("16-bit R, G, B, A at full scale 65535", ToRgba<RgbaPixel16>(source), k.rgba16,
                scalar::RemoveBlackRgbaRow16, out);
      CheckPremultiplied("16-bit R, G, B, A to premultiplied", ToRgba<RgbaPixel16>(source),
                         k.premultiplied16, ScalarRowKernels().premultiplied16, out);
    }
    out.pixels -= source.size();  // one pixel, two modes
  }

  void Check(const std::vector<PF_PixelFloat>& source) {
    const int32_t n = static_cast<int32_t>(source.size());
    expected_float = source;
    scalar::RemoveBlackRowFloat(expected_float.data(), n);
    got_float = source;
    k.row_float(got_float.data(), n);
    Compare("float", source, expected_float, got_float, out);
    CheckRgba("float R, G, B, A", ToRgba<RgbaPixelFloat>(source), k.rgba_float,
              scalar::RemoveBlackRgbaRowFloat, out);
    CheckPremultiplied("float R, G, B, A to premultiplied", ToRgba<RgbaPixelFloat>(source),
                       k.premultiplied_float, ScalarRowKernels().premultiplied_float, out);
  }
};

const uint32_t kFloatSpecialBits[] = {
    0x00000000, 0x80000000,              // +0, -0
    0x00000001, 0x80000001,              // smallest denormals
    0x007FFFFF, 0x807FFFFF,              // largest denormals
    0x00800000, 0x80800000,              // smallest normals
    0x7FC00000, 0xFFC00000,              // quiet NaNs of both signs
    0x7FC12345, 0xFFFFFFFF,              // quiet NaNs with payloads
    0x7F800001, 0xFFA00000,              // signalling NaNs
    0x7F800000, 0xFF800000,              // infinities
    0x3727C5AC, 0x3727C5AB, 0x3727C5AD,  // the threshold and its neighbours
    0xB727C5AC,                          // minus the threshold
    0x3F800000, 0xBF800000,              // +-1
    0x3F000000, 0xBE800000,              // 0.5, -0.25
    0x3F7FFFFF, 0x3F800001,              // either side of 1
    0x40400000,                          // 3
    0x7F7FFFFF, 0xFF7FFFFF,              // +-FLT_MAX
    0x1E3CE508,                          // 1e-20: products underflow
    0x7E967699,                          // 1e38: quotients overflow
};

}  // namespace

Outcome& Outcome::operator+=(const Outcome& other) {
  pixels += other.pixels;
  corrections += other.corrections;
  if (Same()) first_difference = other.first_difference;
  return *this;
}

Outcome Row8Triples(const RowKernels& k, const uint8_t* table, uint8_t alpha, int r_begin,
                    int r_end, int r_step) {
  IeeeFloatMode mode;
  Checker check{k, table, {}, {}, {}, {}, {}, {}, {}, {}};
  std::vector<PF_Pixel> source(65536);
  for (int r = r_begin; r < r_end && check.out.Same(); r += r_step) {
    for (int gb = 0; gb < 65536; ++gb) {
      source[gb] = PF_Pixel{alpha, static_cast<uint8_t>(r), static_cast<uint8_t>(gb >> 8),
                            static_cast<uint8_t>(gb)};
    }
    check.Check(source);
  }
  return check.out;
}

Outcome Row8Pairs(const RowKernels& k, const uint8_t* table) {
  IeeeFloatMode mode;
  Checker check{k, table, {}, {}, {}, {}, {}, {}, {}, {}};
  std::vector<PF_Pixel> source;
  source.reserve(3 * 256);
  for (int m = 0; m < 256 && check.out.Same(); ++m) {
    source.clear();
    for (int x = 0; x < 256; ++x) {
      const auto a = static_cast<uint8_t>(x);
      const auto big = static_cast<uint8_t>(m);
      const auto c = static_cast<uint8_t>(x % (m + 1));
      const auto d = static_cast<uint8_t>(m - c);
      source.push_back(PF_Pixel{a, big, c, d});
      source.push_back(PF_Pixel{a, d, big, c});
      source.push_back(PF_Pixel{a, c, d, big});
    }
    check.Check(source);
  }
  return check.out;
}

Outcome Row16Largest(const RowKernels& k, const std::vector<uint32_t>& largest, uint32_t top) {
  IeeeFloatMode mode;
  Checker check{k, nullptr, {}, {}, {}, {}, {}, {}, {}, {}};
  std::vector<PF_Pixel16> source(top + 1);
  for (size_t i = 0; i < largest.size() && check.out.Same(); ++i) {
    const uint32_t m = largest[i];
    uint32_t c = 0;  // x % (m + 1)
    for (uint32_t x = 0; x <= top; ++x, c = c == m ? 0 : c + 1) {
      const auto a = static_cast<uint16_t>(x);
      const auto big = static_cast<uint16_t>(m);
      const auto c1 = static_cast<uint16_t>(c);
      const auto c2 = static_cast<uint16_t>(m - c);
      switch (x % 3) {
        case 0:
          source[x] = PF_Pixel16{a, big, c1, c2};
          break;
        case 1:
          source[x] = PF_Pixel16{a, c2, big, c1};
          break;
        default:
          source[x] = PF_Pixel16{a, c1, c2, big};
          break;
      }
    }
    // Where a single-precision quotient rounded to nearest truncates one too
    // high, so that a sweep shows that it reaches the inputs the vector
    // paths round toward zero for.
    for (uint32_t x = 1; x < m; ++x) {
      const float q = static_cast<float>(x << 15) / static_cast<float>(m);
      if (static_cast<uint32_t>(q) * m > x << 15) ++check.out.corrections;
    }
    check.Check(source);
  }
  return check.out;
}

Outcome Row16Random(const RowKernels& k, uint64_t seed, uint32_t pixels) {
  IeeeFloatMode mode;
  Checker check{k, nullptr, {}, {}, {}, {}, {}, {}, {}, {}};
  Random rng{seed};
  std::vector<PF_Pixel16> source(pixels);
  for (PF_Pixel16& p : source) {
    const uint64_t r = rng.Next();
    p = PF_Pixel16{static_cast<uint16_t>(r), static_cast<uint16_t>(r >> 16),
                   static_cast<uint16_t>(r >> 32), static_cast<uint16_t>(r >> 48)};
  }
  check.Check(source);
  return check.out;
}

int FloatSpecialCount() {
  return static_cast<int>(sizeof kFloatSpecialBits / sizeof kFloatSpecialBits[0]);
}
float FloatSpecial(int i) { return FromBits(kFloatSpecialBits[i]); }

Outcome RowFloatSpecials(const RowKernels& k) {
  IeeeFloatMode mode;
  Checker check{k, nullptr, {}, {}, {}, {}, {}, {}, {}, {}};
  const int n = FloatSpecialCount();
  std::vector<PF_PixelFloat> source;
  source.reserve(static_cast<size_t>(n) * n * n);
  for (int a = 0; a < n; ++a) {
    source.clear();
    for (int r = 0; r < n; ++r) {
      for (int g = 0; g < n; ++g) {
        for (int b = 0; b < n; ++b) {
          source.push_back(
              PF_PixelFloat{FloatSpecial(a), FloatSpecial(r), FloatSpecial(g), FloatSpecial(b)});
        }
      }
    }
    check.Check(source);
  }
  return check.out;
}

Outcome RowFloatRandom(const RowKernels& k, uint64_t seed, uint32_t pixels) {
  IeeeFloatMode mode;
  Checker check{k, nullptr, {}, {}, {}, {}, {}, {}, {}, {}};
  Random rng{seed};
  std::vector<PF_PixelFloat> source(pixels);
  for (uint32_t i = 0; i < pixels; ++i) {
    float c[4];
    for (float& f : c) {
      const uint64_t r = rng.Next();
      if (i % 2 == 0) {
        f = FromBits(static_cast<uint32_t>(r));
      } else {
        // -0.25 .. 1.75 in steps of 2^-24, with a small chance of being tiny.
        f = static_cast<float>(static_cast<int64_t>(r >> 39) - (1 << 22)) * 0x1p-24f;
        if ((r & 0xF) == 0) f *= 0x1p-20f;
      }
    }
    source[i] = PF_PixelFloat{c[0], c[1], c[2], c[3]};
  }
  check.Check(source);
  return check.out;
}

}  // namespace proof
}  // namespace denoir
