// Whether a file holds the pixel data its header promises, for the formats
// whose readers do not find out themselves: OpenImageIO's DPX reader decodes a
// 10-bit file cut short without a word and leaves the rest of its buffer as
// it found it. Also the pixels a reader decodes wrong, mended from the file.
#ifndef DENOIR_TOOLS_STORED_PIXELS_H
#define DENOIR_TOOLS_STORED_PIXELS_H

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <string>

namespace denoir::cli {

// "" when the file at path, of the reader's format ("dpx", ...), is as long
// as the pixel data its header describes (or the format is checked by its
// reader); else what is missing, for example "is cut short: its header
// promises 24576 bytes of pixels from byte 8192, and the file ends at byte
// 20000".
std::string CheckStoredPixels(const std::string& path, const std::string& format);

// OpenImageIO 2.4's DPX reader leaves out the last sample of each line of
// 10-bit filled RGBA (method A or B) whose last word holds that sample
// alone, a width of 3n + 1: the last column's alpha comes back 0. Puts it
// back from the file into pixels, the picture's width × height pixels of
// pixel_bytes each with its RGBA first, in memory's type. Other files are
// left as they were read.
void MendStoredPixels(const std::string& path, const std::string& format,
                      const OIIO::ImageSpec& image_spec, OIIO::TypeDesc memory, void* pixels,
                      size_t pixel_bytes);

}  // namespace denoir::cli

#endif
