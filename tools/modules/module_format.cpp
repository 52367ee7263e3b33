/*
 * Tells PE, ELF and Mach-O files apart by their leading bytes, and gives the format native to the
 * platform this was compiled for and the words for each format.
 */
#include "tools/modules/module_format.h"

#include <cstring>

namespace denoir::cli {

ModuleFormat SniffModuleFormat(const uint8_t* data, size_t size) {
  // Two bytes are enough here, while the other formats need four; each size test guards the reads
  // after it.
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return ModuleFormat::kPe;
  if (size >= 4 && std::memcmp(data,
                               "\x7F"
                               "ELF",
                               4) == 0)
    return ModuleFormat::kElf;
  if (size >= 4) {
    const uint32_t magic = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                           (static_cast<uint32_t>(data[2]) << 16) |
                           (static_cast<uint32_t>(data[3]) << 24);
    // Both byte orders of the 32-bit and 64-bit magics are listed: bytes CF FA ED FE, for example,
    // assemble to 0xFEEDFACF.
    if (magic == 0xFEEDFACE || magic == 0xFEEDFACF || magic == 0xCEFAEDFE || magic == 0xCFFAEDFE) {
      return ModuleFormat::kMachO;
    }
  }
  return ModuleFormat::kNone;
}

ModuleFormat NativeModuleFormat() {
#if defined(_WIN32)
  return ModuleFormat::kPe;
#elif defined(__APPLE__)
  return ModuleFormat::kMachO;
#else
  return ModuleFormat::kElf;
#endif
}

const char* ModuleFormatText(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::kPe:
      return "Windows modules (PE)";
    case ModuleFormat::kElf:
      return "ELF shared objects";
    case ModuleFormat::kMachO:
      return "Mach-O modules";
    case ModuleFormat::kNone:
      break;
  }
  return "not a module";
}

}  // namespace denoir::cli
