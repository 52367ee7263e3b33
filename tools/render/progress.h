// What a render tells the person running it: a progress bar on standard
// error when it is a terminal, one line per frame otherwise, and the errors
// in either case. Frames finish in any order when they render in parallel;
// their lines come out in frame order all the same.
#ifndef DENOIR_TOOLS_PROGRESS_H
#define DENOIR_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace denoir::cli {

// text as one line: a line break, an escape or another control character
// in it (a file's name may hold any) is written as its C escape, \n, \x1b.
std::string OneLine(const std::string& text);

class Progress {
 public:
  struct Style {
    bool bar = false;    // draw a bar (standard error is a terminal)
    bool quiet = false;  // only errors
  };
  Progress(size_t total, Style style, std::FILE* stream);

  // Frame index has finished. ok frames print their line only without the
  // bar and when not quiet; failed frames always print theirs. Notes print
  // unless quiet. Thread-safe.
  void Finish(size_t index, bool ok, const std::string& line,
              const std::vector<std::string>& notes = {});
  // Clears the bar and prints what is still held back (frames after one
  // that never finished, after an interrupt).
  void Close();

  size_t done() const;
  size_t failed() const;
  double seconds() const;

  // "0:53", "1:02:03".
  static std::string Clock(double seconds);

 private:
  struct Entry {
    bool finished = false, ok = false;
    std::string line;
    std::vector<std::string> notes;
  };
  void Print(const Entry& e);  // lock held
  void DrawBar();              // lock held
  void ClearBar();             // lock held

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  size_t next_ = 0;  // first frame whose line is not out yet
  size_t done_ = 0, failed_ = 0;
  Style style_;
  std::FILE* stream_;
  std::chrono::steady_clock::time_point start_;
  bool bar_shown_ = false;
};

}  // namespace denoir::cli

#endif
