// What the image libraries print on their own (libpng's "libpng error: ..."
// lines on standard error): held back on the thread that caused them, so
// that the tool prints each failure once, in its own words, with the
// library's text folded in.
#ifndef DENOIR_TOOLS_LIBRARY_MESSAGES_H
#define DENOIR_TOOLS_LIBRARY_MESSAGES_H

#include <string>

namespace denoir::cli {

// Puts standard error's stream behind a filter: text written to it while a
// LibraryMessages is alive on the writing thread is held there; all other
// text goes to standard error as before. Once, at start.
void HoldLibraryMessages();

// While alive, what the current thread prints on standard error is held;
// what Reason did not take is printed when it goes, but libpng's lines.
class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

 private:
  std::string held_;
  std::string* outer_;
};

// The text held on this thread so far, taken (emptied).
std::string TakeLibraryMessages();

// A library's error text as one line: its lines and the held ones, each
// without the library's own "libpng error: " prefix and each once (a line
// found within another is dropped), joined by "; "; fallback when empty.
std::string Reason(std::string text, const char* fallback);

}  // namespace denoir::cli

#endif
