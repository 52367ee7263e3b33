// A frame as a compositor's file holds it: every part (subimage) with its
// description, attributes and pixels as they are stored, the layer whose
// colour a render takes and whose channels get the result, and the file
// written back with all of it.
#ifndef DENOIR_TOOLS_FRAME_FILE_H
#define DENOIR_TOOLS_FRAME_FILE_H

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/formats/movie_file.h"
#include "tools/formats/output_file.h"
#include "tools/pixels/file_header.h"
#include "tools/pixels/pixel_map.h"

namespace denoir::cli {

// Memory kept across the frames of a job: grown when a frame needs more and
// never cleared, as every byte of it is read into before it is used.
class Block {
 public:
  void* Reserve(size_t bytes);

 private:
  std::unique_ptr<std::byte[]> bytes_;
  size_t size_ = 0;
};

// One part of a file in memory.
struct FramePart {
  // As the file describes it, with the alpha channel the layer gets when it
  // had none inserted right after its colour.
  OIIO::ImageSpec image_spec;
  // The one type every sample is held in: the part's widest channel type
  // (half, 8-bit and 16-bit stay as they are; other types become float).
  OIIO::TypeDesc memory;
  void* pixels = nullptr;  // width × height × nchannels samples, interleaved
  // The MIP levels the file has for the part; only the first is read, the
  // others are made again from it when the frame is written.
  int levels = 1;
};

struct Frame {
  std::string format;  // the reader's format name ("openexr", "png", ...)
  std::vector<FramePart> parts;
  FrameLayer layer;
  std::string date_time;  // what the file says, else its modification time

  // The layer's channels in the part's pixels.
  SampleView LayerView() const;
  // The channels of the file other than the layer's, by name, for messages.
  std::vector<std::string> OtherChannels() const;
};

// Asked by ReadFrame once the file is open, before a byte of its pixels is
// read: with the bytes FrameBytes gives for it and its first part's
// description, and close, which closes the file (its reader's buffers too)
// for a check that waits, after which ReadFrame opens it again. "" to go on,
// else why the frame is refused.
using FrameCheck = std::function<std::string(size_t bytes, const OIIO::ImageSpec& first,
                                             const std::function<void()>& close)>;

// Reads every part of the file at path into blocks (one per part, reused from
// frame to frame); with movie_frame, that frame of a movie alone, as a frame
// of one part, and a movie is refused without it; the movie is taken from
// *kept when it is open there, and left there open for the next frame. The
// layer's part is held in at least at_least (UNKNOWN: its own type). Returns
// false with *error saying why (the caller adds the file name), check's
// answer among them when it refuses the frame.
bool ReadFrame(const std::string& path, const std::optional<std::string>& layer,
               OIIO::TypeDesc at_least, std::vector<Block>* blocks, Frame* frame,
               std::string* error, const FrameCheck& check = nullptr,
               std::optional<long> movie_frame = std::nullopt, OpenMovie* kept = nullptr);

// The bytes ReadFrame holds for the file at path (for movie_frame, that frame
// of a movie), from its header, and the description of its first part in
// *first when given; 0 when it cannot be read or holds a picture ReadFrame
// refuses.
size_t FrameBytes(const std::string& path, OIIO::ImageSpec* first = nullptr,
                  std::optional<long> movie_frame = std::nullopt);

struct FrameWriteOptions {
  bool overwrite = false;
  // The layer holds associated colour; otherwise it is tagged as straight
  // where the format records it.
  bool associated = false;
  bool keep_date = false;          // DateTime stays the input's
  std::optional<SampleType> type;  // the layer's type in the file
};

// True for formats whose convention is associated (premultiplied) colour.
bool AssociatedFormat(const std::string& path);

// Writes the frame to path through a temporary file beside it: every part
// (into EXR; other formats get the layer's part alone) and channel the format
// can hold, each with its description and attributes (compression only into
// the same format, tiles where the format has them, MIP levels made again
// from the result), Software naming this tool and DateTime the time of
// writing unless keep_date, and none of the attributes that describe the old
// pixels (their average, their hash) or how the input's file encoded them
// (bits per sample, photometric interpretation, ...). The file is read back
// before it takes its name: one that does not open or decode to the last row
// of every part and level fails. On failure *error says why, with the
// system's error number. *notes get one line for each thing the format could
// not hold, found also by reading the file back (channel names, windows);
// *layer_type, when given, is the type the layer's alpha was written in.
bool WriteFrame(const std::string& path, const Frame& frame, const FrameWriteOptions& options,
                FileError* error, std::vector<std::string>* notes,
                OIIO::TypeDesc* layer_type = nullptr);

}  // namespace denoir::cli

#endif
