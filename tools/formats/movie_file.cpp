#include "tools/formats/movie_file.h"

#include <sys/stat.h>

#include "tools/base/library_messages.h"
#include "tools/pixels/file_header.h"

namespace denoir::cli {
namespace {

// The codecs of the movies the FFmpeg reader gives every frame of, by the
// start of FFmpeg's long names ("ffmpeg:codec_name"): each frame on its own
// or on the one before, none held back.
constexpr const char* kWholeCodecs[] = {
    "QuickTime Animation",   "Apple ProRes", "PNG (Portable", "raw video",
    "Motion JPEG",           "VC3/DNxHD",    "HuffYUV",       "Ut Video",
    "FFmpeg video codec #1", "Uncompressed", "DPX",           "TIFF image",
    "OpenEXR image"};

// More frames than this are not counted one by one (a reader that does not
// say how many it has).
constexpr long kMaxCounted = 100000;

}  // namespace

long MovieFrames(OIIO::ImageInput& in) {
  if (!in.spec().get_int_attribute("oiio:Movie", 0)) return 0;
  // FFmpeg's reader says how many frames it has; the others are counted.
  long frames = in.spec().get_int_attribute("oiio:subimages", 0);
  if (frames <= 0) {
    const int at = in.current_subimage();
    while (frames < kMaxCounted && in.seek_subimage(static_cast<int>(frames), 0)) ++frames;
    in.seek_subimage(at, 0);
    in.geterror();  // the seek past the last frame leaves a message
  }
  return frames;
}

long MovieFrames(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  LibraryMessages held;  // a damaged file is reported by its frame
  std::string error;     // the same
  auto in = OpenInput(path, &error);
  return in ? MovieFrames(*in) : 0;
}

std::string MovieRefusal(const std::string& path) {
  LibraryMessages held;
  std::string error;
  auto in = OpenInput(path, &error);
  if (!in || in->format_name() != std::string(kFfmpegFormat)) return "";
  const std::string codec = in->spec().get_string_attribute("ffmpeg:codec_name");
  for (const char* whole : kWholeCodecs) {
    if (codec.rfind(whole, 0) == 0) return "";
  }
  return "is a movie in " + (codec.empty() ? std::string("a codec that is not named") : codec) +
         ", whose last frames OpenImageIO's movie reader can give wrong: `ffmpeg -i " + path +
         " f_%04d.png` writes its frames as images to render instead (or key the movie with the "
         "frei0r filter in FFmpeg, frei0r/README.md)";
}

bool MovieHolds(long frame, long frames) {
  return frame >= kFirstMovieFrame && frame - kFirstMovieFrame < frames;
}

std::string MovieRangeText(long frames) {
  return "a movie of frames " + std::to_string(kFirstMovieFrame) + " to " +
         std::to_string(kFirstMovieFrame + frames - 1);
}

int MovieSubimage(long frame, long frames, std::string* error) {
  if (!MovieHolds(frame, frames)) {
    *error = "has no frame " + std::to_string(frame) + " (" + MovieRangeText(frames) + ")";
    return -1;
  }
  return static_cast<int>(frame - kFirstMovieFrame);
}

std::string MovieAsPicture(long frames) {
  return "is a movie of " + std::to_string(frames) +
         " frames, which render as a sequence: give OUT a frame pattern for a file per frame "
         "(keyed/k_####.exr, frames from " +
         std::to_string(kFirstMovieFrame) +
         "); for a movie out, key it with the frei0r filter in FFmpeg (frei0r/README.md)";
}

}  // namespace denoir::cli
