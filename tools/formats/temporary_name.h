// The names of the temporary files results are written into before they are
// renamed into place: ".NAME.denoir-partial-HOST-PID-N" beside the output,
// made by the output commit and read back by the removal of what killed
// renders left behind.
#ifndef DENOIR_TOOLS_TEMPORARY_NAME_H
#define DENOIR_TOOLS_TEMPORARY_NAME_H

#include <optional>
#include <string>

namespace denoir::cli {

// The marker in the names of temporary files, for the tests and the docs.
constexpr char kTemporaryMarker[] = ".denoir-partial-";

// A temporary name beside path, for a file that is renamed into place.
std::string TemporaryPath(const std::string& path);

// What a temporary file's name says: the output it was for, the machine
// (empty in the names of earlier versions, which said none) and the process.
struct TemporaryName {
  std::string output, host;
  long pid = 0;
};
std::optional<TemporaryName> ParseTemporaryName(const std::string& file_name);

// This machine's name as temporary files carry it.
const std::string& HostTag();

}  // namespace denoir::cli

#endif
