// Frame sequences on disk: file names with a frame pattern (#### or %04d) and
// the frame lists of --frames.
#ifndef DENOIR_TOOLS_FRAMES_H
#define DENOIR_TOOLS_FRAMES_H

#include <optional>
#include <string>
#include <vector>

namespace denoir::cli {

// A file name that may hold one frame pattern in its last component: a run
// of '#' or a printf conversion %d / %0Nd. Either gives the fewest digits a
// frame number is written with, zeros in front (#### and %04d: 0007, 0123,
// 12345), and a minus sign before them for a frame below zero (-0002).
class FramePattern {
 public:
  // Parses path. Returns nothing when path holds no pattern; sets *error and
  // returns nothing when it holds a malformed one or more than one.
  static std::optional<FramePattern> Parse(const std::string& path, std::string* error);

  // The file name of a frame, its number zero-padded to the pattern's width.
  std::string Path(long frame) const;
  // The frames present on disk, in ascending order.
  std::vector<long> FindOnDisk() const;

  const std::string& text() const { return text_; }

 private:
  std::string text_, prefix_, suffix_;
  int width_ = 1;  // the fewest digits: larger numbers take more
};

// Largest number of frames one --frames list may name.
constexpr size_t kMaxFrames = 1000000;

// Parses a --frames list: comma-separated frame numbers, inclusive ranges
// A-B (A <= B) and ranges with a step A-BxN (A, A+N, ... up to B; N >= 1),
// numbers of at most nine digits, below zero with a minus sign (-10--1,
// -2-2). Returns the frames in ascending order
// without repeats, or nothing with *error set.
std::optional<std::vector<long>> ParseFrameList(const std::string& text, std::string* error);

}  // namespace denoir::cli

#endif
