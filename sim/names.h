// The host's names for its commands, error words and flag bits, for messages
// and contracts: one table of each.
#ifndef DENOIR_SIM_NAMES_H
#define DENOIR_SIM_NAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/pf_basic.h"

namespace denoir::sim {

// The command's name after PF_Cmd_ ("GLOBAL_SETUP"), or its number.
std::string CommandWord(PF_Cmd cmd);
// The command in words ("global setup"), or "command N".
std::string CommandText(PF_Cmd cmd);

// "512 (PF_Err_INTERNAL_STRUCT_DAMAGED)"; the number alone for a word the
// host does not name.
std::string ErrorWordText(PF_Err err);

// A flag bit and its name after the flag word's prefix.
struct FlagName {
  uint32_t bit;
  const char* name;
};
extern const std::vector<FlagName> kOutFlagNames;   // PF_OutFlag_
extern const std::vector<FlagName> kOutFlag2Names;  // PF_OutFlag2_
// The names of the bits set in word, unknown bits in hex; "none" for 0.
std::string FlagText(uint32_t word, const std::vector<FlagName>& names);

}  // namespace denoir::sim

#endif
