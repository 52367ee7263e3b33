// The lengths an image file's header declares, held against the file's size
// before any image library reads it: OpenEXR allocates each attribute's
// declared size, libpng each ancillary chunk's and OpenImageIO's DPX reader
// the user data's, before they find the file holds far less, so a file of a
// few kilobytes could otherwise cost gigabytes. Reads bytes only; knows no
// image library.
#ifndef DENOIR_TOOLS_HEADER_SCAN_H
#define DENOIR_TOOLS_HEADER_SCAN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace denoir::cli {

// Reads up to n bytes at offset into out and answers how many it read.
using ReadAt = std::function<size_t(uint64_t offset, uint8_t* out, size_t n)>;

// "" when every length the header of an EXR (each attribute of each part),
// PNG (each chunk but the pixel data, which libpng streams) or DPX (the user
// data) declares lies within the file's file_size bytes, or the file is of
// another format or too damaged to follow (its reader says why); else what
// it declares, where, and where the file ends ("declares the attribute
// \"comments\" (string) of 2147483647 bytes at byte 4306, and the file ends
// at byte 4315").
std::string ScanDeclaredLengths(const ReadAt& read, uint64_t file_size);

// The same for bytes in memory.
std::string ScanDeclaredLengths(const uint8_t* data, size_t size);

// The same for the file at path; "" when it cannot be opened (its reader
// says why).
std::string ScanDeclaredLengths(const std::string& path);

}  // namespace denoir::cli

#endif
