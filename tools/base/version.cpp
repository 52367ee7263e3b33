/*
 * Joins the name and the version macro into one literal at compile time.
 */
#include "tools/base/version.h"

namespace denoir::cli {

const char* SoftwareName() { return "denoir " DENOIR_TOOL_VERSION; }

}  // namespace denoir::cli
