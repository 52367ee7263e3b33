// The R, G, B, A rows of every kernel set against the scalar reference at
// every width and start, and the instruction-set cap that picks the sets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel_proof.h"
#include "core/row_kernels.h"
#include "core/scalar_kernels.h"
#include "tests/core/kernel_paths.h"

namespace denoir::testing {
namespace {

using proof::Random;

// Bytes at the end of their own allocation behind a prefix of offset bytes,
// so that the sanitizer catches any access past them and the prefix shows a
// write before them.
struct Run {
  std::unique_ptr<unsigned char[]> bytes;
  size_t size;
  // The allocation is exactly offset + n bytes with no slack, so the row's last byte is the
  // allocation's last. The prefix gets random bytes too, so a stray write there is likely to
  // change them.
  Run(size_t offset, size_t n, Random& rng)
      : bytes(new unsigned char[offset + n]), size(offset + n) {
    rng.Fill(bytes.get(), size);
  }
};

// One row kind: the set's row and the reference's, called alike.
template <typename Pixel>
using RowCall = void (*)(const RowKernels& k, const Pixel* src, Pixel* dst, int32_t count);

// For each width and start, the scalar row gives the expected pixels, then the set under test runs
// into a second allocation and last over its own source. The in-place run must stay last, since it
// destroys the pixels that the earlier steps read and compare. A failed ASSERT leaves just this
// function, so the caller's next checks still run.
template <typename Pixel>
void CheckRgbaEdges(const std::string& what, const RowKernels& k, RowCall<Pixel> row) {
  // The seed depends on nothing but the pixel size and the label's length, so a rerun of a failing
  // case starts from the same seed.
  Random rng{sizeof(Pixel) * 7 + what.size()};
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (int w : {63, 64, 65, 127, 1921}) widths.push_back(w);
  for (int width : widths) {
    const size_t n = width * sizeof(Pixel);
    // Stepping by alignof(Pixel) keeps the cast pointers valid for Pixel while still moving the
    // row across 64 bytes of starts.
    for (size_t offset = 0; offset < 64; offset += alignof(Pixel)) {
      Run source(offset, n, rng);
      const auto* src = reinterpret_cast<const Pixel*>(source.bytes.get() + offset);
      // Copied with its prefix before any row runs: the separate run is held against all of it,
      // the in-place run against the prefix alone.
      std::vector<unsigned char> kept(source.bytes.get(), source.bytes.get() + source.size);
      std::vector<Pixel> expected(width);
      row(ScalarRowKernels(), src, expected.data(), width);
      // Into a separate destination at another start.
      const size_t to_offset = (offset * 5 + 16) % 64 / alignof(Pixel) * alignof(Pixel);
      // Source offset 0 goes to 16, and 4 to 4 * 5 + 16 = 36, so loads and stores can meet
      // different alignments in one call.
      Run into(to_offset, n, rng);
      const std::vector<unsigned char> before(into.bytes.get(), into.bytes.get() + into.size);
      row(k, src, reinterpret_cast<Pixel*>(into.bytes.get() + to_offset), width);
      ASSERT_TRUE(SameBytes<Pixel>(reinterpret_cast<const unsigned char*>(expected.data()),
                                   into.bytes.get() + to_offset, n))
          << what << ", width " << width << ", from offset " << offset << " to " << to_offset;
      ASSERT_EQ(0, std::memcmp(before.data(), into.bytes.get(), to_offset))
          << what << ": wrote before the row";
      ASSERT_EQ(0, std::memcmp(kept.data(), source.bytes.get(), source.size))
          << what << ": wrote the source";
      // In place.
      auto* at = reinterpret_cast<Pixel*>(source.bytes.get() + offset);
      // Source and destination are the same pointer here, so a kernel that stored pixels before it
      // had finished loading them would differ from the expected row.
      row(k, at, at, width);
      ASSERT_TRUE(SameBytes<Pixel>(reinterpret_cast<const unsigned char*>(expected.data()),
                                   source.bytes.get() + offset, n))
          << what << " in place, width " << width << ", offset " << offset;
      ASSERT_EQ(0, std::memcmp(kept.data(), source.bytes.get(), offset))
          << what << " in place: wrote before the row";
    }
  }
}

class RgbaRows : public ::testing::TestWithParam<const RowKernels*> {};

TEST_P(RgbaRows, EveryWidthAndStartGivesTheReferencesBytesAndTouchesOnlyItsPixels) {
  const RowKernels& k = *GetParam();
  // Pixel is given explicitly because a generic lambda converts to the RowCall pointer only once
  // the pixel type is known; it can't be deduced from the lambda. For the same reason the lambdas
  // capture nothing and take the set as s, which is k in one call and the scalar set in another.
  CheckRgbaEdges<RgbaPixel8>("8-bit rule", k,
                             [](const RowKernels& s, auto* src, auto* dst, int32_t n) {
                               RgbaRow8With(s, src, dst, n, Table());
                             });
  // A set may leave this row null. Where it has one, the scalar set must have one too, as the same
  // lambda calls it for the expected bytes.
  if (k.mixed_rgba8 != nullptr) {
    // The weight is in 65536ths: 0x4000 is 16384 / 65536 = 0.25, and 0xE666 below is 58982 /
    // 65536, just under 0.9.
    CheckRgbaEdges<RgbaPixel8>("8-bit rule mixed at 0.25", k,
                               [](const RowKernels& s, auto* src, auto* dst, int32_t n) {
                                 s.mixed_rgba8(src, dst, n, 0x4000, Table());
                               });
    CheckRgbaEdges<RgbaPixel8>("8-bit rule mixed at one half", k,
                               [](const RowKernels& s, auto* src, auto* dst, int32_t n) {
                                 s.mixed_rgba8(src, dst, n, 0x8000, Table());
                               });
    CheckRgbaEdges<RgbaPixel8>("8-bit rule mixed at 0.9", k,
                               [](const RowKernels& s, auto* src, auto* dst, int32_t n) {
                                 s.mixed_rgba8(src, dst, n, 0xE666, Table());
                               });
  }
  // The rows to a premultiplied destination from each source state.
#define DENOIR_STATE_ROWS(state)                                                            \
  CheckRgbaEdges<RgbaPixel8>("8-bit to premultiplied from " #state, k,                      \
                             [](const RowKernels& s, auto* src, auto* dst, int32_t n) {     \
                               s.premultiplied8(src, dst, n, RgbaSource::state, Table());   \
                             });                                                            \
  CheckRgbaEdges<RgbaPixel16>("16-bit to premultiplied from " #state, k,                    \
                              [](const RowKernels& s, auto* src, auto* dst, int32_t n) {    \
                                s.premultiplied16(src, dst, n, RgbaSource::state);          \
                              });                                                           \
  CheckRgbaEdges<RgbaPixelFloat>("float to premultiplied from " #state, k,                  \
                                 [](const RowKernels& s, auto* src, auto* dst, int32_t n) { \
                                   s.premultiplied_float(src, dst, n, RgbaSource::state);   \
                                 })
  // Each use expands to three checks, one per pixel depth, with the state's name in the failure
  // label.
  DENOIR_STATE_ROWS(kStraight);
  DENOIR_STATE_ROWS(kPremultiplied);
  DENOIR_STATE_ROWS(kOpaque);
#undef DENOIR_STATE_ROWS
}

INSTANTIATE_TEST_SUITE_P(Paths, RgbaRows, ::testing::ValuesIn(AllPaths()), PathName);

// An opaque source is its pixels with full alpha taken as straight, whatever
// its alpha holds.
TEST(RgbaRowsReference, AnOpaqueSourceIsTheStraightRowAtFullAlpha) {
  // None of the alphas is 255, so they all differ from the full alpha used below. The second pixel
  // is black, which covers a largest channel of 0.
  const RgbaPixel8 p8[] = {{200, 100, 50, 0}, {0, 0, 0, 7}, {10, 250, 3, 128}};
  RgbaPixel8 full8[3], opaque8[3], straight8[3];
  for (int i = 0; i < 3; ++i) full8[i] = {p8[i].red, p8[i].green, p8[i].blue, 255};
  scalar::PremultipliedRgbaRow8(p8, opaque8, 3, RgbaSource::kOpaque, Table());
  scalar::PremultipliedRgbaRow8(full8, straight8, 3, RgbaSource::kStraight, Table());
  EXPECT_EQ(0, std::memcmp(opaque8, straight8, sizeof opaque8));
  // (200, 100, 50) at full alpha: colours over 200, alpha 200 (200 * 255 >> 8,
  // the 8-bit rule), then premultiplied by it.
  EXPECT_EQ(199, opaque8[0].alpha);
  // The largest channel is 0.5, so at full alpha the new alpha is 0.5. Green becomes 0.25 / 0.5 =
  // 0.5, then 0.5 * 0.5 = 0.25 once premultiplied. Powers of two keep every step exact, so plain
  // equality holds.
  const RgbaPixelFloat pf[] = {{0.5f, 0.25f, 0.125f, 0.0f}};
  RgbaPixelFloat of[1];
  scalar::PremultipliedRgbaRowFloat(pf, of, 1, RgbaSource::kOpaque);
  EXPECT_EQ(0.5f, of[0].alpha);
  EXPECT_EQ(0.5f, of[0].red);
  EXPECT_EQ(0.25f, of[0].green);
}

// The cap: the levels' names both ways, and the sets within each level.
TEST(IsaCap, NamesAndLevelsAgreeAndACapLeavesOutTheSetsAboveIt) {
  for (const Isa level : kIsas) {
    Isa back = Isa::kScalar;
    ASSERT_TRUE(IsaFromName(IsaName(level), &back)) << IsaName(level);
    EXPECT_EQ(level, back);
  }
  // A refused name must leave the caller's value as it was; this one is checked after all the
  // refusals.
  Isa untouched = Isa::kAvx2;
  for (const char* bad : {"", "AVX2", "avx", "avx2 ", "avx512f", "sse"}) {
    EXPECT_FALSE(IsaFromName(bad, &untouched)) << '"' << bad << '"';
  }
  EXPECT_EQ(Isa::kAvx2, untouched);

  const Isa highest = HighestIsa(DetectCpuFeatures());
  const RowKernelSets all = AvailableRowKernels();
  // Sets come in rising order, so the last one offered carries the processor's highest level.
  EXPECT_EQ(highest, all.sets[all.count - 1]->isa);
  for (const Isa cap : kIsas) {
    const RowKernelSets sets = AvailableRowKernels(cap);
    ASSERT_GE(sets.count, 1);
    EXPECT_EQ(&ScalarRowKernels(), sets.sets[0]);
    int expected = 0;
    // Each comparison adds 0 or 1. With scalar, sse2 and avx2 offered, a cap at sse2 expects 2.
    for (int i = 0; i < all.count; ++i) expected += all.sets[i]->isa <= cap;
    EXPECT_EQ(expected, sets.count) << IsaName(cap);
    for (int i = 0; i < sets.count; ++i) {
      EXPECT_LE(sets.sets[i]->isa, cap) << sets.sets[i]->name;
      EXPECT_STREQ(IsaName(sets.sets[i]->isa), sets.sets[i]->name);
    }
    // A cap above the processor's highest level can't be reached, so the last set need equal the
    // cap only up to that level. This also means that no level below the highest may lack a set.
    if (cap <= highest) {
      EXPECT_EQ(cap, sets.sets[sets.count - 1]->isa) << IsaName(cap);
    }
  }
}

}  // namespace
}  // namespace denoir::testing
