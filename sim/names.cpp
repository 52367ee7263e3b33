/*
 * Turns the host's numeric values into text by searching small constant tables from the top.
 * Commands share one table and one lookup, error words have a table of their own, and a flag word
 * is taken apart bit by bit against the table its caller passes in. A value that no row matches is
 * not an error: its number goes into the result instead, so a message never loses it.
 */
#include "sim/names.h"

#include <cstdio>

#include "host/pf_records.h"

namespace denoir::sim {
namespace {

struct CommandName {
  PF_Cmd cmd;
  const char* word;
  const char* text;
};
constexpr CommandName kCommandNames[] = {
    {PF_Cmd_ABOUT, "ABOUT", "about"},
    {PF_Cmd_GLOBAL_SETUP, "GLOBAL_SETUP", "global setup"},
    {PF_Cmd_GLOBAL_SETDOWN, "GLOBAL_SETDOWN", "global setdown"},
    {PF_Cmd_PARAMS_SETUP, "PARAMS_SETUP", "parameter setup"},
    {PF_Cmd_SEQUENCE_SETUP, "SEQUENCE_SETUP", "sequence setup"},
    {PF_Cmd_SEQUENCE_RESETUP, "SEQUENCE_RESETUP", "sequence resetup"},
    {PF_Cmd_SEQUENCE_FLATTEN, "SEQUENCE_FLATTEN", "sequence flatten"},
    {PF_Cmd_SEQUENCE_SETDOWN, "SEQUENCE_SETDOWN", "sequence setdown"},
    {PF_Cmd_DO_DIALOG, "DO_DIALOG", "dialog"},
    {PF_Cmd_FRAME_SETUP, "FRAME_SETUP", "frame setup"},
    {PF_Cmd_RENDER, "RENDER", "render"},
    {PF_Cmd_FRAME_SETDOWN, "FRAME_SETDOWN", "frame setdown"},
    {PF_Cmd_SMART_PRE_RENDER, "SMART_PRE_RENDER", "smart pre-render"},
    {PF_Cmd_SMART_RENDER, "SMART_RENDER", "smart render"},
};

// The result points into the constant table, so it stays valid and is not the caller's to free;
// null means that no row has this command.
const CommandName* Find(PF_Cmd cmd) {
  for (const CommandName& c : kCommandNames) {
    if (c.cmd == cmd) return &c;
  }
  return nullptr;
}

struct ErrorName {
  PF_Err err;
  // Held in full, prefix included, because PF_Interrupt_CANCEL does not begin with PF_Err_ as the
  // other rows do.
  const char* name;
};
constexpr ErrorName kErrorNames[] = {
    {PF_Err_NONE, "PF_Err_NONE"},
    {PF_Err_OUT_OF_MEMORY, "PF_Err_OUT_OF_MEMORY"},
    {PF_Err_INTERNAL_STRUCT_DAMAGED, "PF_Err_INTERNAL_STRUCT_DAMAGED"},
    {PF_Err_INVALID_INDEX, "PF_Err_INVALID_INDEX"},
    {PF_Err_UNRECOGNIZED_PARAM_TYPE, "PF_Err_UNRECOGNIZED_PARAM_TYPE"},
    {PF_Err_INVALID_CALLBACK, "PF_Err_INVALID_CALLBACK"},
    {PF_Err_BAD_CALLBACK_PARAM, "PF_Err_BAD_CALLBACK_PARAM"},
    {PF_Interrupt_CANCEL, "PF_Interrupt_CANCEL"},
    {PF_Err_CANNOT_PARSE_KEYFRAME_TEXT, "PF_Err_CANNOT_PARSE_KEYFRAME_TEXT"},
};

}  // namespace

std::string CommandWord(PF_Cmd cmd) {
  const CommandName* c = Find(cmd);
  return c ? c->word : std::to_string(cmd);
}

std::string CommandText(PF_Cmd cmd) {
  const CommandName* c = Find(cmd);
  return c ? c->text : "command " + std::to_string(cmd);
}

std::string ErrorWordText(PF_Err err) {
  for (const ErrorName& e : kErrorNames) {
    if (e.err == err) return std::to_string(err) + " (" + e.name + ")";
  }
  return std::to_string(err);
}

// Vectors are filled during start-up, unlike the constexpr tables above, so static initializers in
// other source files must not rely on them.
const std::vector<FlagName> kOutFlagNames = {
    {PF_OutFlag_KEEP_RESOURCE_OPEN, "KEEP_RESOURCE_OPEN"},
    {PF_OutFlag_USE_OUTPUT_EXTENT, "USE_OUTPUT_EXTENT"},
    {PF_OutFlag_DISPLAY_ERROR_MESSAGE, "DISPLAY_ERROR_MESSAGE"},
    {PF_OutFlag_PIX_INDEPENDENT, "PIX_INDEPENDENT"},
    {PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS, "PiPL_OVERRIDES_OUTDATA_OUTFLAGS"},
    {PF_OutFlag_DEEP_COLOR_AWARE, "DEEP_COLOR_AWARE"},
};

const std::vector<FlagName> kOutFlag2Names = {
    {PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG, "PARAM_GROUP_START_COLLAPSED_FLAG"},
    {PF_OutFlag2_SUPPORTS_SMART_RENDER, "SUPPORTS_SMART_RENDER"},
    {PF_OutFlag2_FLOAT_COLOR_AWARE, "FLOAT_COLOR_AWARE"},
};

std::string FlagText(uint32_t word, const std::vector<FlagName>& names) {
  if (word == 0) return "none";
  std::string text;
  // Tracks the bits not yet named. With rows 0x2 "A" and 0x8 "B", the word 0xB leaves 0x9, then
  // 0x1, and gives "A, B, unknown bits 0x1".
  uint32_t rest = word;
  for (const FlagName& f : names) {
    if (word & f.bit) {
      text += (text.empty() ? "" : ", ") + std::string(f.name);
      rest &= ~f.bit;
    }
  }
  if (rest != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", rest);
    text += (text.empty() ? "unknown bits " : ", unknown bits ") + std::string(hex);
  }
  return text;
}

}  // namespace denoir::sim
