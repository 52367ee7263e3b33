#include "tools/stored_pixels.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace denoir::cli {
namespace {

// The header of a DPX file: its generic file and image sections.
constexpr size_t kDpxHeader = 1664;
constexpr int kDpxElements = 8;
constexpr uint32_t kUndefined = 0xFFFFFFFF;

struct DpxReader {
  const uint8_t* bytes;
  bool big_endian;
  uint32_t U32(size_t at) const {
    const uint8_t* p = bytes + at;
    return big_endian
               ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
               : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
  uint16_t U16(size_t at) const {
    const uint8_t* p = bytes + at;
    return static_cast<uint16_t>(big_endian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
  }
};

// Samples per pixel of a DPX element's descriptor; 0 for one not known.
int DpxComponents(int descriptor) {
  if (descriptor >= 1 && descriptor <= 8) return 1;  // one channel (R, G, B, A, luma, depth, ...)
  switch (descriptor) {
    case 50:   // RGB
    case 101:  // CbYCr 4:4:4
    case 102:  // CbYCrA 4:2:2:4, three samples a pixel on average
      return 3;
    case 51:   // RGBA
    case 52:   // ABGR
    case 103:  // CbYCrA 4:4:4:4
      return 4;
    case 100:  // CbYCrY 4:2:2
      return 2;
    default:
      break;
  }
  if (descriptor >= 150 && descriptor <= 156) return descriptor - 148;  // user-defined 2..8
  return 0;
}

// The fewest bytes an element's pixel data takes: every line starts on a
// 32-bit word, and the 10-bit filled packings hold three samples a word.
uint64_t DpxElementBytes(uint64_t width, uint64_t height, int components, int bits, int packing) {
  const uint64_t samples = width * static_cast<uint64_t>(components);
  uint64_t line_words;
  if (bits == 10 && packing != 0) {
    line_words = (samples + 2) / 3;
  } else if (bits == 12 && packing != 0) {
    line_words = (samples + 1) / 2;
  } else {
    line_words = (samples * static_cast<uint64_t>(bits) + 31) / 32;
  }
  return line_words * 4 * height;
}

std::string CheckDpx(const std::string& path, uint64_t file_size) {
  uint8_t header[kDpxHeader];
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";  // the reader says why it cannot be read
  const size_t got = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  if (got < sizeof header) return "is cut short: its header ends at byte " + std::to_string(got);
  DpxReader dpx{header, std::memcmp(header, "SDPX", 4) == 0};
  if (!dpx.big_endian && std::memcmp(header, "XPDS", 4) != 0) return "";
  const uint32_t image_offset = dpx.U32(4);
  const int elements = dpx.U16(770);
  const uint64_t width = dpx.U32(772), height = dpx.U32(776);
  for (int e = 0; e < elements && e < kDpxElements; ++e) {
    const size_t at = 780 + 72 * static_cast<size_t>(e);
    const int components = DpxComponents(header[at + 20]);
    const int bits = header[at + 23];
    const int packing = dpx.U16(at + 24), encoding = dpx.U16(at + 26);
    uint32_t offset = dpx.U32(at + 28);
    if (offset == kUndefined || (offset == 0 && e == 0)) offset = image_offset;
    if (components == 0 || encoding != 0 || bits == 0) continue;  // no size to hold it to
    const uint64_t need = DpxElementBytes(width, height, components, bits, packing);
    if (offset + need > file_size) {
      return "is cut short: its header promises " + std::to_string(need) +
             " bytes of pixels from byte " + std::to_string(offset) +
             (elements > 1 ? " for element " + std::to_string(e) : "") +
             ", and the file ends at byte " + std::to_string(file_size);
    }
  }
  return "";
}

}  // namespace

std::string CheckStoredPixels(const std::string& path, const std::string& format) {
  if (format != "dpx") return "";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  return CheckDpx(path, static_cast<uint64_t>(st.st_size));
}

}  // namespace denoir::cli
