// Numbers in a file's bytes, in either byte order, for the readers of
// headers that take them as the file stores them.
#ifndef DENOIR_TOOLS_BYTE_ORDER_H
#define DENOIR_TOOLS_BYTE_ORDER_H

#include <cstdint>

namespace denoir::cli {

inline uint32_t Little32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t Big32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
inline uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace denoir::cli

#endif
