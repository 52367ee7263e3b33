#include "tools/formats/frame_file.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "tools/base/library_messages.h"
#include "tools/pixels/sample_type.h"
#include "tools/pixels/stored_pixels.h"

namespace denoir::cli {
namespace {

// More parts than this in one file are refused.
constexpr int kMaxParts = 256;
// MIP levels beyond these are not counted (2^32 pixels a side).
constexpr int kMaxLevels = 32;

// Whether a file of the format holds its colour multiplied by alpha: EXR
// always (its convention; it has no field that says otherwise), TIFF and
// Targa unless their readers found the alpha tagged unassociated (TIFF's
// ExtraSamples, Targa's alpha type); every other format holds straight colour.
bool StoresAssociated(const std::string& format, const OIIO::ImageSpec& s) {
  if (format == "openexr") return true;
  if (format == "tiff" || format == "targa") {
    return s.get_int_attribute("oiio:UnassociatedAlpha") == 0;
  }
  return false;
}

}  // namespace

void* Block::Reserve(size_t bytes) {
  if (bytes > size_) {
    bytes_.reset();
    bytes_.reset(new std::byte[bytes]);  // not value-initialised
    size_ = bytes;
  }
  return bytes_.get();
}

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

namespace {

// The subimages a frame of the file just opened is read from: every part,
// or the movie's frame alone; false with *error when there is no such frame
// or the file is a movie and no frame of it is asked for.
bool FrameSubimages(OIIO::ImageInput& in, std::optional<long> movie_frame, int* first, int* end,
                    std::string* error) {
  const long movie = MovieFrames(in);
  if (movie && !movie_frame) {
    *error = MovieAsPicture(movie);
    return false;
  }
  *first = 0;
  *end = kMaxParts + 1;  // one past the limit, to find a file that holds more
  if (movie_frame) {
    if (!movie) {
      *error = "is no movie, so it has no frame " + std::to_string(*movie_frame);
      return false;
    }
    *first = MovieSubimage(*movie_frame, movie, error);
    if (*first < 0) return false;
    *end = *first + 1;
  }
  return true;
}

// FrameBytes of a file just opened.
size_t HeldBytes(OIIO::ImageInput& in, OIIO::ImageSpec* first, std::optional<long> movie_frame) {
  int begin = 0, end = 0;
  std::string why;
  if (!FrameSubimages(in, movie_frame, &begin, &end, &why)) return 0;
  size_t bytes = 0;
  for (int s = begin; s < std::min(end, begin + kMaxParts) && in.seek_subimage(s, 0); ++s) {
    const OIIO::ImageSpec& image_spec = in.spec();
    if (s == begin && first) *first = image_spec;
    if (!CheckPicture(image_spec).empty()) return 0;  // refused by the read, with its reason
    bytes += image_spec.image_pixels() * static_cast<size_t>(image_spec.nchannels) *
             HeldType(image_spec.format).size();
  }
  return bytes;
}

}  // namespace

bool ReadFrame(const std::string& path, const std::optional<std::string>& layer_name,
               OIIO::TypeDesc at_least, std::vector<Block>* blocks, Frame* frame,
               std::string* error, const FrameCheck& check, std::optional<long> movie_frame,
               OpenMovie* kept) {
  // A movie kept open is taken, and given back only when its frame is read.
  const bool keep = movie_frame && kept;
  std::unique_ptr<OIIO::ImageInput> in;
  if (keep && kept->input && kept->path == path) {
    in = std::move(kept->input);
  } else {
    in = OpenInput(path, error);
  }
  if (!in) return false;
  int begin = 0, end = 0;
  if (!FrameSubimages(*in, movie_frame, &begin, &end, error)) return false;
  if (check) {
    OIIO::ImageSpec first;
    if (const size_t bytes = HeldBytes(*in, &first, movie_frame)) {
      bool closed = false;
      const auto close = [&] {
        in.reset();
        closed = true;
      };
      if (std::string why = check(bytes, first, close); !why.empty()) {
        *error = why;
        return false;
      }
      if (closed && !(in = OpenInput(path, error))) return false;
    }
  }
  frame->format = in->format_name();
  if (std::string why = CheckStoredPixels(path, frame->format); !why.empty()) {
    *error = why;
    return false;
  }
  std::vector<OIIO::ImageSpec> part_specs;
  int64_t pixels = 0;
  for (int s = begin; s < end && in->seek_subimage(s, 0); ++s) {
    if (s - begin >= kMaxParts) {
      *error = "holds more than " + std::to_string(kMaxParts) + " parts";
      return false;
    }
    const OIIO::ImageSpec& image_spec = in->spec();
    if (std::string why = CheckPicture(image_spec); !why.empty()) {
      *error = s == 0 || movie_frame ? why : PartName(image_spec, s) + ": " + why;
      return false;
    }
    pixels += static_cast<int64_t>(image_spec.width) * image_spec.height;
    if (pixels > kMaxPixels) {
      *error = "holds " + std::to_string(pixels) + " pixels in its parts to " +
               PartName(image_spec, s) + " (" + std::to_string(image_spec.width) + "x" +
               std::to_string(image_spec.height) + "), more than the " +
               std::to_string(kMaxPixels) + " pixels the tool takes";
      return false;
    }
    part_specs.push_back(image_spec);
    if (movie_frame) {
      // One frame of the movie is a still: nothing says it is the movie.
      part_specs.back().erase_attribute("oiio:Movie");
      part_specs.back().erase_attribute("oiio:subimages");
    }
  }
  std::vector<int> levels(part_specs.size(), 1);
  for (size_t s = 0; s < part_specs.size(); ++s) {
    const int subimage = begin + static_cast<int>(s);
    while (levels[s] < kMaxLevels && in->seek_subimage(subimage, levels[s])) ++levels[s];
  }
  in->geterror();  // the seek past the last part may leave a message
  if (part_specs.empty()) {
    *error = "holds no pixels";
    return false;
  }
  FrameLayer& layer = frame->layer;
  if (!FindLayer(part_specs, frame->format, layer_name, &layer, error)) return false;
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
        OIIO::ImageSpec& s = part.image_spec;
        s.channelnames.insert(s.channelnames.begin() + at,
                              layer.name.empty() ? "A" : layer.name + ".A");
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
    if (!in->read_image(begin + static_cast<int>(p), 0, 0, file_channels,
                        native ? OIIO::TypeDesc::UNKNOWN : part.memory, part.pixels,
                        static_cast<OIIO::stride_t>(pixel_bytes)) ||
        in->has_error()) {
      *error = "cannot read its pixels: " + Reason(in->geterror(), "the reader gave no reason");
      // The FFmpeg reader gives no last frames of a stream with B-frames.
      if (movie_frame && frame->format == kFfmpegFormat) *error += kMovieFrameUnread;
      return false;
    }
    if (p == 0) {
      MendStoredPixels(path, frame->format, part_specs[0], part.memory, part.pixels, pixel_bytes);
    }
    if (static_cast<int>(p) == layer.part && layer.added_alpha && layer.alpha < file_channels) {
      // The channels after the new alpha were read one place early.
      const size_t sample = part.memory.size();
      const size_t after = static_cast<size_t>(file_channels - layer.alpha) * sample;
      auto* pixel = static_cast<std::byte*>(part.pixels);
      for (size_t i = 0; i < part.image_spec.image_pixels(); ++i, pixel += pixel_bytes) {
        std::byte* slot = pixel + static_cast<size_t>(layer.alpha) * sample;
        std::memmove(slot + sample, slot, after);
      }
    }
  }
  frame->date_time = FileDate(path, part_specs[layer.part]);
  // FFmpeg's reader seeks to any frame from wherever it is; the GIF reader,
  // which lays each frame over the ones before, gives a frame read after a
  // jump other pixels than one read from the start, so it is opened anew.
  if (keep && frame->format == kFfmpegFormat) {
    kept->path = path;
    kept->input = std::move(in);
  }
  return true;
}

size_t FrameBytes(const std::string& path, OIIO::ImageSpec* first,
                  std::optional<long> movie_frame) {
  std::string error;
  auto in = OpenInput(path, &error);
  return in ? HeldBytes(*in, first, movie_frame) : 0;
}

}  // namespace denoir::cli
