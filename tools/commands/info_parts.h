// The parts of denoir info that its two files share: one for modules this
// host loads, one for Windows modules read from their files.
#ifndef DENOIR_TOOLS_INFO_PARTS_H
#define DENOIR_TOOLS_INFO_PARTS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/pipl.h"

namespace denoir::cli {

// "0x00088E01" for digits 8.
std::string Hex(uint32_t value, int digits);

// The property list decoded, one property a line.
void PrintList(const sim::PiplInfo& list, std::FILE* out);

// A Windows module read from its file, the size bytes at data: the machine,
// exports, imports and resources, the property list decoded from its own
// resource, and whether the entry the list names is the module's export.
// *can_run says whether this host can load it to show the run-time part
// too. Returns the exit status.
int PrintPeModule(const std::string& path, const std::vector<uint8_t>& bytes, bool* can_run,
                  std::FILE* out);

// A frei0r plug-in loaded as a frei0r host loads it: its plug-in and
// parameter information. Returns the exit status.
int PrintFrei0r(const std::string& path, std::FILE* out);

}  // namespace denoir::cli

#endif
