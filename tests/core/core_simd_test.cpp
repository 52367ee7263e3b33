// Every vector path this processor can run, against the scalar reference:
// whole input domains (strided in unoptimised builds), row edges and image
// traversal. Needs nothing but the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/cpu_features.h"
#include "core/denoir_core.h"
#include "core/kernel_proof.h"
#include "core/row_kernels.h"
#include "tests/core/kernel_paths.h"
#include "tests/support/pixel_formats.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define DENOIR_TEST_X86_64 1
#endif

namespace denoir {
namespace {

// Optimised builds run the complete sweeps; unoptimised ones a strided subset
// that still reaches every kind of case (see each test).
#ifdef DENOIR_FULL_PROOF
constexpr bool kFull = true;
#else
constexpr bool kFull = false;
#endif

// Every set but the scalar reference itself.
std::vector<const RowKernels*> VectorPaths() {
  const RowKernelSets all = AvailableRowKernels();
  return std::vector<const RowKernels*>(all.sets + 1, all.sets + all.count);
}

using proof::Random;
using testing::FormatOf;
using testing::PathName;
using testing::SameBytes;
using testing::Table;

void RunRow(const RowKernels& k, PF_Pixel* p, int32_t n) { k.row8(p, p, n, Table()); }
void RunRow(const RowKernels& k, PF_Pixel16* p, int32_t n) { k.row16(p, n); }
void RunRow(const RowKernels& k, PF_PixelFloat* p, int32_t n) { k.row_float(p, n); }

// "avx2_a128": the path and the test's number, alpha or slice.
template <char kWhat>
std::string PathAndNumberName(
    const ::testing::TestParamInfo<std::tuple<const RowKernels*, int>>& param_info) {
  return std::string(std::get<0>(param_info.param)->name) + "_" + kWhat +
         std::to_string(std::get<1>(param_info.param));
}

TEST(Dispatch, OffersScalarFirstAndChoosesTheLastSetOffered) {
  const RowKernelSets all = AvailableRowKernels();
  ASSERT_GE(all.count, 1);
  EXPECT_EQ(all.sets[0], &ScalarRowKernels());
  EXPECT_EQ(&SelectRowKernels(), all.sets[all.count - 1]);
  std::vector<std::string> names;
  for (int i = 0; i < all.count; ++i) names.push_back(all.sets[i]->name);
#ifdef DENOIR_TEST_X86_64
  const CpuFeatures cpu = DetectCpuFeatures();
  std::vector<std::string> expected{"scalar", "sse2"};
  if (cpu.avx2) expected.push_back("avx2");
  if (cpu.avx512) expected.push_back("avx512");
  if (cpu.avx512vbmi) expected.push_back("avx512vbmi");
#else
  const std::vector<std::string> expected{"scalar"};
#endif
  EXPECT_EQ(names, expected);
}

#ifdef DENOIR_TEST_X86_64
// The core's reading of cpuid and the saved register state agrees with
// libgcc's model of the processor, read its own way.
TEST(Dispatch, CpuFeaturesAgreeWithTheCompilersModel) {
  __builtin_cpu_init();
  const CpuFeatures cpu = DetectCpuFeatures();
  EXPECT_TRUE(cpu.sse2);
  EXPECT_EQ(cpu.avx2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(cpu.avx512, __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl"));
  EXPECT_EQ(cpu.avx512vbmi, cpu.avx512 && __builtin_cpu_supports("avx512vbmi"));
  EXPECT_EQ(cpu.clflushopt, __builtin_cpu_supports("clflushopt") != 0);
}
#endif

class VectorPath : public ::testing::TestWithParam<const RowKernels*> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorPath);
INSTANTIATE_TEST_SUITE_P(Paths, VectorPath, ::testing::ValuesIn(VectorPaths()), PathName);

// Output colours depend only on (channel, largest) and alpha only on (alpha,
// largest): this sweep covers both domains completely in every build.
TEST_P(VectorPath, EightBitEveryPairExact) {
  const proof::Outcome out = proof::Row8Pairs(*GetParam(), Table());
  EXPECT_TRUE(out.Same()) << out.first_difference;
  EXPECT_EQ(out.pixels, 3u * 256 * 256);
}

// Every (R, G, B) triple at several alphas, in place and into a separate
// destination; unoptimised builds take every 15th red value.
class EightBitTriples
    : public ::testing::TestWithParam<std::tuple<const RowKernels*, int /* alpha */>> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EightBitTriples);
INSTANTIATE_TEST_SUITE_P(Paths, EightBitTriples,
                         ::testing::Combine(::testing::ValuesIn(VectorPaths()),
                                            ::testing::Values(0, 1, 128, 200, 255)),
                         PathAndNumberName<'a'>);

TEST_P(EightBitTriples, Exact) {
  const auto [k, alpha] = GetParam();
  const int step = kFull ? 1 : 15;
  const proof::Outcome out =
      proof::Row8Triples(*k, Table(), static_cast<uint8_t>(alpha), 0, 256, step);
  EXPECT_TRUE(out.Same()) << out.first_difference;
  EXPECT_EQ(out.pixels, static_cast<uint64_t>((255 / step + 1) * 65536));
}

// 16-bit, the host's range: each largest channel m from 0 to 32768 with every
// alpha up to 32768 and every channel up to m. Eight slices of m run as
// separate tests. Unoptimised builds take, in each slice, its first and last
// 24 values of m, powers of two and their neighbours, and every 241st value;
// each slice must still reach the quotients that rounding toward zero is
// there for.
constexpr uint32_t kTop16 = 32768;
constexpr int kSlices16 = 8;

std::vector<uint32_t> LargestValues16(int slice) {
  const uint32_t per = (kTop16 + kSlices16) / kSlices16;  // 4097: 8 slices cover 0..32768
  const uint32_t begin = slice * per;
  const uint32_t end = std::min(begin + per, kTop16 + 1);
  std::vector<uint32_t> ms;
  for (uint32_t m = begin; m < end; ++m) {
    bool take = kFull || m < begin + 24 || m + 24 >= end || m % 241 == 0;
    for (uint32_t p = 1; p <= kTop16 && !take; p <<= 1) take = m + 1 >= p && m <= p + 1;
    if (take) ms.push_back(m);
  }
  return ms;
}

class SixteenBitLargest
    : public ::testing::TestWithParam<std::tuple<const RowKernels*, int /* slice */>> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SixteenBitLargest);
INSTANTIATE_TEST_SUITE_P(Paths, SixteenBitLargest,
                         ::testing::Combine(::testing::ValuesIn(VectorPaths()),
                                            ::testing::Range(0, kSlices16)),
                         PathAndNumberName<'s'>);

TEST_P(SixteenBitLargest, Exact) {
  const auto [k, slice] = GetParam();
  const std::vector<uint32_t> ms = LargestValues16(slice);
  const proof::Outcome out = proof::Row16Largest(*k, ms, kTop16);
  EXPECT_TRUE(out.Same()) << out.first_difference;
  EXPECT_EQ(out.pixels, ms.size() * (kTop16 + 1));
  EXPECT_GT(out.corrections, 0u) << "the sweep never reached a quotient that rounds up";
}

// The largest channels above the host's range, where the R, G, B, A row at
// full scale 65535 lives, with every alpha and channel value up to 65535: the
// ends, the values around 2^15 and 2^16 - 1, and a stride between (the whole
// range in denoir-prove).
TEST_P(VectorPath, SixteenBitLargestToFullScaleExact) {
  std::vector<uint32_t> ms;
  for (uint32_t m = kTop16 + 1; m <= 65535; ++m) {
    if (m < kTop16 + 16 || m + 16 > 65535 || m % (kFull ? 61 : 977) == 0) ms.push_back(m);
  }
  const proof::Outcome out = proof::Row16Largest(*GetParam(), ms, 65535);
  EXPECT_TRUE(out.Same()) << out.first_difference;
  EXPECT_EQ(out.pixels, ms.size() * 65536);
}

// Beyond the host's range every 16-bit value is processed too.
TEST_P(VectorPath, SixteenBitRandomPixelsExact) {
  const proof::Outcome out = proof::Row16Random(*GetParam(), 16, kFull ? 1u << 24 : 1u << 18);
  EXPECT_TRUE(out.Same()) << out.first_difference;
}

TEST_P(VectorPath, FloatSpecialValueCombinationsExact) {
  const proof::Outcome out = proof::RowFloatSpecials(*GetParam());
  EXPECT_TRUE(out.Same()) << out.first_difference;
  const uint64_t n = proof::FloatSpecialCount();
  EXPECT_EQ(out.pixels, n * n * n * n);
}

TEST_P(VectorPath, FloatRandomPixelsExact) {
  const proof::Outcome out = proof::RowFloatRandom(*GetParam(), 32, kFull ? 1u << 24 : 1u << 18);
  EXPECT_TRUE(out.Same()) << out.first_difference;
}

// One row at the end of its own allocation, behind a prefix of offset bytes:
// the sanitizer catches any read past the row, the prefix any write before it.
template <typename Pixel>
void CheckRowEdges(const RowKernels& k, int width, int offset, Random& rng) {
  const size_t row_bytes = width * sizeof(Pixel);
  const size_t size = offset + row_bytes;
  std::unique_ptr<unsigned char[]> source(new unsigned char[size]);
  rng.Fill(source.get(), size);
  std::unique_ptr<unsigned char[]> expected(new unsigned char[size]);
  std::memcpy(expected.get(), source.get(), size);
  RunRow(ScalarRowKernels(), reinterpret_cast<Pixel*>(expected.get() + offset), width);
  std::unique_ptr<unsigned char[]> got(new unsigned char[size]);
  std::memcpy(got.get(), source.get(), size);
  RunRow(k, reinterpret_cast<Pixel*>(got.get() + offset), width);
  ASSERT_TRUE(SameBytes<Pixel>(expected.get(), got.get(), size))
      << "width " << width << ", row at offset " << offset;
  ASSERT_EQ(0, std::memcmp(source.get(), got.get(), offset)) << "wrote before the row";

  if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
    // Into a separate destination, itself at the end of its own allocation.
    std::unique_ptr<unsigned char[]> into(new unsigned char[size]);
    rng.Fill(into.get(), size);
    std::unique_ptr<unsigned char[]> prefix(new unsigned char[offset + 1]);
    std::memcpy(prefix.get(), into.get(), offset);
    std::unique_ptr<unsigned char[]> untouched(new unsigned char[size]);
    std::memcpy(untouched.get(), source.get(), size);
    k.row8(reinterpret_cast<const PF_Pixel*>(untouched.get() + offset),
           reinterpret_cast<PF_Pixel*>(into.get() + offset), width, Table());
    ASSERT_EQ(0, std::memcmp(expected.get() + offset, into.get() + offset, row_bytes))
        << "separate destination, width " << width << ", offset " << offset;
    ASSERT_EQ(0, std::memcmp(prefix.get(), into.get(), offset)) << "wrote before the row";
    ASSERT_EQ(0, std::memcmp(source.get(), untouched.get(), size)) << "wrote the source";
  }
}

