#include "tools/base/library_messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace denoir::cli {
namespace {

thread_local std::string* t_held = nullptr;

// The filter's write: held text on a thread that holds it, else standard
// error's file descriptor.
ssize_t FilterWrite(void*, const char* data, size_t size) {
  if (t_held) {
    t_held->append(data, size);
    return static_cast<ssize_t>(size);
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDERR_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  size_t start = line.find_first_not_of(' ');
  line = start == std::string::npos ? "" : line.substr(start);
  for (const char* prefix : {"libpng error: ", "libpng warning: "}) {
    const std::string p = prefix;
    if (line.compare(0, p.size(), p) == 0) line = line.substr(p.size());
  }
  return line;
}

}  // namespace

void HoldLibraryMessages() {
  cookie_io_functions_t io{};
  io.write = FilterWrite;
  std::FILE* filter = fopencookie(nullptr, "w", io);
  if (!filter) return;
  // Unbuffered: each print reaches the filter whole, on the printing thread.
  setvbuf(filter, nullptr, _IONBF, 0);
  std::fflush(stderr);
  stderr = filter;
}

LibraryMessages::LibraryMessages() : outer_(t_held) { t_held = &held_; }

LibraryMessages::~LibraryMessages() {
  t_held = outer_;
  // What no message took goes on as it was printed, but libpng's own lines
  // (warnings about a file that was read all the same).
  size_t start = 0;
  while (start < held_.size()) {
    size_t end = held_.find('\n', start);
    end = end == std::string::npos ? held_.size() : end + 1;
    const std::string line = held_.substr(start, end - start);
    if (line.compare(0, 7, "libpng ") != 0) std::fputs(line.c_str(), stderr);
    start = end;
  }
}

std::string TakeLibraryMessages() {
  if (!t_held) return "";
  std::string text;
  text.swap(*t_held);
  return text;
}

std::string Reason(std::string text, const char* fallback) {
  text += "\n" + TakeLibraryMessages();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trimmed(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    bool within = false;
    for (size_t j = 0; j < lines.size() && !within; ++j) {
      within =
          j != i && lines[j].find(lines[i]) != std::string::npos && (lines[j] != lines[i] || j < i);
    }
    if (!within) joined += (joined.empty() ? "" : "; ") + lines[i];
  }
  return joined.empty() ? fallback : joined;
}

}  // namespace denoir::cli
