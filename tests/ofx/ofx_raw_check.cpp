// denoir-ofx-raw: the raw RGBA files of the OpenFX reference host (rows
// bottom-up, file row k is image row k, native-endian samples), made and
// checked against the reference pixel.
//   denoir-ofx-raw make DEPTH W H SEED FILE
//   denoir-ofx-raw check DEPTH W H PREMULT BLEND X1,Y1,X2,Y2 IN OUT
// DEPTH 8, 16 or 32; PREMULT premultiplied, unpremultiplied or opaque. check
// exits 0 when OUT holds, in the window, the reference for IN, and zeros
// elsewhere; at BLEND 1 from a premultiplied source, IN itself (the host
// passes the source on).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/denoir_core.h"
#include "core/kernel_proof.h"
#include "core/mix.h"
#include "tests/ofx/ofx_reference.h"

namespace denoir::ofx_test {
namespace {

// A file that cannot be opened reads as an empty vector, so for a frame with any pixels Check
// reports it as a file of the wrong size.
std::vector<char> Read(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

template <typename T>
int Make(int w, int h, uint64_t seed, const char* path) {
  std::vector<T> px(static_cast<size_t>(w) * h * 4);
  proof::Random rng{seed};
  for (T& v : px) {
    const uint64_t r = rng.Next();
    if constexpr (std::is_floating_point_v<T>) {
      // The top 24 bits fit a float's significand exactly. Scaled by 2^-23 they run from 0 to just
      // under 2, and the shift down gives -0.25 to just under 1.75, so samples below 0 and above 1
      // occur too. For example, 0x800000 becomes 1.0, then 0.75.
      v = static_cast<float>(r >> 40) * 0x1p-23f - 0.25f;
      // Tests the low five bits, which the value above does not use, so an exact zero does not
      // depend on the value it replaces. Alpha samples are zeroed as well as colour.
      if ((r & 0x1F) == 1) v = 0.0f;
    } else {
      // The cast keeps the low 8 or 16 bits; the zero test reads bits 20 to 24, clear of both.
      v = static_cast<T>(r);
      if ((r >> 20 & 0x1F) == 0) v = 0;
    }
  }
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(px.data()),
          static_cast<std::streamsize>(px.size() * sizeof(T)));
  return f ? 0 : 1;
}

template <typename T>
int Check(int w, int h, SourceAlpha state, double blend, const int window[4], const char* in_path,
          const char* out_path) {
  const std::vector<char> in = Read(in_path), out = Read(out_path);
  const size_t bytes = static_cast<size_t>(w) * h * 4 * sizeof(T);
  // The loops below index both buffers with no further bounds check, so the sizes must match
  // exactly first. A 64x64 float frame is 65536 bytes.
  if (in.size() != bytes || out.size() != bytes) {
    fprintf(stderr, "denoir-ofx-raw: %s or %s is not %zu bytes\n", in_path, out_path, bytes);
    return 1;
  }
  std::vector<uint8_t> table(kDivisionTableSize);
  BuildDivisionTable(table.data());
  const int32_t ratio = MixRatio(blend);
  const T* s = reinterpret_cast<const T*>(in.data());
  const T* o = reinterpret_cast<const T*>(out.data());
  long differences = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Index of the pixel's first sample, in samples, not bytes: with w = 10, pixel (3, 2) starts
      // at 92.
      const size_t at = (static_cast<size_t>(y) * w + x) * 4;
      T want[4] = {0, 0, 0, 0};
      // The window is half-open: 0,0,8,8 covers x and y from 0 to 7.
      if (x >= window[0] && x < window[2] && y >= window[1] && y < window[3]) {
        // Other sources still go through ExpectedPixel at this ratio, as their output has to be
        // premultiplied.
        if (ratio == 0x10000 && state == SourceAlpha::kPremultiplied) {
          memcpy(want, s + at, sizeof want);
        } else {
          ExpectedPixel<T>(s + at, 4, state, ratio, table.data(), want);
        }
      }
      // Compares bits, so a float -0.0 differs from 0.0. The count rises only on a mismatch, and
      // only the first one is printed.
      if (memcmp(want, o + at, sizeof want) != 0 && differences++ == 0) {
        fprintf(stderr, "denoir-ofx-raw: pixel (%d, %d) differs from the reference\n", x, y);
      }
    }
  }
  if (differences != 0) {
    fprintf(stderr, "denoir-ofx-raw: %ld pixels differ\n", differences);
    return 1;
  }
  printf("denoir-ofx-raw: %dx%d, every pixel as the reference\n", w, h);
  return 0;
}

int Usage() {
  fprintf(stderr,
          "usage: denoir-ofx-raw make DEPTH W H SEED FILE\n"
          "       denoir-ofx-raw check DEPTH W H PREMULT BLEND X1,Y1,X2,Y2 IN OUT\n");
  // Distinct from the 1 returned for a failed make or check.
  return 2;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "make" && argc == 7) {
    const int depth = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
    const uint64_t seed = strtoull(argv[5], nullptr, 10);
    if (depth == 8) return Make<uint8_t>(w, h, seed, argv[6]);
    if (depth == 16) return Make<uint16_t>(w, h, seed, argv[6]);
    if (depth == 32) return Make<float>(w, h, seed, argv[6]);
    return Usage();
  }
  if (mode == "check" && argc == 10) {
    const int depth = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
    const std::string p = argv[5];
    // Any word but these two selects straight alpha.
    const SourceAlpha state = p == "premultiplied" ? SourceAlpha::kPremultiplied
                              : p == "opaque"      ? SourceAlpha::kOpaque
                                                   : SourceAlpha::kStraight;
    const double blend = atof(argv[6]);
    int window[4];
    if (sscanf(argv[7], "%d,%d,%d,%d", &window[0], &window[1], &window[2], &window[3]) != 4) {
      return Usage();
    }
    if (depth == 8) return Check<uint8_t>(w, h, state, blend, window, argv[8], argv[9]);
    if (depth == 16) return Check<uint16_t>(w, h, state, blend, window, argv[8], argv[9]);
    if (depth == 32) return Check<float>(w, h, state, blend, window, argv[8], argv[9]);
  }
  return Usage();
}

}  // namespace
}  // namespace denoir::ofx_test

int main(int argc, char** argv) { return denoir::ofx_test::Main(argc, argv); }
