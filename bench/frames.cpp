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

const Format kFormats[3] = {
    {"8", PixelFormat8, 4}, {"16", PixelFormat16, 8}, {"float", PixelFormatFloat, 16}};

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
  std::vector<unsigned char> bytes(static_cast<size_t>(s.width) * s.height * f.pixel_size);
  uint64_t seed = 0x5EED;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const float dx = (x - s.width * 0.5f) / s.width, dy = (y - s.height * 0.5f) / s.height;
      const float glow = 1.0f / (1.0f + 40.0f * (dx * dx + dy * dy));
      float c[4];
      const bool black = next() % 4 == 0;
      c[0] = next() % 8 == 0 ? (next() % 1000) / 1000.0f : 1.0f;
      for (int i = 1; i < 4; ++i) {
        c[i] = black ? 0.0f : glow * (0.3f + 0.7f * static_cast<float>(next() % 1000) / 1000.0f);
      }
      unsigned char* p = bytes.data() + (static_cast<size_t>(y) * s.width + x) * f.pixel_size;
      for (int i = 0; i < 4; ++i) {
        if (f.code == PixelFormat8) {
          p[i] = static_cast<unsigned char>(c[i] * 255.0f);
        } else if (f.code == PixelFormat16) {
          const auto v = static_cast<uint16_t>(c[i] * float{PF_MAX_CHAN16});
          std::memcpy(p + 2 * i, &v, 2);
        } else {
          std::memcpy(p + 4 * i, &c[i], 4);
        }
      }
    }
  }
  return bytes;
}

}  // namespace

const std::vector<unsigned char>& SourceFrame(const Format& f, const Size& s) {
  static std::mutex mutex;
  static std::map<std::pair<PixelFormatCode, int>, std::unique_ptr<std::vector<unsigned char>>>
      frames;
  std::lock_guard<std::mutex> lock(mutex);
  auto& frame = frames[{f.code, s.width * 65536 + s.height}];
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
  _mm_clflush(p + n - 1);
}

}  // namespace
#endif

void Evict(const void* p, size_t n) {
#ifdef DENOIR_BENCH_X86_64
  static const bool opt = DetectCpuFeatures().clflushopt;
  if (n == 0) return;
  (opt ? FlushOpt : Flush)(static_cast<const char*>(p), n);
  _mm_mfence();
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace bench
}  // namespace denoir
