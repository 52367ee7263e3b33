// The usage lines, made from the option table: each option is declared once,
// with its name, value and help, and --help and these lines both read that
// one declaration.
#ifndef DENOIR_TOOLS_USAGE_H
#define DENOIR_TOOLS_USAGE_H

#include <string>

#include "tools/front/options.h"

namespace denoir::cli {

// "usage: denoir COMMAND [--option VALUE]... ARGS", wrapped below 100
// columns under the first option. The options the command shares with
// another stand together as "[shared words]" after its own.
std::string CommandUsage(const Tool& tool, const Command& command);

// "usage: denoir A|B|... ..." over the tool's commands.
std::string ToolUsage(const Tool& tool);

}  // namespace denoir::cli

#endif
