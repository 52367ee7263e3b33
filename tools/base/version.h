// The tool's name and version, as --version prints it and results record it
// as their Software; the version is the project's, from CMake.
#ifndef DENOIR_TOOLS_VERSION_H
#define DENOIR_TOOLS_VERSION_H

namespace denoir::cli {

const char* SoftwareName();  // "denoir X.Y.Z"

}  // namespace denoir::cli

#endif
