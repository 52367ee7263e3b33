// The kinds of module file, told apart by their first bytes, so that a file
// is named for what it is before any loader or reader sees it.
#ifndef DENOIR_TOOLS_MODULE_FORMAT_H
#define DENOIR_TOOLS_MODULE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace denoir::cli {

// What a file's first bytes say it is.
enum class ModuleFormat { kNone, kPe, kElf, kMachO };
ModuleFormat SniffModuleFormat(const uint8_t* data, size_t size);
// The format this host loads natively.
ModuleFormat NativeModuleFormat();
// "Windows modules (PE)", "ELF shared objects", ...
const char* ModuleFormatText(ModuleFormat format);

}  // namespace denoir::cli

#endif
