// Image files through OpenImageIO: reading any format it supports as straight
// RGBA, and writing a result so that a failure leaves either the old file or
// the complete new one.
#ifndef DENOIR_TOOLS_IMAGE_FILE_H
#define DENOIR_TOOLS_IMAGE_FILE_H

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/base/library_messages.h"
#include "tools/formats/output_file.h"
#include "tools/pixels/pixel_map.h"

namespace denoir::cli {

// Reads the first image of the file at path into *image as straight colour
// RGBA, for pictures that are looked at rather than carried: the file is
// opened with "oiio:UnassociatedAlpha" = 1 so that no reader premultiplies,
// and a file of associated colour (EXR) is divided by its alpha; a file
// without alpha gets full alpha, greyscale fills all three colours. 8-bit,
// 16-bit, half and float files keep their type; other types are read as
// float. On failure returns false with *error saying why (the caller adds the
// file name).
bool ReadImageFile(const std::string& path, FileImage* image, std::string* error);

// Checks, before anything is rendered, that a result can go to path: its
// folder exists, it is no folder itself, it does not exist unless overwrite
// is allowed, and its format has a writer that stores alpha.
bool CheckOutputPath(const std::string& path, bool overwrite, std::string* error);

struct WriteOptions {
  bool overwrite = false;
  // The colour is associated (premultiplied); otherwise the file is tagged
  // as holding unassociated alpha where its format records it.
  bool associated = false;
  // 3 writes colour only (for pictures that are not results).
  int channels = 4;
};

// Writes image to a temporary file beside path and renames it into place.
// Without overwrite an existing path is never replaced, also when it appears
// while the image is written. On failure the temporary file is gone and
// path is as it was. *note, when given, tells of a data type the format
// could not hold and what it holds instead.
bool WriteImageFile(const std::string& path, const FileImage& image, const WriteOptions& options,
                    std::string* error, std::string* note = nullptr);

}  // namespace denoir::cli

#endif
