/*
 * Deletes temporary files that dead processes left beside a set of outputs. Outputs are grouped by
 * folder so that each folder is listed once, and a file goes only when its parsed name matches an
 * output, its host tag is this machine's or absent, and no running process could have written it.
 * That last test joins a signal probe with the start time read from /proc, and doubt keeps the
 * file.
 */
#include "tools/formats/stale_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/formats/output_file.h"
#include "tools/formats/temporary_name.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

// When the process started, in seconds since the epoch; nothing when unknown.
std::optional<double> StartTime(long pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The command's name may itself hold spaces and parentheses, so only the last ')' surely ends
  // it.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Fields after the command's name: state is the third field, start time
  // the twenty-second.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Drops fields 3 to 21, which leaves the stream at the start time.
  for (int i = 3; i < 22 && fields >> field;) ++i;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  std::ifstream boot("/proc/stat");
  for (std::string key; boot >> key;) {
    if (key == "btime") {
      double btime = 0;
      if (!(boot >> btime)) break;
      // Ticks count from boot: btime 1000 and 500 ticks at 100 a second give 1005.
      return btime + static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  return std::nullopt;
}

}  // namespace

bool MayHaveWritten(long pid, std::time_t mtime) {
  if (pid <= 0) return false;
  // Signal 0 only probes; EPERM still means the process exists.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  const std::optional<double> start = StartTime(pid);
  // Two seconds' slack for the clocks' grain.
  return !start || *start <= static_cast<double>(mtime) + 2;
}

std::vector<std::string> RemoveStaleTemporaries(const std::vector<std::string>& outputs) {
  // The file names of the outputs, by folder.
  std::map<std::string, std::set<std::string>> folders;
  for (const std::string& out : outputs) {
    std::set<std::string>& names = folders[FolderOf(out)];
    names.insert(fs::path(out).filename().string());
    // CheckFolderWritable's trial files carry this name.
    names.insert("probe");
  }
  std::vector<std::string> removed;
  for (const auto& [folder, names] : folders) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const std::optional<TemporaryName> t = ParseTemporaryName(name);
      if (!t || !names.count(t->output)) continue;
      if (!t->host.empty() && t->host != HostTag()) continue;  // another machine's
      struct stat st;
      // lstat does not follow links, so a symbolic link is skipped.
      if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (MayHaveWritten(t->pid, st.st_mtime)) continue;
      if (::unlink(it->path().c_str()) == 0) removed.push_back(it->path().string());
    }
  }
  return removed;
}

}  // namespace denoir::cli
