// denoir info: what a plug-in developer wants to see of a module.
#ifndef DENOIR_TOOLS_INFO_H
#define DENOIR_TOOLS_INFO_H

#include <cstdio>
#include <string>

namespace denoir::cli {

// Loads the module as the host does and prints its property list decoded,
// its about text, the parameters it registers, its run-time version and
// flags, and where the list and the run-time words disagree. Returns the
// exit status.
int RunInfo(const std::string& module, std::FILE* out);

}  // namespace denoir::cli

#endif
