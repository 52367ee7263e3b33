/*
 * Makes the benchmarks' inputs: the division table and the test frames are each built at first use
 * and then kept, so later callers get the same bytes without waiting for them again. A frame's
 * content follows from its format and size alone. Evict works on x86-64 with GNU extensions; in
 * other builds it does nothing, and timings there start with the caches as they are.
 */
#include "bench/frames.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DENOIR_BENCH_X86_64 1
#endif

namespace denoir {
namespace bench {

const Format kFormats[3] = {{"8", PixelFormat8, sim::Depth::k8},
                            {"16", PixelFormat16, sim::Depth::k16},
                            {"float", PixelFormatFloat, sim::Depth::kFloat}};

const Size kSizes[3] = {{1920, 1080}, {3840, 2160}, {7680, 4320}};

std::string Label(const Format& f, const Size& s) {
  return std::string(f.name) + " " + std::to_string(s.width) + "x" + std::to_string(s.height);
}

std::string Prefix(const Format& f, const Size& s) {
  return std::string(f.name) + "/" + std::to_string(s.width) + "x" + std::to_string(s.height) + "/";
}

const uint8_t* Table() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(kDivisionTableSize);
    BuildDivisionTable(t.data());
    return t;
  }();
  return table.data();
}

namespace {

std::vector<unsigned char> MakeSourceFrame(const Format& f, const Size& s) {
  std::vector<unsigned char> bytes(static_cast<size_t>(s.width) * s.height * f.pixel_size());
  uint64_t seed = 0x5EED;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the upper bits: the low bits of such a generator repeat after a few steps, and the
    // remainders by 4 and 8 below would turn that into a pattern.
    return static_cast<uint32_t>(seed >> 33);
  };
  sim::VisitDepth(f.depth, [&](auto depth) {
    using D = decltype(depth);
    using Channel = typename D::Channel;
    auto* pixels = reinterpret_cast<typename D::Pixel*>(bytes.data());
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        const float dx = (x - s.width * 0.5f) / s.width, dy = (y - s.height * 0.5f) / s.height;
        // 1 at the centre, falling to 1 / (1 + 40 * 0.5), about 0.05, in the corners.
        const float glow = 1.0f / (1.0f + 40.0f * (dx * dx + dy * dy));
        float c[4];
        const bool black = next() % 4 == 0;
        c[0] = next() % 8 == 0 ? (next() % 1000) / 1000.0f : 1.0f;
        for (int i = 1; i < 4; ++i) {
          c[i] = black ? 0.0f : glow * (0.3f + 0.7f * static_cast<float>(next() % 1000) / 1000.0f);
        }
        // Truncated, as the frame has always been made, so that runs compare.
        auto at = [&](float v) { return static_cast<Channel>(v * static_cast<float>(D::kFull)); };
        pixels[static_cast<size_t>(y) * s.width + x] = {at(c[0]), at(c[1]), at(c[2]), at(c[3])};
      }
    }
  });
  return bytes;
}

}  // namespace

const std::vector<unsigned char>& SourceFrame(const Format& f, const Size& s) {
  static std::mutex mutex;
  static std::map<std::pair<PixelFormatCode, int>, std::unique_ptr<std::vector<unsigned char>>>
      frames;
  std::lock_guard<std::mutex> lock(mutex);
  // The key is unique while heights stay below 65536, and fits an int for widths up to 32767.
  auto& frame = frames[{f.code, s.width * 65536 + s.height}];
  // Built under the lock, so a second caller waits instead of making it twice. The map keeps the
  // vector, so the reference outlives the lock.
  if (!frame) frame = std::make_unique<std::vector<unsigned char>>(MakeSourceFrame(f, s));
  return *frame;
}

#ifdef DENOIR_BENCH_X86_64
namespace {

// clflushopt, where there is one, lets the flushes overlap; clflush waits for
// each in turn.
__attribute__((target("clflushopt"))) void FlushOpt(const char* p, size_t n) {
  for (size_t i = 0; i < n; i += 64) _mm_clflushopt(const_cast<char*>(p + i));
  _mm_clflushopt(const_cast<char*>(p + n - 1));
}

void Flush(const char* p, size_t n) {
  for (size_t i = 0; i < n; i += 64) _mm_clflush(p + i);
  // p may lie inside a line: 8 bytes from offset 60 touch two lines, and the loop reaches only the
  // first.
  _mm_clflush(p + n - 1);
}

}  // namespace
#endif

void Evict(const void* p, size_t n) {
#ifdef DENOIR_BENCH_X86_64
  static const bool opt = DetectCpuFeatures().clflushopt;
  if (n == 0) return;
  (opt ? FlushOpt : Flush)(static_cast<const char*>(p), n);
  // Waits for the flushes to finish, so that they do not run on into the timed pass.
  _mm_mfence();
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace bench
}  // namespace denoir
