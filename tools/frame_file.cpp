/*
 * Reads an image file of one or more parts into memory and finds the layer of colour to work on.
 * ReadFrame makes two passes: the first checks and copies the spec of each part, so that FindLayer
 * can choose among them, and the second sizes a block for each part and reads its samples. The
 * frame's parts only point into the caller's blocks, so the blocks must outlive the frame, and
 * reading another frame into them overwrites its pixels. LayerView and OtherChannels then describe
 * the frame from its specs and the layer's channel indices. FrameBytes estimates the memory from
 * the headers alone.
 */
#include "tools/frame_file.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "tools/image_file.h"
#include "tools/stored_pixels.h"

namespace denoir::cli {
namespace {

// More parts than this in one file are refused.
constexpr int kMaxParts = 256;
// MIP levels beyond these are not counted (2^32 pixels a side).
constexpr int kMaxLevels = 32;

// The type a part's samples are held in.
OIIO::TypeDesc HeldType(OIIO::TypeDesc t) {
  // Types outside these four, such as 32-bit integers and doubles, are converted to float by the
  // read.
  if (t == OIIO::TypeDesc::UINT8 || t == OIIO::TypeDesc::UINT16 || t == OIIO::TypeDesc::HALF ||
      t == OIIO::TypeDesc::FLOAT) {
    return t;
  }
  return OIIO::TypeDesc::FLOAT;
}

// Matches the whole name, case included, and gives -1 when there is none. The second bound guards
// against a spec with fewer names than channels.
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
  // The name "diffuse" looks for "diffuse.R"; the empty name looks for a plain "R".
  const std::string prefix = name.empty() ? "" : name + ".";
  int r = ChannelIndex(s, prefix + "R"), g = ChannelIndex(s, prefix + "G");
  int b = ChannelIndex(s, prefix + "B");
  // An incomplete R, G, B counts as no colour and falls back to Y. A grey layer has the same index
  // three times, so code using red, green and blue needs no case for it.
  if (r < 0 || g < 0 || b < 0) {
    r = g = b = ChannelIndex(s, prefix + "Y");
    if (r < 0) return false;
  }
  int a = ChannelIndex(s, prefix + "A");
  // The reader's own alpha mark serves only the unnamed layer, and only if that channel's name has
  // no dot: "diffuse.A" belongs to another layer.
  if (a < 0 && name.empty() && s.alpha_channel >= 0 && s.alpha_channel < s.nchannels &&
      s.channelnames[s.alpha_channel].find('.') == std::string::npos) {
    a = s.alpha_channel;
  }
  *layer = FrameLayer{part, name, r, g, b, a, false, SampleTypeOf(s.channelformat(r))};
  return true;
}

// Whether a file of the format holds its colour multiplied by alpha: EXR
// always (its convention; it has no field that says otherwise), TIFF and
// Targa unless their readers found the alpha tagged unassociated (TIFF's
// ExtraSamples, Targa's alpha type); every other format holds straight colour.
bool StoresAssociated(const std::string& format, const OIIO::ImageSpec& s) {
  if (format == "openexr") return true;
  if (format == "tiff" || format == "targa") {
    // An absent attribute reads as 0, so a file whose reader says nothing counts as associated.
    return s.get_int_attribute("oiio:UnassociatedAlpha") == 0;
  }
  return false;
}

// The names of the layers in the file, for messages: "(unnamed)" for
// channels without a layer.
std::string LayerList(const std::vector<OIIO::ImageSpec>& part_specs) {
  std::vector<std::string> names;
  for (const OIIO::ImageSpec& s : part_specs) {
    for (const std::string& c : s.channelnames) {
      // Split at the last dot, since layer names may hold dots themselves: "a.b.R" is in layer
      // "a.b".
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

std::string PartName(const OIIO::ImageSpec& s, int index) {
  std::string name = s.get_string_attribute("name");
  if (name.empty()) name = s.get_string_attribute("oiio:subimagename");
  return name.empty() ? "part " + std::to_string(index) : name;
}

// The distinct channels of the layer in ascending order. Repeats of a grey layer and an absent
// alpha (-1) drop out: red, green and blue at 0 with alpha at 1 give {0, 1}.
std::vector<int> LayerChannels(const FrameLayer& layer) {
  std::vector<int> c = {layer.red};
  for (int i : {layer.green, layer.blue, layer.alpha}) {
    if (i >= 0 && std::find(c.begin(), c.end(), i) == c.end()) c.push_back(i);
  }
  std::sort(c.begin(), c.end());
  return c;
}

// UNKNOWN on one side means no demand from it. 16-bit integers and half go to float because
// neither holds the other: half has 11 significant bits, and the integers have no values below 0
// or above 1.
OIIO::TypeDesc WiderType(OIIO::TypeDesc a, OIIO::TypeDesc b) {
  if (a == OIIO::TypeDesc::UNKNOWN) return HeldType(b);
  if (b == OIIO::TypeDesc::UNKNOWN) return HeldType(a);
  a = HeldType(a);
  b = HeldType(b);
  if (a == b) return a;
  if (a == OIIO::TypeDesc::FLOAT || b == OIIO::TypeDesc::FLOAT) return OIIO::TypeDesc::FLOAT;
  if (a == OIIO::TypeDesc::UINT8) return b;  // 16-bit or half
  if (b == OIIO::TypeDesc::UINT8) return a;
  return OIIO::TypeDesc::FLOAT;  // 16-bit with half
}

// Grows but never shrinks, so a block can serve frame after frame. Growing drops the old contents
// and makes pointers returned earlier invalid.
void* Block::Reserve(size_t bytes) {
  if (bytes > size_) {
    // Freed before the new allocation, so that the old and the new buffer are not held at once.
    bytes_.reset();
    bytes_.reset(new std::byte[bytes]);  // not value-initialised
    size_ = bytes;
  }
  return bytes_.get();
}

// The view copies no pixels, and its stride counts samples, not bytes. It includes an alpha
// channel that ReadFrame added.
SampleView Frame::LayerView() const {
  const FramePart& p = parts[layer.part];
  SampleView v;
  v.data = p.pixels;
  v.type = SampleTypeOf(p.memory);
  v.width = p.image_spec.width;
  v.height = p.image_spec.height;
  v.pixel_stride = static_cast<size_t>(p.image_spec.nchannels);
  v.red = layer.red;
  v.green = layer.green;
  v.blue = layer.blue;
  v.alpha = layer.alpha;
  return v;
}

// Names get their part in front only when there are several parts, as in "part 1:Z". An added
// alpha belongs to the layer and is not listed.
std::vector<std::string> Frame::OtherChannels() const {
  std::vector<std::string> names;
  const std::vector<int> own = LayerChannels(layer);
  for (size_t p = 0; p < parts.size(); ++p) {
    const OIIO::ImageSpec& s = parts[p].image_spec;
    for (int c = 0; c < s.nchannels; ++c) {
      if (static_cast<int>(p) == layer.part && std::count(own.begin(), own.end(), c)) continue;
      names.push_back(parts.size() > 1 ? PartName(s, static_cast<int>(p)) + ":" + s.channelnames[c]
                                       : s.channelnames[c]);
    }
  }
  return names;
}

// The order of the searches decides which layer wins. A given name is tried as a layer in each
// part, then as a part's name, and never falls back to other colour. Without a name come the
// unnamed layer, the first named layer with colour in file order, and, outside EXR, channels by
// position. part_specs must not be empty.
bool FindLayer(const std::vector<OIIO::ImageSpec>& part_specs, const std::string& format,
               const std::optional<std::string>& name, FrameLayer* layer, std::string* error) {
  const int n = static_cast<int>(part_specs.size());
  if (name) {
    for (int p = 0; p < n; ++p) {
      if (LayerAt(part_specs, p, *name, layer)) return true;
    }
    // A part called "diffuse" may hold plain R, G, B; the layer found this way keeps an empty
    // name.
    for (int p = 0; p < n; ++p) {
      if (PartName(part_specs[p], p) == *name && LayerAt(part_specs, p, "", layer)) return true;
    }
    *error = "has no layer \"" + *name + "\" with colour (" + *name + ".R, .G, .B or .Y); its " +
             "layers: " + LayerList(part_specs);
    return false;
  }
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
    const int c = s.nchannels;
    int a = s.alpha_channel >= 0 && s.alpha_channel < c ? s.alpha_channel : -1;
    if (c <= 2) {
      // Two channels with no marked alpha are read as grey and alpha. If alpha is marked as
      // channel 0 of two, grey is channel 1.
      if (a < 0 && c == 2) a = 1;
      const int grey = a == 0 ? 1 : 0;
      *layer = FrameLayer{0, "", grey, grey, grey, a, false, SampleTypeOf(s.channelformat(grey))};
    } else {
      // Three channels leave alpha at -1; with four or more and none marked, the fourth is taken.
      if (a < 0 && c >= 4) a = 3;
      *layer = FrameLayer{0, "", 0, 1, 2, a, false, SampleTypeOf(s.channelformat(0))};
    }
    return true;
  }
  *error =
      "has no colour channels (R, G, B or Y) in any layer; its layers: " + LayerList(part_specs);
  return false;
}

// On failure *error is set and *frame may be partly filled, so it must not be used. at_least
// widens only the part that holds the layer.
bool ReadFrame(const std::string& path, const std::optional<std::string>& layer_name,
               OIIO::TypeDesc at_least, std::vector<Block>* blocks, Frame* frame,
               std::string* error) {
  auto in = OpenInput(path, error);
  if (!in) return false;
  frame->format = in->format_name();
  if (std::string why = CheckStoredPixels(path, frame->format); !why.empty()) {
    *error = why;
    return false;
  }
  std::vector<OIIO::ImageSpec> part_specs;
  int64_t pixels = 0;
  for (int s = 0; in->seek_subimage(s, 0); ++s) {
    // Tested after a successful seek: s reaches 256 only when there is a 257th part, so 256 parts
    // pass.
    if (s >= kMaxParts) {
      *error = "holds more than " + std::to_string(kMaxParts) + " parts";
      return false;
    }
    const OIIO::ImageSpec& image_spec = in->spec();
    if (std::string why = CheckPicture(image_spec); !why.empty()) {
      *error = s == 0 ? why : PartName(image_spec, s) + ": " + why;
      return false;
    }
    // Widened before multiplying, so that the product does not overflow an int. The limit is on
    // the sum over all parts.
    pixels += static_cast<int64_t>(image_spec.width) * image_spec.height;
    if (pixels > kMaxPixels) {
      *error = "is larger than " + std::to_string(kMaxPixels) + " pixels";
      return false;
    }
    // Copied, because spec() refers to the current part and changes with the next seek.
    part_specs.push_back(image_spec);
  }
  // Each count starts at 1 for the full-size level, which the loop above has already reached.
  std::vector<int> levels(part_specs.size(), 1);
  for (size_t s = 0; s < part_specs.size(); ++s) {
    while (levels[s] < kMaxLevels && in->seek_subimage(static_cast<int>(s), levels[s])) ++levels[s];
  }
  in->geterror();  // the seek past the last part may leave a message
  if (part_specs.empty()) {
    *error = "holds no pixels";
    return false;
  }
  FrameLayer& layer = frame->layer;
  if (!FindLayer(part_specs, frame->format, layer_name, &layer, error)) return false;
  // Decided before an alpha may be added below: a layer that has none in the file stays
  // unassociated, even in EXR.
  layer.associated = layer.alpha >= 0 && StoresAssociated(frame->format, part_specs[layer.part]);

  if (blocks->size() < part_specs.size()) blocks->resize(part_specs.size());
  frame->parts.assign(part_specs.size(), FramePart{});
  for (size_t p = 0; p < part_specs.size(); ++p) {
    FramePart& part = frame->parts[p];
    part.image_spec = part_specs[p];
    part.levels = levels[p];
    part.memory = HeldType(part.image_spec.format);
    const int file_channels = part.image_spec.nchannels;
    if (static_cast<int>(p) == layer.part) {
      part.memory = WiderType(part.memory, at_least);
      if (layer.alpha < 0) {
        // The result has alpha: the layer gets a channel for it, right after
        // its colour (where readers of every format put alpha).
        const int at = std::max({layer.red, layer.green, layer.blue}) + 1;
        // Placing alpha after the highest colour index keeps red, green and blue valid. For R, G,
        // B, Z alpha goes in at 3: the names become R, G, B, A, Z, the depth index moves from 3 to
        // 4 and there are 5 channels.
        OIIO::ImageSpec& s = part.image_spec;
        s.channelnames.insert(s.channelnames.begin() + at,
                              layer.name.empty() ? "A" : layer.name + ".A");
        // An empty list means that all channels share one format, so there is nothing to keep in
        // step.
        if (!s.channelformats.empty()) {
          s.channelformats.insert(s.channelformats.begin() + at, s.channelformat(layer.red));
        }
        if (s.z_channel >= at) ++s.z_channel;
        ++s.nchannels;
        layer.alpha = at;
        layer.added_alpha = true;
      }
      part.image_spec.alpha_channel = layer.alpha;
    }
    const size_t pixel_bytes = static_cast<size_t>(part.image_spec.nchannels) * part.memory.size();
    part.pixels =
        (*blocks)[p].Reserve(pixel_bytes * part.image_spec.width * part.image_spec.height);
    // Samples of the file's own type are asked for as such (UNKNOWN), which
    // the readers decode straight into the block.
    const bool native =
        part.memory == part.image_spec.format && part.image_spec.channelformats.empty();
    // Only the file's channels are asked for, but the stride is that of the pixel with alpha: R,
    // G, B, Z as floats fill 16 of each 20 bytes and leave the last 4 free for the shift below.
    if (!in->read_image(static_cast<int>(p), 0, 0, file_channels,
                        native ? OIIO::TypeDesc::UNKNOWN : part.memory, part.pixels,
                        static_cast<OIIO::stride_t>(pixel_bytes)) ||
        in->has_error()) {
      *error = "cannot read its pixels: " + Reason(in->geterror(), "the reader gave no reason");
      return false;
    }
    // An alpha added after the file's last channel needs no shift. No value is written to the new
    // alpha here; added_alpha tells the caller that the slot holds nothing meaningful.
    if (static_cast<int>(p) == layer.part && layer.added_alpha && layer.alpha < file_channels) {
      // The channels after the new alpha were read one place early.
      const size_t sample = part.memory.size();
      const size_t after = static_cast<size_t>(file_channels - layer.alpha) * sample;
      auto* pixel = static_cast<std::byte*>(part.pixels);
      for (size_t i = 0; i < part.image_spec.image_pixels(); ++i, pixel += pixel_bytes) {
        std::byte* slot = pixel + static_cast<size_t>(layer.alpha) * sample;
        // The ranges overlap when more than one channel moves, which memcpy does not allow.
        std::memmove(slot + sample, slot, after);
      }
    }
  }
  frame->date_time = FileDate(path, part_specs[layer.part]);
  return true;
}

// Gives 0 for a file that does not open or has a part that would be refused. Neither an added
// alpha nor the widening by at_least is counted, so ReadFrame may reserve more. One part of 1920 x
// 1080 with four half channels gives 16,588,800 bytes.
size_t FrameBytes(const std::string& path, OIIO::ImageSpec* first) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return 0;
  if (first) *first = in->spec();
  size_t bytes = 0;
  for (int s = 0; s < kMaxParts && in->seek_subimage(s, 0); ++s) {
    const OIIO::ImageSpec& image_spec = in->spec();
    if (!CheckPicture(image_spec).empty()) return 0;  // refused by the read, with its reason
    bytes += image_spec.image_pixels() * static_cast<size_t>(image_spec.nchannels) *
             HeldType(image_spec.format).size();
  }
  return bytes;
}

}  // namespace denoir::cli
