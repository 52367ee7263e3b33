// What the tool learns of an image file before any pixels move: the file
// opened and its pictures checked, the layer a render takes, the types its
// samples are held in, and the type a format's writer settles on. Below both
// kinds of file: the pictures of image_file and the frames of frame_file.
#ifndef DENOIR_TOOLS_FILE_HEADER_H
#define DENOIR_TOOLS_FILE_HEADER_H

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/pixels/sample_type.h"

namespace denoir::cli {

// Larger pictures are refused before their pixels are read.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// Why the file at path cannot be read (missing, a folder, unreadable), or
// true.
bool CheckInputFile(const std::string& path, std::string* error);
// How inputs are opened: their colour as stored (unassociated alpha).
OIIO::ImageSpec InputConfig();
// The file at path opened for reading with its colour as stored
// (unassociated alpha), or null and why.
std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path, std::string* error);
// Why a picture of this description is not taken (deep, volume, empty, too
// large), naming its declared size, or "".
std::string CheckPicture(const OIIO::ImageSpec& image_spec);
// Why a picture of the size a header declares is not taken (none, or more
// than kMaxPixels: "is 20000x20000 pixels, more than the 268435456 pixels
// the tool takes"), or "".
std::string CheckPictureSize(int64_t width, int64_t height);
// When the picture was made: the file's DateTime, else its modification time
// ("YYYY:MM:DD HH:MM:SS").
std::string FileDate(const std::string& path, const OIIO::ImageSpec& image_spec);

// The layer a render takes: its part, its name ("" for the unnamed one) and
// the indices of its channels in the part. A grey layer has one channel for
// all three colours.
struct FrameLayer {
  int part = 0;
  std::string name;
  int red = 0, green = 0, blue = 0, alpha = -1;
  bool added_alpha = false;
  SampleType type = SampleType::kU8;  // the colour's type in the file
  // The file holds the colour multiplied by alpha: EXR by its format's
  // convention, TIFF and Targa when their tags say so.
  bool associated = false;
};

// Picks the layer: the one named (channels NAME.R, NAME.G, NAME.B and
// NAME.A, NAME.Y for grey; or R, G, B in a part of that name), else the
// unnamed R, G, B (or Y), else the first named layer with colour. Files of
// formats that name no channels (format not "openexr") fall back to their
// first three channels, or the first for one or two. Returns false with
// *error naming what the file has when no layer with colour is found.
bool FindLayer(const std::vector<OIIO::ImageSpec>& part_specs, const std::string& format,
               const std::optional<std::string>& name, FrameLayer* layer, std::string* error);

// The part's name in messages: its "name", else "part N".
std::string PartName(const OIIO::ImageSpec& image_spec, int index);
// The layer's channels in part order, each once (grey has one colour).
std::vector<int> LayerChannels(const FrameLayer& layer);

// The narrowest of 8-bit, 16-bit, half and float that keeps the values of
// both types (UNKNOWN gives the other).
OIIO::TypeDesc WiderType(OIIO::TypeDesc a, OIIO::TypeDesc b);

// The type a part's samples are held in: 8-bit, 16-bit, half and float as
// they are, any other type as float.
OIIO::TypeDesc HeldType(OIIO::TypeDesc type);

// The type the writer for path stores samples in when given the type (the
// widest of WriteTypes it keeps), tried in a one-pixel file at temporary that
// is removed again; UNKNOWN when it cannot write image_spec's channels at all.
OIIO::TypeDesc SettledType(const std::string& path, const std::string& temporary,
                           const OIIO::ImageSpec& image_spec, SampleType type);

}  // namespace denoir::cli

#endif
