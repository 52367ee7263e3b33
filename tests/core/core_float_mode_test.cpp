// Every kernel set under the worst float mode a host thread could hand over:
// the same bytes as the scalar reference under the IEEE default, and the
// caller's mode back afterwards. The mode is the SSE control word, so x86-64
// only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/denoir_core.h"
#include "core/kernel_proof.h"
#include "core/row_kernels.h"
#include "tests/core/kernel_paths.h"
#include "tests/support/pixel_formats.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>

namespace denoir {
namespace {

using proof::Random;
using testing::AllPaths;
using testing::FormatOf;
using testing::PathName;
using testing::SameBytes;
using testing::Table;

// The caller's SSE control word: flush-to-zero, denormals-are-zero, rounding
// toward zero and every exception unmasked, the worst a host thread could
// hand over.
constexpr unsigned kHostileMode = 0x8000 /* FTZ */ | 0x0040 /* DAZ */ | 0x6000 /* toward zero */;

// Pixels whose IEEE results need denormals, rounding to nearest or a
// division that would trap with exceptions unmasked.
std::vector<PF_PixelFloat> FloatModePixels() {
  const float tiny = 0x1p-140f;     // a denormal
  const float third = 1.0f / 3.0f;  // quotients by it round
  std::vector<PF_PixelFloat> px = {
      {tiny, 1.0f, 0.5f, 0.25f},    // alpha m * A stays denormal
      {1.0f, 1.0f, tiny, 0.0f},     // colour tiny / 1 stays denormal
      {0.5f, 0x1p-3f, tiny, 0.0f},  // tiny / m is denormal
      {1.0f, third, 0.1f, 0.2f},    // round to nearest, not toward zero
      {1.0f, 0.0f, 0.0f, 0.0f},     // m = 0: the vector paths divide lanes by 0
      {1.0f, INFINITY, 1.0f, 0.0f},
  };
  Random rng{99};
  for (int i = 0; i < 250; ++i) {
    PF_PixelFloat p;
    float* c = &p.alpha;
    for (int j = 0; j < 4; ++j) c[j] = static_cast<float>(rng.Next() >> 40) * 0x1p-24f;
    px.push_back(p);
  }
  return px;
}

// Pixels of random bytes, for the integer formats.
template <typename Pixel>
std::vector<Pixel> RandomPixels(uint64_t seed) {
  std::vector<Pixel> px(4096);
  Random rng{seed};
  rng.Fill(reinterpret_cast<unsigned char*>(px.data()), px.size() * sizeof(Pixel));
  return px;
}

template <typename Pixel>
std::vector<Pixel> ModePixels();
template <>
std::vector<PF_PixelFloat> ModePixels<PF_PixelFloat>() {
  return FloatModePixels();
}
template <>
std::vector<PF_Pixel> ModePixels<PF_Pixel>() {
  return RandomPixels<PF_Pixel>(5);
}
template <>
std::vector<PF_Pixel16> ModePixels<PF_Pixel16>() {
  return RandomPixels<PF_Pixel16>(6);
}

template <typename Pixel>
void CheckCallerMode(const RowKernels& k) {
  const std::vector<Pixel> source = ModePixels<Pixel>();
  const int width = static_cast<int>(source.size());
  auto world_of = [&](std::vector<Pixel>& px) {
    PF_EffectWorld w{};
    w.data = px.data();
    w.rowbytes = width * static_cast<int>(sizeof(Pixel));
    w.width = width;
    w.height = 1;
    return w;
  };
  std::vector<Pixel> expected = source;
  PF_EffectWorld e = world_of(expected);
  RemoveBlackInPlaceWith(ScalarRowKernels(), &e, Table(), FormatOf<Pixel>());

  std::vector<Pixel> got = source;
  PF_EffectWorld g = world_of(got);
  const unsigned before = _mm_getcsr();
  _mm_setcsr(kHostileMode);
  RemoveBlackInPlaceWith(k, &g, Table(), FormatOf<Pixel>());
  const unsigned after = _mm_getcsr();
  _mm_setcsr(before);

  EXPECT_EQ(after, kHostileMode) << "the caller's mode was not restored";
  EXPECT_TRUE(SameBytes<Pixel>(reinterpret_cast<const unsigned char*>(expected.data()),
                               reinterpret_cast<const unsigned char*>(got.data()),
                               source.size() * sizeof(Pixel)))
      << sizeof(Pixel) << "-byte pixels";
}

class AnyPath : public ::testing::TestWithParam<const RowKernels*> {};
INSTANTIATE_TEST_SUITE_P(Paths, AnyPath, ::testing::ValuesIn(AllPaths()), PathName);

TEST_P(AnyPath, CallerFloatModeChangesNoResultAndIsRestored) {
  CheckCallerMode<PF_PixelFloat>(*GetParam());
  CheckCallerMode<PF_Pixel16>(*GetParam());
  CheckCallerMode<PF_Pixel>(*GetParam());
}

TEST(FloatMode, TheModePixelsNeedIeeeArithmetic) {
  // Under flush-to-zero the first three pixels lose their denormal results,
  // so the test above would see it.
  const std::vector<PF_PixelFloat> px = FloatModePixels();
  std::vector<PF_PixelFloat> ieee = px;
  ScalarRowKernels().row_float(ieee.data(), 3);
  EXPECT_EQ(std::fpclassify(ieee[0].alpha), FP_SUBNORMAL);
  EXPECT_EQ(std::fpclassify(ieee[1].green), FP_SUBNORMAL);
  EXPECT_EQ(std::fpclassify(ieee[2].green), FP_SUBNORMAL);
}

TEST(FloatMode, PublicOperationsRestoreTheCallersMode) {
  std::vector<PF_PixelFloat> px = FloatModePixels();
  PF_EffectWorld w{};
  w.data = px.data();
  w.rowbytes = static_cast<int>(px.size() * sizeof(PF_PixelFloat));
  w.width = static_cast<int>(px.size());
  w.height = 1;
  std::vector<PF_Pixel> row(33, PF_Pixel{200, 10, 20, 30});
  const unsigned before = _mm_getcsr();
  _mm_setcsr(kHostileMode);
  RemoveBlackInPlace(&w, Table(), PixelFormatFloat);
  const unsigned after_in_place = _mm_getcsr();
  RemoveBlackRow8(row.data(), row.data(), static_cast<int32_t>(row.size()), Table());
  const unsigned after_row = _mm_getcsr();
  _mm_setcsr(before);
  EXPECT_EQ(after_in_place, kHostileMode);
  EXPECT_EQ(after_row, kHostileMode);
  EXPECT_EQ(std::fpclassify(px[0].alpha), FP_SUBNORMAL);
  EXPECT_EQ(row[5].alpha, 200 * 30 >> 8);
}

}  // namespace
}  // namespace denoir

#endif
