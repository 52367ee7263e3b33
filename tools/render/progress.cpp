/*
 * Collects the outcomes of frames that finish in any order and writes their messages to the stream
 * in index order. Finish stores an outcome in its entry, erases the bar, prints the unbroken run
 * of finished entries from next_ on, then redraws the bar below them. One mutex guards the
 * entries, the counts and the bar. Close comes last and prints what a gap still holds back.
 */
#include "tools/render/progress.h"

#include <algorithm>
#include <cmath>

namespace denoir::cli {

namespace {
constexpr int kBarWidth = 30;
}

Progress::Progress(size_t total, Style style, std::FILE* stream)
    : entries_(total), style_(style), stream_(stream), start_(std::chrono::steady_clock::now()) {
  if (style_.bar && !style_.quiet && total > 0) {
    DrawBar();
    std::fflush(stream_);
  }
}

void Progress::Finish(size_t index, bool ok, const std::string& line,
                      const std::vector<std::string>& notes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entries_.at(index);
  e.finished = true;
  e.ok = ok;
  e.line = line;
  e.notes = notes;
  ++done_;
  if (!ok) ++failed_;
  ClearBar();
  while (next_ < entries_.size() && entries_[next_].finished) Print(entries_[next_++]);
  // Not redrawn after the last frame, so no bar is left behind.
  if (style_.bar && !style_.quiet && done_ < entries_.size()) DrawBar();
  std::fflush(stream_);
}

void Progress::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBar();
  // Skips the gaps that stopped Finish; next_ ends past the last entry, so a second Close prints
  // no entry again.
  for (; next_ < entries_.size(); ++next_) {
    if (entries_[next_].finished) Print(entries_[next_]);
  }
  std::fflush(stream_);
}

size_t Progress::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

size_t Progress::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

// Takes no lock: start_ is fixed at construction, and DrawBar calls this with the mutex already
// held.
double Progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::Clock(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    // Unsigned, so that bytes from 0x80 up (UTF-8 names) pass unchanged instead of comparing below
    // 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", u);
      line += escape;
    } else {
      line += c;
    }
  }
  return line;
}

void Progress::Print(const Entry& e) {
  // An empty line: a failure that another frame has reported already.
  if (!e.line.empty() && (!e.ok || (!style_.quiet && !style_.bar))) {
    std::fprintf(stream_, "%s\n", OneLine(e.line).c_str());
  }
  if (!style_.quiet) {
    for (const std::string& note : e.notes) {
      std::fprintf(stream_, "%s\n", OneLine(note).c_str());
    }
  }
}

void Progress::DrawBar() {
  const size_t total = entries_.size();
  const double elapsed = seconds();
  const double rate = elapsed > 0 ? done_ / elapsed : 0.0;
  // Rounds down: 7 of 20 frames fill 7 * 30 / 20 = 10 cells.
  const int filled = total ? static_cast<int>(done_ * kBarWidth / total) : kBarWidth;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  const std::string left = rate > 0 ? Clock((total - done_) / rate) : "?";
  std::fprintf(stream_, "[%s] %zu/%zu frames  %.1f frames/s  %s left", bar.c_str(), done_, total,
               rate, left.c_str());
  bar_shown_ = true;
}

void Progress::ClearBar() {
  if (!bar_shown_) return;
  // Works because the bar is drawn without a newline: back to column one, then erase to the line's
  // end.
  std::fputs("\r\033[K", stream_);
  bar_shown_ = false;
}

}  // namespace denoir::cli
