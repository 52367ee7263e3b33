// One frame of a render as the plan hands it to the frame pipeline: which
// file becomes which.
#ifndef DENOIR_TOOLS_FRAME_JOB_H
#define DENOIR_TOOLS_FRAME_JOB_H

#include <optional>
#include <string>

namespace denoir::cli {

// One output file to make from one input file.
struct FrameJob {
  std::optional<long> frame;  // the frame number in a sequence
  std::string in, out;
  // The output exists but is not complete (--skip-existing): it is replaced.
  bool replace = false;
  // in is a movie, and frame is the one of its frames this job renders.
  bool movie = false;

  // The movie's frame the job reads, if in is a movie.
  std::optional<long> movie_frame() const { return movie ? frame : std::nullopt; }
};

// "frame 12: " in a sequence, nothing for a single image.
inline std::string FramePrefix(const FrameJob& job) {
  return job.frame ? "frame " + std::to_string(*job.frame) + ": " : "";
}

// --skip-existing: whether the output of job, not there or not complete
// when the plan was made, has since been completed by another render of the
// same frames.
bool CompletedMeanwhile(const FrameJob& job);

}  // namespace denoir::cli

#endif
