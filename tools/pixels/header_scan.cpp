#include "tools/pixels/header_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tools/pixels/byte_order.h"

namespace denoir::cli {
namespace {

// The file's bytes in order, read a block at a time.
class Cursor {
 public:
  Cursor(const ReadAt& read, uint64_t size, uint64_t at) : read_(read), size_(size), at_(at) {}

  uint64_t at() const { return at_; }
  uint64_t left() const { return at_ < size_ ? size_ - at_ : 0; }

  bool Byte(uint8_t* b) {
    if (at_ < start_ || at_ >= start_ + held_) {
      start_ = at_;
      held_ = at_ < size_
                  ? read_(at_, block_,
                          static_cast<size_t>(std::min<uint64_t>(sizeof block_, size_ - at_)))
                  : 0;
      if (held_ == 0) return false;
    }
    *b = block_[at_ - start_];
    ++at_;
    return true;
  }
  bool Bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!Byte(out + i)) return false;
    }
    return true;
  }
  void Skip(uint64_t n) { at_ += n; }

 private:
  const ReadAt& read_;
  uint64_t size_, at_;
  uint8_t block_[4096];
  uint64_t start_ = 0;
  size_t held_ = 0;
};

std::string Past(const std::string& what, uint64_t bytes, uint64_t at, uint64_t file_size) {
  return "is damaged: its header declares " + what + " of " + std::to_string(bytes) +
         " bytes at byte " + std::to_string(at) + ", and the file ends at byte " +
         std::to_string(file_size);
}

// A name of an EXR header: up to max characters and a terminating zero;
// false when the file ends first or it is longer.
bool ExrName(Cursor& c, size_t max, std::string* name) {
  name->clear();
  for (uint8_t b; c.Byte(&b);) {
    if (b == 0) return true;
    if (name->size() == max) return false;
    name->push_back(static_cast<char>(b));
  }
  return false;
}

// OpenEXR: after the magic number and the version word, one header (a
// multi-part file: one per part and an empty one after them), each a list of
// attributes (name, type name, 32-bit size, value) ending in an empty name.
// The reader allocates every value at its declared size.
std::string ScanExr(const ReadAt& read, uint64_t file_size, const uint8_t* start) {
  const uint32_t version = Little32(start + 4);
  const bool long_names = version & 0x400, multi_part = version & 0x1000;
  const size_t max = long_names ? 255 : 31;
  Cursor c(read, file_size, 8);
  for (int part = 0;; ++part) {
    std::string name, type;
    for (int attribute = 0;; ++attribute) {
      if (!ExrName(c, max, &name)) return "";
      if (name.empty()) {
        if (attribute == 0 && part > 0) return "";  // the empty header after the parts
        break;
      }
      uint8_t size_bytes[4];
      if (!ExrName(c, max, &type) || !c.Bytes(size_bytes, 4)) return "";
      const int32_t size = static_cast<int32_t>(Little32(size_bytes));
      if (size < 0) return "";  // the reader refuses it unallocated
      if (static_cast<uint64_t>(size) > c.left()) {
        return Past("the attribute \"" + name + "\" (" + type + ")" +
                        (multi_part ? " of part " + std::to_string(part) : ""),
                    static_cast<uint64_t>(size), c.at(), file_size);
      }
      c.Skip(static_cast<uint64_t>(size));
    }
    if (!multi_part) return "";
  }
}

// PNG: after the signature, chunks of a 32-bit length, a type, the data and
// a checksum. libpng allocates each chunk but the pixel data (IDAT, which it
// streams and finds cut short itself) at its declared length.
std::string ScanPng(const ReadAt& read, uint64_t file_size) {
  Cursor c(read, file_size, 8);
  for (uint8_t head[8]; c.left() >= 8 && c.Bytes(head, 8);) {
    const uint64_t at = c.at() - 8;
    const uint32_t length = Big32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (length > 0x7fffffff) return "";  // libpng refuses it unallocated
    if (uint64_t{length} + 4 > c.left()) {
      if (type == "IDAT") return "";
      return Past("the chunk " + type, length, at, file_size);
    }
    if (type == "IEND") return "";
    c.Skip(uint64_t{length} + 4);
  }
  return "";
}

// DPX: the size of the user data, which follows the generic and industry
// headers (2048 bytes); OpenImageIO's reader allocates it first.
std::string ScanDpx(const uint8_t* start, bool big_endian, uint64_t file_size) {
  constexpr uint64_t kUserData = 2048;
  constexpr uint32_t kUndefined = 0xFFFFFFFF;
  const uint32_t user = big_endian ? Big32(start + 32) : Little32(start + 32);
  if (user == 0 || user == kUndefined) return "";
  const uint64_t room = file_size > kUserData ? file_size - kUserData : 0;
  if (user > room) return Past("user data", user, kUserData, file_size);
  return "";
}

}  // namespace

std::string ScanDeclaredLengths(const ReadAt& read, uint64_t file_size) {
  // The first bytes name the format; a reader may hand them over in pieces.
  uint8_t start[36] = {};
  const size_t want = static_cast<size_t>(std::min<uint64_t>(file_size, sizeof start));
  size_t got = 0;
  for (size_t n; got < want && (n = read(got, start + got, want - got)) > 0;) got += n;
  static const uint8_t kExr[] = {0x76, 0x2f, 0x31, 0x01};
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got >= 8 && std::memcmp(start, kExr, sizeof kExr) == 0) {
    return ScanExr(read, file_size, start);
  }
  if (got >= 8 && std::memcmp(start, kPng, sizeof kPng) == 0) return ScanPng(read, file_size);
  if (got >= 36 && (std::memcmp(start, "SDPX", 4) == 0 || std::memcmp(start, "XPDS", 4) == 0)) {
    return ScanDpx(start, start[0] == 'S', file_size);
  }
  return "";
}

std::string ScanDeclaredLengths(const uint8_t* data, size_t size) {
  const ReadAt read = [&](uint64_t offset, uint8_t* out, size_t n) -> size_t {
    if (offset >= size) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
    std::memcpy(out, data + offset, n);
    return n;
  };
  return ScanDeclaredLengths(read, size);
}

std::string ScanDeclaredLengths(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  std::string why;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const ReadAt read = [fd](uint64_t offset, uint8_t* out, size_t n) -> size_t {
      const ssize_t got = pread(fd, out, n, static_cast<off_t>(offset));
      return got > 0 ? static_cast<size_t>(got) : 0;
    };
    why = ScanDeclaredLengths(read, static_cast<uint64_t>(st.st_size));
  }
  close(fd);
  return why;
}

}  // namespace denoir::cli