template <typename Pixel>
void CheckAllRowEdges(const RowKernels& k) {
  Random rng{static_cast<uint64_t>(sizeof(Pixel))};
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (int w : {63, 64, 65, 127, 1921}) widths.push_back(w);
  for (int width : widths) {
    for (int offset = 0; offset < 64; offset += static_cast<int>(alignof(Pixel))) {
      CheckRowEdges<Pixel>(k, width, offset, rng);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST_P(VectorPath, RowsOfEveryWidthAndStartTouchOnlyTheirPixels) {
  CheckAllRowEdges<PF_Pixel>(*GetParam());
  CheckAllRowEdges<PF_Pixel16>(*GetParam());
  CheckAllRowEdges<PF_PixelFloat>(*GetParam());
}

#ifdef __linux__
// Three pages, the outer two inaccessible: a row that ends where the last one
// begins, or starts where the first one ends, faults on any access outside its
// pixels. The sanitizers do not see masked vector loads and stores; this does.
class GuardedPages {
 public:
  GuardedPages() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    if (base_ != nullptr && mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE) != 0) {
      munmap(base_, 3 * page_);
      base_ = nullptr;
    }
  }
  ~GuardedPages() {
    if (base_ != nullptr) munmap(base_, 3 * page_);
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool ok() const { return base_ != nullptr; }
  unsigned char* begin() const { return base_ + page_; }
  unsigned char* end() const { return base_ + 2 * page_; }

 private:
  size_t page_;
  unsigned char* base_;
};

template <typename Pixel>
void CheckRowsAtPageEdges(const RowKernels& k) {
  GuardedPages source, into;
  ASSERT_TRUE(source.ok() && into.ok());
  Random rng{3 * sizeof(Pixel)};
  for (int width = 1; width <= 130; ++width) {
    const size_t bytes = width * sizeof(Pixel);
    for (unsigned char* at : {source.begin(), source.end() - bytes}) {
      rng.Fill(at, bytes);
      std::vector<unsigned char> expected(at, at + bytes);
      RunRow(ScalarRowKernels(), reinterpret_cast<Pixel*>(expected.data()), width);
      if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
        unsigned char* to = at == source.begin() ? into.begin() : into.end() - bytes;
        k.row8(reinterpret_cast<const PF_Pixel*>(at), reinterpret_cast<PF_Pixel*>(to), width,
               Table());
        ASSERT_EQ(0, std::memcmp(expected.data(), to, bytes)) << "separate, width " << width;
      }
      RunRow(k, reinterpret_cast<Pixel*>(at), width);
      ASSERT_TRUE(SameBytes<Pixel>(expected.data(), at, bytes)) << "width " << width;
    }
  }
}

TEST_P(VectorPath, RowsBetweenInaccessiblePagesTouchOnlyTheirPixels) {
  CheckRowsAtPageEdges<PF_Pixel>(*GetParam());
  CheckRowsAtPageEdges<PF_Pixel16>(*GetParam());
  CheckRowsAtPageEdges<PF_PixelFloat>(*GetParam());
}
#endif

// An image in a buffer of its own: rows of width pixels plus padding, laid out
// top-down or bottom-up, starting at a given misalignment.
struct ImageShape {
  int width, height, pad, offset;
  bool bottom_up;
};

template <typename Pixel>
void CheckImages(const RowKernels& k) {
  const ImageShape shapes[] = {
      {37, 5, 12, 4, false},    {37, 5, 12, 4, true}, {64, 3, 0, 0, true},
      {3, 4, 7 * 4, 12, false}, {1, 6, 4, 8, true},   {129, 2, 36, 20, false},
  };
  Random rng{7};
  for (const ImageShape& s : shapes) {
    const int pad = s.pad - s.pad % static_cast<int>(alignof(Pixel));
    const int offset = s.offset - s.offset % static_cast<int>(alignof(Pixel));
    const int stride = s.width * static_cast<int>(sizeof(Pixel)) + pad;
    const size_t size = offset + static_cast<size_t>(stride) * s.height;
    std::vector<unsigned char> source(size);
    rng.Fill(source.data(), size);
    auto run = [&](const RowKernels& kernels, std::vector<unsigned char>& bytes) {
      PF_EffectWorld world{};
      world.width = s.width;
      world.height = s.height;
      world.rowbytes = s.bottom_up ? -stride : stride;
      world.data = bytes.data() + offset + (s.bottom_up ? size_t(stride) * (s.height - 1) : 0);
      RemoveBlackInPlaceWith(kernels, &world, Table(), FormatOf<Pixel>());
    };
    std::vector<unsigned char> expected = source, got = source;
    run(ScalarRowKernels(), expected);
    run(k, got);
    EXPECT_TRUE(SameBytes<Pixel>(expected.data(), got.data(), size))
        << sizeof(Pixel) << "-byte pixels, " << s.width << "x" << s.height << " pad " << pad
        << (s.bottom_up ? " bottom-up" : " top-down");
    // The scalar rule leaves padding alone, so equal buffers mean the path did.
    EXPECT_NE(source, expected);
  }
}

TEST_P(VectorPath, ImagesWithPaddingAndNegativeStridesMatchScalar) {
  CheckImages<PF_Pixel>(*GetParam());
  CheckImages<PF_Pixel16>(*GetParam());
  CheckImages<PF_PixelFloat>(*GetParam());
}

TEST_P(VectorPath, EmptyImagesAndUnknownFormatsTouchNothing) {
  struct Shape {
    int width, height;
    PixelFormatCode format;
  };
  const Shape shapes[] = {
      {0, 3, PixelFormat8},  {3, 0, PixelFormat16},         {-4, 3, PixelFormatFloat},
      {3, -1, PixelFormat8}, {3, 3, 0x61726762 /* bgra */}, {3, 3, 0},
  };
  for (const Shape& s : shapes) {
    std::vector<unsigned char> bytes(3 * 3 * sizeof(PF_PixelFloat), 0x5A);
    PF_EffectWorld world{};
    world.data = bytes.data();
    world.rowbytes = 3 * sizeof(PF_PixelFloat);
    world.width = s.width;
    world.height = s.height;
    RemoveBlackInPlaceWith(*GetParam(), &world, Table(), s.format);
    EXPECT_EQ(bytes, std::vector<unsigned char>(bytes.size(), 0x5A))
        << s.width << "x" << s.height << " format " << s.format;
  }
}

}  // namespace
}  // namespace denoir
