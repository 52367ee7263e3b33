// Movies: files whose frames OpenImageIO's readers hand out as subimages
// (FFmpeg's movies, animated GIF). A movie's frames are the frames of a
// sequence, numbered from 1, not the parts of one picture.
#ifndef DENOIR_TOOLS_MOVIE_FILE_H
#define DENOIR_TOOLS_MOVIE_FILE_H

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>

namespace denoir::cli {

// The number of a movie's first frame: FFmpeg's own, which writes a
// movie's frames out as images numbered from 1.
constexpr long kFirstMovieFrame = 1;

// The format name of OpenImageIO's FFmpeg reader.
constexpr const char* kFfmpegFormat = "FFmpeg movie";

// Said after the reason when a movie's frame cannot be read: OpenImageIO's
// FFmpeg reader gives no last frames of a stream with B-frames.
constexpr const char* kMovieFrameUnread =
    " (OpenImageIO's movie reader cannot give some movies' last frames: "
    "`ffmpeg -i MOVIE f_%04d.png` writes the frames as images to render instead)";

// A movie one worker keeps open from frame to frame: opening it (the
// container probed, the decoder set up) costs about as much as decoding a
// frame.
struct OpenMovie {
  std::string path;
  std::unique_ptr<OIIO::ImageInput> input;
};

// The frames of the movie open in in; 0 when it is no movie.
long MovieFrames(OIIO::ImageInput& in);
// The frames of the movie at path; 0 when it is no movie, or no file the
// readers open.
long MovieFrames(const std::string& path);

// Why the frames of the FFmpeg movie at path are not rendered; empty when
// they are. OpenImageIO 2.4's FFmpeg reader does not drain the decoder at a
// stream's end, so a codec that holds frames back (the B-frames of H.264,
// H.265, MPEG-2 ...) gives the last frames wrong pixels without an error:
// only the codecs that hold none back are taken.
std::string MovieRefusal(const std::string& path);

// Whether a movie of frames holds frame.
bool MovieHolds(long frame, long frames);
// "a movie of frames 1 to 6", for the messages about frames it does not hold.
std::string MovieRangeText(long frames);

// The subimage that holds frame of a movie of frames; -1 when it has no
// such frame, with *error saying so.
int MovieSubimage(long frame, long frames, std::string* error);

// Why a movie of frames is not one picture, with the way to render it.
std::string MovieAsPicture(long frames);

}  // namespace denoir::cli

#endif
