/*
 * Fills the table by splitting each index into divisor and channel bytes.
 */
#include "core/denoir_core.h"

namespace denoir {

void BuildDivisionTable(uint8_t* buffer) {
  for (int32_t i = 0; i < 65535; ++i) {
    const int32_t m = i >> 8;
    const int32_t x = i & 0xFF;
    if (m == 0) {
      buffer[i] = 0;
    } else {
      const int32_t q = (x * 256) / m;
      buffer[i] = static_cast<uint8_t>(q > 255 ? 255 : q);
    }
  }
  // The loop stops before this entry: 255 * 256 / 255 is 256, capped to 255.
  buffer[65535] = 255;
}

}  // namespace denoir
