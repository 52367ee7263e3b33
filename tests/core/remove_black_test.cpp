/*
 * Runs RemoveBlackInPlace and RemoveBlackRow8 on 8-bit, 16-bit and float pixels. The case tables
 * fix the arithmetic: alpha is multiplied by the largest colour m, and the colours are divided by
 * it. They go one pixel at a time through Convert, which the traversal tests then use as their
 * reference for whole images. Those tests cover padding, negative strides, empty sizes and unknown
 * formats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/denoir_core.h"
#include "tests/support/pixel_formats.h"
#include "tests/support/reference_table.h"

namespace denoir {
namespace {

const std::vector<uint8_t>& Table() { return testing::ReferenceTable(); }

using testing::FormatOf;

// Converts one pixel through a 1 x 1 image.
template <typename Pixel>
Pixel Convert(Pixel p) {
  // The world points at the by-value parameter, so the conversion overwrites this copy and the
  // caller's pixel stays as it was.
  PF_EffectWorld world{};
  world.data = &p;
  world.rowbytes = sizeof(Pixel);
  world.width = world.height = 1;
  RemoveBlackInPlace(&world, Table().data(), FormatOf<Pixel>());
  return p;
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Equal bit patterns; a NaN expected matches any NaN.
::testing::AssertionResult SameFloat(float expected, float actual) {
  // Comparing bits tells -0 from +0, which == would treat as equal. NaN needs its own branch
  // because its payload and sign may differ between correct results.
  if (std::isnan(expected) ? std::isnan(actual) : Bits(expected) == Bits(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected " << expected << " (0x" << std::hex << Bits(expected) << "), got " << actual
         << " (0x" << Bits(actual) << ")";
}

struct Case8 {
  PF_Pixel in, out;
};

TEST(RemoveBlack8, CaseTable) {
  // Alpha becomes alpha * m / 256 and a colour x * 256 / m capped at 255, both cut down. For {128,
  // 200, 100, 50}, m is 200, so alpha is 25600 / 256 = 100, red 255, green 128 and blue 64.
  // Dividing by 256 and not 255 is why an opaque white pixel ends with alpha 254. Black has m = 0
  // and becomes all zero.
  const Case8 cases[] = {
      {{255, 255, 128, 0}, {254, 255, 128, 0}},  {{255, 255, 255, 255}, {254, 255, 255, 255}},
      {{255, 128, 64, 32}, {127, 255, 128, 64}}, {{128, 200, 100, 50}, {100, 255, 128, 64}},
      {{0, 200, 100, 50}, {0, 255, 128, 64}},    {{255, 3, 2, 1}, {2, 255, 170, 85}},
      {{255, 2, 1, 0}, {1, 255, 128, 0}},        {{255, 1, 0, 0}, {0, 255, 0, 0}},
      {{255, 10, 10, 10}, {9, 255, 255, 255}},   {{255, 0, 0, 0}, {0, 0, 0, 0}},
      {{200, 0, 0, 255}, {199, 0, 0, 255}},      {{77, 0, 254, 0}, {76, 0, 255, 0}},
  };
  for (const Case8& c : cases) {
    const PF_Pixel r = Convert(c.in);
    EXPECT_EQ((std::vector<int>{r.alpha, r.red, r.green, r.blue}),
              (std::vector<int>{c.out.alpha, c.out.red, c.out.green, c.out.blue}))
        << "source " << int(c.in.alpha) << "," << int(c.in.red) << "," << int(c.in.green) << ","
        << int(c.in.blue);
  }
}

struct Case16 {
  PF_Pixel16 in, out;
};

TEST(RemoveBlack16, CaseTable) {
  // Full scale is 32768 here, so alpha at full scale comes out as exactly m. With m = 3, colours 1
  // and 2 give 32768 / 3 = 10922 and 65536 / 3 = 21845, both cut down. In the last case alpha is
  // 65535 * 65535 / 32768 = 131068, which does not fit in 16 bits and leaves 131068 - 65536 =
  // 65532.
  const Case16 cases[] = {
      {{32768, 32768, 16384, 0}, {32768, 32768, 16384, 0}},
      {{32768, 16384, 8192, 0}, {16384, 32768, 16384, 0}},
      {{32768, 200, 100, 50}, {200, 32768, 16384, 8192}},
      {{32768, 3, 1, 2}, {3, 32768, 10922, 21845}},
      {{32767, 32767, 0, 0}, {32766, 32768, 0, 0}},
      {{32768, 1, 0, 0}, {1, 32768, 0, 0}},
      {{32768, 0, 0, 0}, {0, 0, 0, 0}},
      {{16384, 32768, 32768, 32768}, {16384, 32768, 32768, 32768}},
      {{0, 0, 7, 3}, {0, 0, 32768, 14043}},
      {{65535, 0, 0, 65535}, {65532, 0, 0, 32768}},  // beyond full scale: low 16 bits kept
  };
  for (const Case16& c : cases) {
    const PF_Pixel16 r = Convert(c.in);
    EXPECT_EQ((std::vector<int>{r.alpha, r.red, r.green, r.blue}),
              (std::vector<int>{c.out.alpha, c.out.red, c.out.green, c.out.blue}))
        << "source " << c.in.alpha << "," << c.in.red << "," << c.in.green << "," << c.in.blue;
  }
}

struct CaseFloat {
  PF_PixelFloat in, out;
  const char* note;
};

TEST(RemoveBlackFloat, CaseTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Written as bits so that the boundary cases sit exactly on this float and one step above it. At
  // the threshold the colours become zero, but alpha is still multiplied by m.
  const float threshold = FromBits(0x3727C5AC);
  const float denorm = FromBits(0x00000123);
  // The expected values fit a maximum that starts from red and takes green or blue only when it
  // compares greater. A NaN in red therefore stays as m, fails the threshold test and zeroes the
  // colours, while a NaN in green or blue is passed over and spoils just its own channel. The
  // denormal cases would fail if the conversion ran with denormals flushed to zero.
  const CaseFloat cases[] = {
      {{1.0f, 0.5f, 0.25f, 0.0f}, {0.5f, 1.0f, 0.5f, 0.0f}, "plain"},
      {{1.0f, 0.75f, 0.5f, 0.25f}, {0.75f, 1.0f, 0.6666667f, 0.33333334f}, "rounded quotients"},
      {{1.0f, 2.0f, 1.0f, 0.5f}, {2.0f, 1.0f, 0.5f, 0.25f}, "alpha above 1"},
      {{0.0f, 0.5f, 0.25f, 0.0f}, {0.0f, 1.0f, 0.5f, 0.0f}, "zero alpha still divided"},
      {{1.0f, threshold, 0.0f, 0.0f}, {threshold, 0.0f, 0.0f, 0.0f}, "m at the threshold"},
      {{1.0f, std::nextafter(threshold, 1.0f), 0.0f, 0.0f},
       {std::nextafter(threshold, 1.0f), 1.0f, 0.0f, 0.0f},
       "m one step above the threshold"},
      {{1.0f, 0.00002f, 0.0f, 0.0f}, {0.00002f, 1.0f, 0.0f, 0.0f}, "above the threshold"},
      {{1.0f, -0.5f, -0.25f, -1.0f}, {-0.25f, 0.0f, 0.0f, 0.0f}, "all negative"},
      {{1.0f, -0.5f, 0.25f, 0.0f}, {0.25f, -2.0f, 1.0f, 0.0f}, "negative divided"},
      {{1.0f, nan, 0.5f, 0.25f}, {nan, 0.0f, 0.0f, 0.0f}, "NaN red"},
      {{1.0f, 0.5f, nan, 0.25f}, {0.5f, 1.0f, nan, 0.5f}, "NaN green"},
      {{1.0f, 0.5f, 0.25f, nan}, {0.5f, 1.0f, 0.5f, nan}, "NaN blue"},
      {{1.0f, inf, 0.5f, 0.0f}, {inf, nan, 0.0f, 0.0f}, "inf / inf"},
      {{0.0f, inf, 0.5f, 0.0f}, {nan, nan, 0.0f, 0.0f}, "inf * 0"},
      {{1.0f, 1.0f, denorm, 0.0f}, {1.0f, 1.0f, denorm, 0.0f}, "denormal colour kept"},
      {{denorm, 1.0f, 0.5f, 0.0f}, {denorm, 1.0f, 0.5f, 0.0f}, "denormal alpha kept"},
      {{1.0f, denorm, 0.0f, 0.0f}, {denorm, 0.0f, 0.0f, 0.0f}, "denormal m below threshold"},
      {{-0.0f, 0.0f, -0.0f, 0.0f}, {-0.0f, 0.0f, 0.0f, 0.0f}, "colours become +0, alpha +0 * -0"},
      // x / m and x * (1 / m) differ in the last bit here: true division.
      {{1.0f, FromBits(0x3ebdf3b6), FromBits(0x3c13e653), 0.0f},
       {FromBits(0x3ebdf3b6), 1.0f, FromBits(0x3cc75364), 0.0f},
       "true division"},
  };
  for (const CaseFloat& c : cases) {
    const PF_PixelFloat r = Convert(c.in);
    EXPECT_TRUE(SameFloat(c.out.alpha, r.alpha)) << c.note << " alpha";
    EXPECT_TRUE(SameFloat(c.out.red, r.red)) << c.note << " red";
    EXPECT_TRUE(SameFloat(c.out.green, r.green)) << c.note << " green";
    EXPECT_TRUE(SameFloat(c.out.blue, r.blue)) << c.note << " blue";
  }
}

// Ties the bit pattern used in the case table to the literal, so the two cannot drift apart.
TEST(RemoveBlackFloat, ThresholdIsTheNearestFloatToOneHundredThousandth) {
  // m exactly 0.00001f must take the zero branch; one step up must divide.
  EXPECT_EQ(Bits(0.00001f), 0x3727C5ACu);
}

// An image of H rows of W pixels at a stride with padding, filled with a
// pattern; rows can be laid out bottom-up (negative rowbytes).
template <typename Pixel>
struct Image {
  int width, height, pad_bytes;
  bool bottom_up;
  std::vector<unsigned char> bytes;

  Image(int w, int h, int pad, bool flip) : width(w), height(h), pad_bytes(pad), bottom_up(flip) {
    // At least one row is allocated even for a height of zero or less. The fill covers the padding
    // too, and since 37 is odd its bytes repeat only after 256 steps, so a misplaced write is
    // likely to change something.
    bytes.resize(static_cast<size_t>(Stride()) * (h > 0 ? h : 1));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  }
  int Stride() const { return width * static_cast<int>(sizeof(Pixel)) + pad_bytes; }
  PF_EffectWorld World() {
    PF_EffectWorld w{};
    w.width = width;
    w.height = height;
    w.rowbytes = bottom_up ? -Stride() : Stride();
    // With bottom-up rows, data points at the last physical row and the negative rowbytes steps
    // back towards the start of the buffer. For 7 PF_Pixel at 4 bytes, 4 bytes of padding and 5
    // rows, the stride is 32, data is at offset 128, and the rows follow at 128, 96, 64, 32 and 0.
    w.data = bottom_up ? bytes.data() + static_cast<size_t>(Stride()) * (height - 1) : bytes.data();
    return w;
  }
  // Logical row r, first row first.
  Pixel* Row(int r) {
    // Must mirror the layout that World describes, or the tests would compare different rows from
    // those converted.
    const int physical = bottom_up ? height - 1 - r : r;
    return reinterpret_cast<Pixel*>(bytes.data() + static_cast<size_t>(Stride()) * physical);
  }
};

template <typename Pixel>
class Traversal : public ::testing::Test {};
using PixelTypes = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
// Typed suites register under names such as Traversal/0, so the plain TEST named Traversal further
// down forms a suite of its own.
TYPED_TEST_SUITE(Traversal, PixelTypes);

TYPED_TEST(Traversal, PaddingUntouchedAndEveryPixelConverted) {
  using Pixel = TypeParam;
  Image<Pixel> image(5, 4, 12, false);  // padding keeps every row aligned, as a host's does
  // The conversion overwrites its input, so the source pixels and the padding have to be saved
  // first.
  const std::vector<unsigned char> before = image.bytes;
  PF_EffectWorld world = image.World();
  RemoveBlackInPlace(&world, Table().data(), FormatOf<Pixel>());
  for (int r = 0; r < image.height; ++r) {
    const size_t row_start = static_cast<size_t>(image.Stride()) * r;
    for (int x = 0; x < image.width; ++x) {
      Pixel original;
      std::memcpy(&original, before.data() + row_start + x * sizeof(Pixel), sizeof original);
      // The single-pixel result is the reference, so a pixel skipped, converted twice or read from
      // the wrong place shows up as a difference.
      const Pixel expected = Convert(original);
      EXPECT_EQ(0, std::memcmp(&expected, image.Row(r) + x, sizeof(Pixel))) << r << "," << x;
    }
    for (int b = 0; b < image.pad_bytes; ++b) {
      const size_t at = row_start + image.width * sizeof(Pixel) + b;
      EXPECT_EQ(before[at], image.bytes[at]) << "padding of row " << r;
    }
  }
}

TYPED_TEST(Traversal, BottomUpRowsMatchTopDown) {
  using Pixel = TypeParam;
  Image<Pixel> top_down(7, 5, 4, false);
  Image<Pixel> bottom_up(7, 5, 4, true);
  // Both images have the same bytes in physical order, which means different logical rows. Copying
  // row by row gives them the same picture before the conversion.
  for (int r = 0; r < 5; ++r) std::memcpy(bottom_up.Row(r), top_down.Row(r), 7 * sizeof(Pixel));
  PF_EffectWorld a = top_down.World();
  PF_EffectWorld b = bottom_up.World();
  RemoveBlackInPlace(&a, Table().data(), FormatOf<Pixel>());
  RemoveBlackInPlace(&b, Table().data(), FormatOf<Pixel>());
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(0, std::memcmp(top_down.Row(r), bottom_up.Row(r), 7 * sizeof(Pixel))) << r;
  }
}

TYPED_TEST(Traversal, EmptyImagesAndUnknownFormatsTouchNothing) {
  using Pixel = TypeParam;
  struct Shape {
    int width, height;
    PixelFormatCode format;
  };
  // Sizes of zero and below, then two format codes that belong to none of the pixel types.
  const Shape shapes[] = {
      {0, 3, FormatOf<Pixel>()},  {3, 0, FormatOf<Pixel>()},       {-2, 3, FormatOf<Pixel>()},
      {3, -1, FormatOf<Pixel>()}, {3, 3, 0x61726762 /* "bgra" */}, {3, 3, 0},
  };
  for (const Shape& s : shapes) {
    // The buffer stays a full 3 x 3 image and only the world's size is changed, so a stray write
    // lands in real memory and the comparison sees it.
    Image<Pixel> image(3, 3, 0, false);
    const std::vector<unsigned char> before = image.bytes;
    PF_EffectWorld world = image.World();
    world.width = s.width;
    world.height = s.height;
    RemoveBlackInPlace(&world, Table().data(), s.format);
    EXPECT_EQ(before, image.bytes) << s.width << "x" << s.height << " format " << s.format;
  }
}

