// Temporary files that killed renders left behind. A render writes each
// output into ".NAME.denoir-partial-HOST-PID-N" beside it and renames it into
// place; a process killed mid-frame leaves that file for good. A later
// render of the same outputs removes such files whose process is gone, and
// never one of a process still running, here or on another machine that
// shares the folder.
#ifndef DENOIR_TOOLS_STALE_FILES_H
#define DENOIR_TOOLS_STALE_FILES_H

#include <ctime>
#include <string>
#include <vector>

namespace denoir::cli {

// Whether the process pid of this machine may have written a file last
// modified at mtime: it runs, and it started before that time (a process
// that started later only reuses the number).
bool MayHaveWritten(long pid, std::time_t mtime);

// Removes the temporary files of the outputs named (and of the folder checks
// made beside them) whose process is gone; returns the paths removed.
std::vector<std::string> RemoveStaleTemporaries(const std::vector<std::string>& outputs);

}  // namespace denoir::cli

#endif
