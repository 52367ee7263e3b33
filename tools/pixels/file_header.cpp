/*
 * Settles, from a file's headers, whether it can be used, which channels form its picture and
 * which sample type to hold or write. OpenInput checks the path and the declared lengths before
 * OpenImageIO opens the file; CheckPicture and FindLayer then work on image specs alone, without
 * touching pixels. FindLayer builds its answer with LayerAt, and LayerChannels turns that answer
 * into the list of channels it uses. Failures are worded without the file's name, either in *error
 * or as a returned string that is empty when nothing is wrong.
 */
#include "tools/pixels/file_header.h"

#include <OpenImageIO/filesystem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "tools/base/library_messages.h"
#include "tools/pixels/header_scan.h"
#include "tools/pixels/sample_type.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

// The match is exact, case included, and the first of duplicate names wins. Both bounds are
// checked because the spec keeps its channel count and its list of names separately.
int ChannelIndex(const OIIO::ImageSpec& s, const std::string& name) {
  for (int c = 0; c < s.nchannels && c < static_cast<int>(s.channelnames.size()); ++c) {
    if (s.channelnames[c] == name) return c;
  }
  return -1;
}

// The layer of channels prefix + R, G, B (or Y) and A in part, if it has one.
bool LayerAt(const std::vector<OIIO::ImageSpec>& part_specs, int part, const std::string& name,
             FrameLayer* layer) {
  const OIIO::ImageSpec& s = part_specs[part];
  const std::string prefix = name.empty() ? "" : name + ".";
  int r = ChannelIndex(s, prefix + "R"), g = ChannelIndex(s, prefix + "G");
  int b = ChannelIndex(s, prefix + "B");
  // One missing colour is enough to fall back to Y, which then serves as red, green and blue
  // alike. *layer is written only once colour has been found, so a failed try leaves it as it was.
  if (r < 0 || g < 0 || b < 0) {
    r = g = b = ChannelIndex(s, prefix + "Y");
    if (r < 0) return false;
  }
  int a = ChannelIndex(s, prefix + "A");
  // Only the unnamed layer may take the channel the reader marks as alpha, and only if that
  // channel's name has no dot; otherwise it would borrow the alpha of a named layer.
  if (a < 0 && name.empty() && s.alpha_channel >= 0 && s.alpha_channel < s.nchannels &&
      s.channelnames[s.alpha_channel].find('.') == std::string::npos) {
    a = s.alpha_channel;
  }
  *layer = FrameLayer{part, name, r, g, b, a, false, SampleTypeOf(s.channelformat(r))};
  return true;
}

// The names of the layers in the file, for messages: "(unnamed)" for
// channels without a layer.
std::string LayerList(const std::vector<OIIO::ImageSpec>& part_specs) {
  std::vector<std::string> names;
  for (const OIIO::ImageSpec& s : part_specs) {
    for (const std::string& c : s.channelnames) {
      // Cuts at the last dot, since layer names may hold dots themselves: "a.b.R" belongs to layer
      // "a.b". Each layer is listed once, in order of first appearance.
      const size_t dot = c.rfind('.');
      const std::string layer = dot == std::string::npos ? "(unnamed)" : c.substr(0, dot);
      if (std::find(names.begin(), names.end(), layer) == names.end()) names.push_back(layer);
    }
  }
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

}  // namespace

bool CheckInputFile(const std::string& path, std::string* error) {
  std::error_code ec;
  // The form with an error code does not throw; a failed lookup ends in the first message below.
  // Links are followed, so a link to a regular file passes.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    *error = "no such file";
    return false;
  }
  if (fs::is_directory(status)) {
    *error = "is a folder, not an image file";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *error = "is not a regular file";
    return false;
  }
  if (access(path.c_str(), R_OK) != 0) {
    *error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::string CheckPictureSize(int64_t width, int64_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Runs first so that the casts to unsigned below see positive numbers only; a negative side
  // would turn into a huge one.
  if (width <= 0 || height <= 0) return "holds no pixels: its header declares " + size;
  // Each side below 2^32, so their product cannot wrap.
  if (width > INT32_MAX || height > INT32_MAX ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) {
    return "is " + size + " pixels, more than the " + std::to_string(kMaxPixels) +
           " pixels the tool takes";
  }
  return "";
}

// Returns what is wrong with the picture, or an empty string. Deep and volume images are refused
// before the size check, which looks at width and height alone.
std::string CheckPicture(const OIIO::ImageSpec& image_spec) {
  const std::string size = std::to_string(image_spec.width) + "x" +
                           std::to_string(image_spec.height) +
                           (image_spec.depth > 1 ? "x" + std::to_string(image_spec.depth) : "");
  if (image_spec.deep) return "holds deep pixels (" + size + "), which the effect does not take";
  if (image_spec.depth > 1)
    return "is a volume image (" + size + "), which the effect does not take";
  if (image_spec.nchannels <= 0) return "holds no pixels: " + size + " with no channel";
  return CheckPictureSize(image_spec.width, image_spec.height);
}

std::string FileDate(const std::string& path, const OIIO::ImageSpec& image_spec) {
  std::string date = image_spec.get_string_attribute("DateTime");
  struct stat file_status;
  // The header's own date wins. The fallback is the file's modification time in local time,
  // written in the colon form that image headers use; if that fails too, the result is empty.
  if (date.empty() && stat(path.c_str(), &file_status) == 0) {
    struct tm local;
    char text[32];
    if (localtime_r(&file_status.st_mtime, &local) &&
        std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) > 0) {
      date = text;
    }
  }
  return date;
}

