/*
 * Converts between frame numbers and file names, and reads the frame lists given to --frames. A
 * pattern path is split into a prefix, a number width and a suffix; Path and OlderPath put a
 * number between them, and FindOnDisk goes the other way, keeping a file only if one of those two
 * would name it so. ParseFrameList works without a pattern. Both lists are gathered in a std::set,
 * so they come out ascending and without duplicates.
 */
#include "tools/render/frames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

namespace denoir::cli {
namespace {

// Parses a frame number: an optional minus sign and at most 9 digits.
bool ParseNumber(const std::string& text, long* value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  // A lone "-" leaves no digits and is refused. Nine digits at most also keep v within a 32-bit
  // long.
  if (digits.empty() || digits.size() > 9) return false;
  long v = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  *value = negative ? -v : v;
  return true;
}

}  // namespace

// Returns nullopt both for a path without a pattern, leaving *error untouched, and for a malformed
// one, setting *error; a caller tells them apart by that. "a/b.####.exr" gives prefix "a/b.",
// width 4 and suffix ".exr".
std::optional<FramePattern> FramePattern::Parse(const std::string& path, std::string* error,
                                                bool at_signs) {
  // Only the file name is searched, so a # or % in a directory's name stays literal.
  const size_t slash = path.find_last_of('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;

  FramePattern p;
  p.text_ = path;
  int found = 0;
  size_t i = name_start;
  while (i < path.size()) {
    if (path[i] == '#' || (at_signs && path[i] == '@')) {
      size_t j = i;
      while (j < path.size() && path[j] == path[i]) ++j;
      // The first pattern fills the fields; later ones are only counted, for the check after the
      // loop. A run is of one character, so "##@@" counts as two.
      if (found++ == 0) {
        p.prefix_ = path.substr(0, i);
        p.suffix_ = path.substr(j);
        p.width_ = static_cast<int>(j - i);
      }
      i = j;
    } else if (path[i] == '%') {
      // %d or %0Nd; a percent sign followed by anything else is literal.
      size_t j = i + 1;
      std::string digits;
      while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j]))) {
        digits += path[j++];
      }
      if (j >= path.size() || path[j] != 'd') {
        // Steps over the percent sign alone, so what follows is scanned in its turn: in "%%d" the
        // second sign still starts a pattern.
        ++i;
        continue;
      }
      if (!digits.empty() && (digits[0] != '0' || digits.size() > 3)) {
        *error = path + ": a frame pattern is ####, @@@@, %d or %0Nd";
        return std::nullopt;
      }
      if (found++ == 0) {
        p.prefix_ = path.substr(0, i);
        p.suffix_ = path.substr(j + 1);
        // "%04d" gives 4; "%d" and "%0d" give 1. The three-digit limit above keeps std::stoi in
        // range.
        p.width_ = digits.empty() ? 1 : std::max(1, std::stoi(digits));
      }
      i = j + 1;
    } else {
      ++i;
    }
  }
  if (found > 1) {
    *error = path + ": more than one frame pattern";
    return std::nullopt;
  }
  if (found == 0) return std::nullopt;
  if (p.width_ > 9) {
    *error = path + ": frame numbers have at most 9 digits";
    return std::nullopt;
  }
  return p;
}

// An @ in the name of a file that exists is taken literally, while # and % remain patterns.
std::optional<FramePattern> FramePattern::ParseInput(const std::string& path, std::string* error) {
  std::error_code ec;
  return Parse(path, error, !std::filesystem::is_regular_file(path, ec));
}

std::string FramePattern::Path(long frame) const {
  char digits[32];
  // The width includes the minus sign: at width 4, frame -5 becomes "-005".
  std::snprintf(digits, sizeof digits, "%0*ld", width_, frame);
  return prefix_ + digits + suffix_;
}

// Here the sign comes on top of the width: at width 4, frame -5 becomes "-0005".
std::string FramePattern::OlderPath(long frame) const {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*ld", width_, frame < 0 ? -frame : frame);
  return prefix_ + (frame < 0 ? "-" : "") + digits + suffix_;
}

std::string FramePattern::InputPath(long frame) const {
  const std::string path = Path(frame);
  if (frame >= 0) return path;
  std::error_code ec;
  const std::string older = OlderPath(frame);
  // The older name is used only when it alone exists; with neither there, the caller gets the
  // current form.
  return !std::filesystem::exists(path, ec) && std::filesystem::exists(older, ec) ? older : path;
}