TEST(Traversal, DeepFormatsNeverReadTheTable) {
  Image<PF_Pixel16> deep(4, 2, 0, false);
  Image<PF_PixelFloat> flt(4, 2, 0, false);
  PF_EffectWorld a = deep.World(), b = flt.World();
  // Neither address 16 nor null is readable on usual platforms, so a single table lookup would
  // crash the test. Reaching the end is the real check.
  const auto* garbage = reinterpret_cast<const uint8_t*>(uintptr_t{16});
  RemoveBlackInPlace(&a, garbage, PixelFormat16);
  RemoveBlackInPlace(&b, nullptr, PixelFormatFloat);
  EXPECT_EQ(Convert(PF_Pixel16{32768, 3, 1, 2}).green, 10922);  // still sane afterwards
}

TEST(RemoveBlackRow8, SeparateDestinationMatchesInPlaceAndKeepsSource) {
  // The products wrap at 256 in the casts, which spreads the channel values. The row calls below
  // convert 299 of the 300 pixels, leaving the last as a guard against writing too far. An odd
  // count also leaves a remainder for a loop that handles pixels in even-sized groups.
  std::vector<PF_Pixel> source(300);
  for (size_t i = 0; i < source.size(); ++i) {
    source[i] = PF_Pixel{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13 + 1),
                         static_cast<uint8_t>(i * 29 + 2), static_cast<uint8_t>(i * 3)};
  }
  const std::vector<PF_Pixel> original = source;
  std::vector<PF_Pixel> destination(300, PF_Pixel{1, 2, 3, 4});
  RemoveBlackRow8(source.data(), destination.data(), 299, Table().data());
  // The in-place run needs its own copy, because source must stay unchanged for the check that
  // follows.
  std::vector<PF_Pixel> in_place = original;
  RemoveBlackRow8(in_place.data(), in_place.data(), 299, Table().data());

  EXPECT_EQ(0, std::memcmp(original.data(), source.data(), 300 * sizeof(PF_Pixel)));
  EXPECT_EQ(0, std::memcmp(in_place.data(), destination.data(), 299 * sizeof(PF_Pixel)));
  const PF_Pixel last = destination[299];
  EXPECT_EQ((std::vector<int>{last.alpha, last.red, last.green, last.blue}),
            (std::vector<int>{1, 2, 3, 4}));
  // Links the row function to the path through RemoveBlackInPlace, pixel by pixel.
  for (int i = 0; i < 299; ++i) {
    const PF_Pixel one = Convert(original[i]);
    ASSERT_EQ(0, std::memcmp(&one, &destination[i], sizeof one)) << i;
  }

  // A count of zero or less is valid input and means no work, so the first pixel must keep its 9.
  for (int count : {0, -5}) {
    std::vector<PF_Pixel> untouched(4, PF_Pixel{9, 9, 9, 9});
    RemoveBlackRow8(original.data(), untouched.data(), count, Table().data());
    EXPECT_EQ(untouched[0].alpha, 9) << count;
  }
}

}  // namespace
}  // namespace denoir