OIIO::ImageSpec InputConfig() {
  OIIO::ImageSpec config;
  // Asks readers to hand over unassociated alpha as stored, instead of multiplying the colour by
  // it.
  config.attribute("oiio:UnassociatedAlpha", 1);
  return config;
}

std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path, std::string* error) {
  // The path is checked before anything opens the file, so a folder or a pipe gets its own message
  // here and is not handed to the scan or to a reader.
  if (!CheckInputFile(path, error)) return nullptr;
  // Lengths its header declares beyond the file are refused before a reader
  // allocates them.
  if (std::string why = ScanDeclaredLengths(path); !why.empty()) {
    *error = why;
    return nullptr;
  }
  const OIIO::ImageSpec config = InputConfig();
  auto in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    *error =
        "not an image OpenImageIO can read: " + Reason(OIIO::geterror(), "no reader accepts it");
  }
  return in;
}

// Four types are held as they are; others, such as UINT32 or DOUBLE, are held as float.
OIIO::TypeDesc HeldType(OIIO::TypeDesc t) {
  if (t == OIIO::TypeDesc::UINT8 || t == OIIO::TypeDesc::UINT16 || t == OIIO::TypeDesc::HALF ||
      t == OIIO::TypeDesc::FLOAT) {
    return t;
  }
  return OIIO::TypeDesc::FLOAT;
}

std::string PartName(const OIIO::ImageSpec& s, int index) {
  std::string name = s.get_string_attribute("name");
  if (name.empty()) name = s.get_string_attribute("oiio:subimagename");
  // Parts without a name are called by their index, counted from 0 in FindLayer, so "part 1" can
  // be asked for there as a name.
  return name.empty() ? "part " + std::to_string(index) : name;
}

// Lists each channel once, in ascending order: a grey layer at 2, 2, 2 with alpha 3 gives {2, 3}.
// An absent alpha (-1) is left out; red must be a valid index, as it is taken unchecked.
std::vector<int> LayerChannels(const FrameLayer& layer) {
  std::vector<int> c = {layer.red};
  for (int i : {layer.green, layer.blue, layer.alpha}) {
    if (i >= 0 && std::find(c.begin(), c.end(), i) == c.end()) c.push_back(i);
  }
  std::sort(c.begin(), c.end());
  return c;
}

OIIO::TypeDesc WiderType(OIIO::TypeDesc a, OIIO::TypeDesc b) {
  // UNKNOWN stands for no type yet, so a loop over channels can start from it. Two unknowns give
  // float, by way of HeldType.
  if (a == OIIO::TypeDesc::UNKNOWN) return HeldType(b);
  if (b == OIIO::TypeDesc::UNKNOWN) return HeldType(a);
  a = HeldType(a);
  b = HeldType(b);
  if (a == b) return a;
  if (a == OIIO::TypeDesc::FLOAT || b == OIIO::TypeDesc::FLOAT) return OIIO::TypeDesc::FLOAT;
  if (a == OIIO::TypeDesc::UINT8) return b;  // 16-bit or half
  if (b == OIIO::TypeDesc::UINT8) return a;
  // Neither holds the other: half has 11 significant bits, too few for all 16-bit steps, and
  // 16-bit has no room for values above 1.
  return OIIO::TypeDesc::FLOAT;  // 16-bit with half
}