std::vector<long> FramePattern::FindOnDisk() const {
  namespace fs = std::filesystem;
  const size_t slash = prefix_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : prefix_.substr(0, slash + 1);
  const std::string head = slash == std::string::npos ? prefix_ : prefix_.substr(slash + 1);
  std::set<long> frames;
  std::error_code ec;
  // With the error_code forms, a directory that cannot be read ends the scan instead of throwing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Leaves at least one character for the number, and keeps prefix and suffix from matching
    // overlapping parts of a short name.
    if (name.size() <= head.size() + suffix_.size()) continue;
    if (name.compare(0, head.size(), head) != 0) continue;
    if (name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) continue;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - suffix_.size());
    long frame = 0;
    if (!ParseNumber(digits, &frame)) continue;
    // The name must be the one this pattern gives for the frame, or the one
    // this tool gave a frame below zero before: at least the pattern's width,
    // and no more zeros in front than that.
    const std::string path = prefix_ + digits + suffix_;
    // At width 4, "00012" is refused because frame 12 is written "0012", while "12345" passes.
    if (Path(frame) != path && OlderPath(frame) != path) continue;
    frames.insert(frame);
  }
  return std::vector<long>(frames.begin(), frames.end());
}

namespace {

// Largest frame number: nine digits, as the frame patterns write them (and
// as many below zero).
constexpr long kMaxFrameNumber = 999999999;

// One number of a --frames item; false with *error saying why not.
bool ParseFrameNumber(const std::string& item, const std::string& text, long* value,
                      std::string* error) {
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  const bool digits =
      text.size() > sign && std::all_of(text.begin() + sign, text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      });
  if (!digits) {
    *error = "--frames: \"" + item +
             "\" is not a frame number, a range A-B or a range with a step A-BxN";
    return false;
  }
  // The text is known to be digits here, so a failure can only mean there are too many.
  if (!ParseNumber(text, value)) {
    *error = "--frames: " + text +
             (sign ? " is too far below zero; frame numbers go down to -"
                   : " is too large; frame numbers go up to ") +
             std::to_string(kMaxFrameNumber);
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<long>> ParseFrameList(const std::string& text, std::string* error) {
  std::set<long> frames;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The range's dash: a minus sign in front is the first number's own.
    const size_t dash = item.find('-', 1);
    // Looked for after the dash only: "-10--5x2" splits into -10, -5 and step 2, while "5x2" has
    // no dash and is refused whole as a number.
    const size_t times = item.find('x', dash == std::string::npos ? 0 : dash);
    long first = 0, last = 0, step = 1;
    if (dash == std::string::npos) {
      if (!ParseFrameNumber(item, item, &first, error)) return std::nullopt;
      last = first;
    } else {
      const std::string end =
          item.substr(dash + 1, times == std::string::npos ? std::string::npos : times - dash - 1);
      if (!ParseFrameNumber(item, item.substr(0, dash), &first, error) ||
          !ParseFrameNumber(item, end, &last, error) ||
          (times != std::string::npos &&
           !ParseFrameNumber(item, item.substr(times + 1), &step, error))) {
        return std::nullopt;
      }
      if (last < first) {
        *error = "--frames: \"" + item + "\" runs backwards; a range A-B needs A <= B";
        return std::nullopt;
      }
      // A step of 0 would divide by zero in the count below, and a negative one would run away
      // from last.
      if (step < 1) {
        *error = "--frames: the step of \"" + item + "\" must be at least 1";
        return std::nullopt;
      }
    }
    // Counted before anything is inserted, so a huge range is refused without filling memory.
    // 1-10x4 gives 9 / 4 + 1 = 3 frames: 1, 5 and 9.
    const size_t count = static_cast<size_t>((last - first) / step) + 1;
    if (count > kMaxFrames || frames.size() + count > kMaxFrames) {
      *error = "--frames: more than " + std::to_string(kMaxFrames) + " frames";
      return std::nullopt;
    }
    for (long f = first; f <= last; f += step) frames.insert(f);
    if (comma == std::string::npos) break;
    // After a trailing comma the next item is empty, which ParseFrameNumber refuses.
    start = comma + 1;
  }
  return std::vector<long>(frames.begin(), frames.end());
}

}  // namespace denoir::cli
