/*
 * Makes and parses temporary file names that tell by themselves which output, machine and process
 * they belong to. TemporaryPath joins the parts with dashes after the marker, and
 * ParseTemporaryName splits them from the right, because a host tag may hold dashes of its own.
 */
#include "tools/formats/temporary_name.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

// At most nine digits, so std::stol cannot overflow even a 32-bit long.
bool Digits(const std::string& s) {
  return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string TemporaryPath(const std::string& path) {
  // Atomic, so threads making names for the same output get different ones.
  static std::atomic<unsigned> counter{0};
  const fs::path target(path);
  // The machine and the process, so that a later render can tell a file
  // that a killed process left from one still being written.
  const std::string name = "." + target.filename().string() + kTemporaryMarker + HostTag() + "-" +
                           std::to_string(getpid()) + "-" + std::to_string(counter++);
  return (target.parent_path().empty() ? fs::path(name) : target.parent_path() / name).string();
}

std::optional<TemporaryName> ParseTemporaryName(const std::string& name) {
  const size_t marker = name.find(kTemporaryMarker);
  // A marker at 2 or later leaves at least one character for the output's name after the dot.
  if (name.size() < 2 || name[0] != '.' || marker == std::string::npos || marker < 2) {
    return std::nullopt;
  }
  const std::string rest = name.substr(marker + std::strlen(kTemporaryMarker));
  const size_t last = rest.rfind('-');
  if (last == std::string::npos || last == 0) return std::nullopt;
  // For "a-b-42-7" this finds the dash before 42: host "a-b", pid 42. For "42-7" there is none,
  // and the host stays empty.
  const size_t before = rest.rfind('-', last - 1);
  const std::string pid = rest.substr(before == std::string::npos ? 0 : before + 1,
                                      last - (before == std::string::npos ? 0 : before + 1));
  if (!Digits(pid) || !Digits(rest.substr(last + 1))) return std::nullopt;
  TemporaryName parsed;
  parsed.output = name.substr(1, marker - 1);
  parsed.host = before == std::string::npos ? "" : rest.substr(0, before);
  parsed.pid = std::stol(pid);
  if (before != std::string::npos && parsed.host.empty()) return std::nullopt;
  return parsed;
}

const std::string& HostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    // The last byte is never handed out, so a truncated name still ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::string("host");
    std::string text = name;
    for (char& c : text) {
      // A slash here would split the file name into folders.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    return text;
  }();
  return tag;
}

}  // namespace denoir::cli
