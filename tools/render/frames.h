// Frame sequences on disk: file names with a frame pattern (####, @@@@ or
// %04d) and the frame lists of --frames.
#ifndef DENOIR_TOOLS_FRAMES_H
#define DENOIR_TOOLS_FRAMES_H

#include <optional>
#include <string>
#include <vector>

namespace denoir::cli {

// A file name that may hold one frame pattern in its last component: a run
// of '#' or of '@' (one digit each) or a printf conversion %d / %0Nd. Each
// gives the width a frame number is written in as printf's %0Nd writes it,
// zeros in front (####, @@@@ and %04d: 0007, 0123, 12345), and for a frame
// below zero the minus sign counts in the width (-002, -12345), as the other
// sequence tools and compositors name frames.
class FramePattern {
 public:
  // Parses path. Returns nothing when path holds no pattern; sets *error and
  // returns nothing when it holds a malformed one or more than one. Without
  // at_signs a run of '@' is part of the name (logo@2x.png).
  static std::optional<FramePattern> Parse(const std::string& path, std::string* error,
                                           bool at_signs = true);
  // Parses an input's path: a file that is there under the name as it stands
  // is that one file, '@' and all; Parse otherwise.
  static std::optional<FramePattern> ParseInput(const std::string& path, std::string* error);

  // The file name of a frame, its number zero-padded to the pattern's width.
  std::string Path(long frame) const;
  // The name a frame is read from: Path(frame), or the name this tool gave a
  // frame below zero before (the sign in front of the full width: -0002)
  // when only that one is on disk.
  std::string InputPath(long frame) const;
  // The frames present on disk under either name, in ascending order.
  std::vector<long> FindOnDisk() const;

  const std::string& text() const { return text_; }

 private:
  std::string OlderPath(long frame) const;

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
