// The usage lines, made from the commands' options as CLI11 holds them: each
// option is declared once, with its name, value and help, and --help and
// these lines both read that one declaration.
#ifndef DENOIR_TOOLS_USAGE_H
#define DENOIR_TOOLS_USAGE_H

#include <CLI/CLI.hpp>
#include <string>

namespace denoir::cli {

// "usage: denoir COMMAND [--option VALUE]... ARGS", wrapped below 100
// columns under the first option. The options of command that shared also
// has stand together as "[shared_words]" after command's own.
std::string CommandUsage(const CLI::App& command, const CLI::App* shared = nullptr,
                         const char* shared_words = nullptr);

// "usage: denoir A|B|... ..." over the tool's commands.
std::string ToolUsage(const CLI::App& tool);

}  // namespace denoir::cli

#endif
