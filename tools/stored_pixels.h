// Whether a file holds the pixel data its header promises, for the formats
// whose readers do not find out themselves: OpenImageIO's DPX reader decodes a
// 10-bit file cut short without a word and leaves the rest of its buffer as
// it found it.
#ifndef DENOIR_TOOLS_STORED_PIXELS_H
#define DENOIR_TOOLS_STORED_PIXELS_H

#include <string>

namespace denoir::cli {

// "" when the file at path, of the reader's format ("dpx", ...), is as long
// as the pixel data its header describes (or the format is checked by its
// reader); else what is missing, for example "is cut short: its header
// promises 24576 bytes of pixels from byte 8192, and the file ends at byte
// 20000".
std::string CheckStoredPixels(const std::string& path, const std::string& format);

}  // namespace denoir::cli

#endif