bool FindLayer(const std::vector<OIIO::ImageSpec>& part_specs, const std::string& format,
               const std::optional<std::string>& name, FrameLayer* layer, std::string* error) {
  const int n = static_cast<int>(part_specs.size());
  if (name) {
    // A layer of that name in any part comes before a part of that name, so the two loops must
    // stay apart. In the second the part's unnamed layer is taken, and layer->name is then empty.
    for (int p = 0; p < n; ++p) {
      if (LayerAt(part_specs, p, *name, layer)) return true;
    }
    for (int p = 0; p < n; ++p) {
      if (PartName(part_specs[p], p) == *name && LayerAt(part_specs, p, "", layer)) return true;
    }
    *error = "has no layer \"" + *name + "\" with colour (" + *name + ".R, .G, .B or .Y); its " +
             "layers: " + LayerList(part_specs);
    return false;
  }
  // With no name given, an unnamed layer in any part is preferred; only then does the first named
  // layer with colour count.
  for (int p = 0; p < n; ++p) {
    if (LayerAt(part_specs, p, "", layer)) return true;
  }
  for (int p = 0; p < n; ++p) {
    for (const std::string& c : part_specs[p].channelnames) {
      const size_t dot = c.rfind('.');
      if (dot != std::string::npos && LayerAt(part_specs, p, c.substr(0, dot), layer)) return true;
    }
  }
  if (format != "openexr") {
    // Channels a format does not name: the first three are colour, or the
    // first is grey.
    const OIIO::ImageSpec& s = part_specs[0];
    // Reads the first part, so part_specs must not be empty here. Two channels with no marked
    // alpha give grey 0 and alpha 1; with alpha marked at 0, grey moves to 1. Four unmarked
    // channels give colour 0, 1, 2 and alpha 3.
    const int c = s.nchannels;
    int a = s.alpha_channel >= 0 && s.alpha_channel < c ? s.alpha_channel : -1;
    if (c <= 2) {
      if (a < 0 && c == 2) a = 1;
      const int grey = a == 0 ? 1 : 0;
      *layer = FrameLayer{0, "", grey, grey, grey, a, false, SampleTypeOf(s.channelformat(grey))};
    } else {
      if (a < 0 && c >= 4) a = 3;
      *layer = FrameLayer{0, "", 0, 1, 2, a, false, SampleTypeOf(s.channelformat(0))};
    }
    return true;
  }
  *error =
      "has no colour channels (R, G, B or Y) in any layer; its layers: " + LayerList(part_specs);
  return false;
}

// Returns UNKNOWN if no writer exists for path or the first open fails. If no type is kept as
// offered, the result is what the last successful open settled on. The file called temporary may
// be overwritten and removed, so it must not name one worth keeping.
OIIO::TypeDesc SettledType(const std::string& path, const std::string& temporary,
                           const OIIO::ImageSpec& image_spec, SampleType type) {
  // The writer tells which type it settles on when it opens a file, so each
  // type, widest first, is offered to it in a one-pixel file until it keeps
  // what it is given. A writer that writes through a proxy writes it into
  // memory; the others into the temporary file, by its name.
  OIIO::TypeDesc written = OIIO::TypeDesc::UNKNOWN;
  bool on_disk = false;
  const std::vector<SampleType> attempts = WriteTypes(type);
  for (SampleType attempt : attempts) {
    // The proxy outlives the writer, which may write to it as it goes.
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    auto out = OIIO::ImageOutput::create(path);
    if (!out) break;
    // The proxy has to be set before open. A writer that lacks or refuses it will use the disk,
    // which is noted here so that the file is removed even when open then fails.
    if (!out->supports("ioproxy") || !out->set_ioproxy(&memory)) on_disk = true;
    OIIO::ImageSpec probe = image_spec;
    probe.width = probe.height = probe.full_width = probe.full_height = 1;
    probe.x = probe.y = probe.full_x = probe.full_y = 0;
    probe.tile_width = probe.tile_height = probe.tile_depth = 0;
    probe.set_format(TypeOf(attempt));
    // Per-channel types left in the spec could override the single format just set, and the answer
    // would not be about this attempt.
    probe.channelformats.clear();
    if (!out->open(temporary, probe)) break;
    // Read after open, because that is when the writer replaces the requested format with its own.
    // The pixel written next only completes the file; its result does not affect the answer.
    written = out->spec().format;
    const std::vector<double> zero(static_cast<size_t>(probe.nchannels), 0.0);
    out->write_image(OIIO::TypeDesc::DOUBLE, zero.data());
    out->close();
    if (written == TypeOf(attempt)) break;
  }
  std::error_code ec;
  // Taking an error code keeps a failed removal from throwing, for instance when the writer never
  // created the file.
  if (on_disk) fs::remove(temporary, ec);
  return written;
}

}  // namespace denoir::cli
