#include "tools/pixels/stored_pixels.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/pixels/byte_order.h"
#include "tools/pixels/file_header.h"

namespace denoir::cli {
namespace {

// The header of a DPX file: its generic file and image sections.
constexpr size_t kDpxHeader = 1664;
constexpr int kDpxElements = 8;
constexpr uint32_t kUndefined = 0xFFFFFFFF;

struct DpxReader {
  const uint8_t* bytes;
  bool big_endian;
  uint32_t U32(size_t at) const { return big_endian ? Big32(bytes + at) : Little32(bytes + at); }
  uint16_t U16(size_t at) const { return big_endian ? Big16(bytes + at) : Little16(bytes + at); }
  // Where the pixels of element e begin: its own offset, or for the first
  // element where that is not set, the header's image offset.
  uint32_t DataOffset(int e) const {
    const uint32_t offset = U32(780 + 72 * static_cast<size_t>(e) + 28);
    return offset == kUndefined || (offset == 0 && e == 0) ? U32(4) : offset;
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
// Counted in 128 bits: widths and heights of 32 bits, 8 samples of up to 255
// bits a pixel, cannot wrap it.
using Count = unsigned __int128;

std::string Decimal(Count n) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return text;
}

Count DpxElementBytes(Count width, Count height, int components, int bits, int packing) {
  const Count samples = width * static_cast<Count>(components);
  Count line_words;
  if (bits == 10 && packing != 0) {
    line_words = (samples + 2) / 3;
  } else if (bits == 12 && packing != 0) {
    line_words = (samples + 1) / 2;
  } else {
    line_words = (samples * static_cast<Count>(bits) + 31) / 32;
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
  const int elements = dpx.U16(770);
  const uint32_t width = dpx.U32(772), height = dpx.U32(776);
  // The reader holds the sizes in signed 32 bits: they are checked here as
  // the header declares them.
  if (std::string why = CheckPictureSize(width, height); !why.empty()) return why;
  for (int e = 0; e < elements && e < kDpxElements; ++e) {
    const size_t at = 780 + 72 * static_cast<size_t>(e);
    const int components = DpxComponents(header[at + 20]);
    const int bits = header[at + 23];
    const int packing = dpx.U16(at + 24), encoding = dpx.U16(at + 26);
    const uint32_t offset = dpx.DataOffset(e);
    if (components == 0 || encoding != 0 || bits == 0) continue;  // no size to hold it to
    const Count need = DpxElementBytes(width, height, components, bits, packing);
    if (Count{offset} + need > file_size) {
      return "is cut short: its header promises " + Decimal(need) + " bytes of pixels from byte " +
             std::to_string(offset) + (elements > 1 ? " for element " + std::to_string(e) : "") +
             ", and the file ends at byte " + std::to_string(file_size);
    }
  }
  return "";
}

// The sample a 10-bit filled word holds at position k (0 to 2): method A
// (packing 1) leaves its two spare bits at the bottom, method B (2) at the top.
uint16_t FilledSample(uint32_t word, int packing, int k) {
  const int shift = (packing == 1 ? 22 : 20) - 10 * k;
  const uint32_t v = (word >> shift) & 0x3FF;
  return static_cast<uint16_t>((v << 6) | (v >> 4));  // to 16 bits, as the reader widens
}

}  // namespace

void MendStoredPixels(const std::string& path, const std::string& format,
                      const OIIO::ImageSpec& image_spec, OIIO::TypeDesc memory, void* pixels,
                      size_t pixel_bytes) {
  if (format != "dpx" || image_spec.nchannels != 4 || image_spec.width % 3 != 1) return;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  uint8_t header[kDpxHeader];
  const bool whole = std::fread(header, 1, sizeof header, f) == sizeof header;
  const DpxReader dpx{header, std::memcmp(header, "SDPX", 4) == 0};
  constexpr size_t at = 780;  // the first element
  const int packing = dpx.U16(at + 24);
  if (!whole || dpx.U16(770) != 1 || header[at + 20] != 51 || header[at + 23] != 10 ||
      (packing != 1 && packing != 2) || dpx.U16(at + 26) != 0 ||
      dpx.U32(772) != static_cast<uint32_t>(image_spec.width) ||
      dpx.U32(776) != static_cast<uint32_t>(image_spec.height)) {
    std::fclose(f);
    return;
  }
  const uint32_t offset = dpx.DataOffset(0);
  uint32_t padding = dpx.U32(at + 36);
  if (padding == kUndefined) padding = 0;
  // Each line starts on a word; its last sample, the last pixel's alpha,
  // is alone at the first place of the line's last word.
  const uint64_t words = (uint64_t{4} * static_cast<uint64_t>(image_spec.width) + 2) / 3;
  const uint64_t line = words * 4 + padding;
  const size_t alpha = 3 * memory.size();
  auto* last =
      static_cast<uint8_t*>(pixels) + (static_cast<size_t>(image_spec.width) - 1) * pixel_bytes;
  for (int y = 0; y < image_spec.height; ++y, last += pixel_bytes * image_spec.width) {
    uint8_t word[4];
    if (fseeko(f, static_cast<off_t>(offset + y * line + (words - 1) * 4), SEEK_SET) != 0 ||
        std::fread(word, 1, sizeof word, f) != sizeof word) {
      break;  // the file is held to its length before it is read
    }
    // Into the type the rest was read in, converted as the reader converts.
    const uint16_t sample = FilledSample(DpxReader{word, dpx.big_endian}.U32(0), packing, 0);
    OIIO::convert_pixel_values(OIIO::TypeDesc::UINT16, &sample, memory, last + alpha);
  }
  std::fclose(f);
}

std::string CheckStoredPixels(const std::string& path, const std::string& format) {
  if (format != "dpx") return "";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  return CheckDpx(path, static_cast<uint64_t>(st.st_size));
}

}  // namespace denoir::cli
