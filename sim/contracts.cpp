/*
 * Holds the table of callback contracts as compile-time data, and the lookups over it. Two static
 * assertions tie the table to the Callback enum, so ContractOf can index by enumerator without a
 * search, while FindContract scans by logged name. ContractLine turns an entry into text, spelling
 * out its command set through a separate list of commands. Nothing here changes at run time, so
 * references and pointers handed out stay valid for the whole program.
 */
#include "sim/contracts.h"

#include "host/sp_basic.h"
#include "sim/names.h"

namespace denoir::sim {
namespace {

// Evaluated at compile time, so a selector of 32 or more, which would shift past the 32-bit set,
// does not compile.
constexpr CommandSet kRenders = Commands({PF_Cmd_RENDER, PF_Cmd_SMART_RENDER});

// The first string is the key FindContract matches, the second the bare member name. They differ
// only in the two "ansi." rows, which keeps the ANSI sprintf and strcpy apart from the suite ones.
// A new row goes at the position of its enumerator.
constexpr Contract kContracts[] = {
    {Callback::kNewHandle, "host_new_handle", "host_new_handle", kAnyCommand,
     "a block of size bytes of undefined contents", PF_Err_OUT_OF_MEMORY, "null", true},
    {Callback::kLockHandle, "host_lock_handle", "host_lock_handle", kAnyCommand,
     "the block's address, fixed until the last unlock", PF_Err_BAD_CALLBACK_PARAM, "null", true},
    {Callback::kUnlockHandle, "host_unlock_handle", "host_unlock_handle", kAnyCommand,
     "undoes one lock; the last one lets the block move", PF_Err_BAD_CALLBACK_PARAM, "nothing",
     false},
    {Callback::kDisposeHandle, "host_dispose_handle", "host_dispose_handle", kAnyCommand,
     "frees the handle, locked or not", PF_Err_BAD_CALLBACK_PARAM, "nothing", false},
    {Callback::kGetHandleSize, "host_get_handle_size", "host_get_handle_size", kAnyCommand,
     "the block's size in bytes", PF_Err_BAD_CALLBACK_PARAM, "0", true},
    {Callback::kCopy, "copy", "copy", kRenders,
     "src onto dst, one depth, rectangles inside the worlds or null for whole",
     PF_Err_BAD_CALLBACK_PARAM, "PF_Err_BAD_CALLBACK_PARAM", true},
    {Callback::kFill, "fill", "fill", kRenders,
     "dst_rect inside world, null whole; colour null transparent black", PF_Err_BAD_CALLBACK_PARAM,
     "PF_Err_BAD_CALLBACK_PARAM", true},
    {Callback::kBlend, "blend", "blend", kRenders,
     "dst = src1 toward src2 by ratio; one size and depth", PF_Err_BAD_CALLBACK_PARAM,
     "PF_Err_BAD_CALLBACK_PARAM", true},
    {Callback::kUtilSprintf, "ansi.sprintf", "sprintf", kAnyCommand,
     "formats into dst, which holds the text", PF_Err_BAD_CALLBACK_PARAM, "-1, nothing written",
     true},
    {Callback::kUtilStrcpy, "ansi.strcpy", "strcpy", kAnyCommand,
     "copies src into dst, which holds it", PF_Err_BAD_CALLBACK_PARAM, "dst, nothing written",
     true},
    {Callback::kSuiteSprintf, "sprintf", "sprintf", kAnyCommand,
     "formats into dst, which holds the text", PF_Err_BAD_CALLBACK_PARAM, "-1, nothing written",
     true},
    {Callback::kSuiteStrcpy, "strcpy", "strcpy", kAnyCommand, "copies src into dst, which holds it",
     PF_Err_BAD_CALLBACK_PARAM, "dst, nothing written", true},
    {Callback::kAddParam, "add_param", "add_param", Commands({PF_Cmd_PARAMS_SETUP}),
     "index -1 appends; copies the definition", PF_Err_BAD_CALLBACK_PARAM,
     "PF_Err_BAD_CALLBACK_PARAM", true},
    {Callback::kProgress, "progress", "progress", kRenders,
     "current of total, 0 to total; non-zero answer: stop", PF_Err_BAD_CALLBACK_PARAM,
     "PF_Err_BAD_CALLBACK_PARAM", true},
    {Callback::kAcquireSuite, "AcquireSuite", "AcquireSuite", kAnyCommand,
     "the suite's table, held until released", kSPBadParameterError, "kSPBadParameterError", true},
    {Callback::kReleaseSuite, "ReleaseSuite", "ReleaseSuite", kAnyCommand,
     "gives back one acquisition", kSPBadParameterError, "kSPBadParameterError", false},
    {Callback::kCheckoutLayer, "checkout_layer", "checkout_layer",
     Commands({PF_Cmd_SMART_PRE_RENDER}), "declares checkout id of a layer; fills the result",
     PF_Err_BAD_CALLBACK_PARAM, "PF_Err_BAD_CALLBACK_PARAM", true},
    {Callback::kCheckoutLayerPixels, "checkout_layer_pixels", "checkout_layer_pixels",
     Commands({PF_Cmd_SMART_RENDER}), "pixels of a pre-render checkout id",
     PF_Err_BAD_CALLBACK_PARAM, "PF_Err_BAD_CALLBACK_PARAM", true},
    {Callback::kCheckoutOutput, "checkout_output", "checkout_output",
     Commands({PF_Cmd_SMART_RENDER}), "the output world", PF_Err_BAD_CALLBACK_PARAM,
     "PF_Err_BAD_CALLBACK_PARAM", true},
};
constexpr size_t kCount = sizeof kContracts / sizeof kContracts[0];
// The enumerator kCount comes last in Callback, so its value is the number of callbacks before it;
// adding a callback without its row stops the build here.
static_assert(kCount == static_cast<size_t>(Callback::kCount), "one contract per callback");

// The count alone would let two swapped rows through, and ContractOf would then answer with the
// wrong contract; this compares each row's id with its index.
constexpr bool InOrder() {
  for (size_t i = 0; i < kCount; ++i) {
    if (static_cast<size_t>(kContracts[i].id) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "contracts in the order of Callback");

// ContractLine prints commands in this order, and a command absent from this list is left out of
// the line even when its bit is set.
constexpr PF_Cmd kNamedCommands[] = {PF_Cmd_ABOUT,
                                     PF_Cmd_GLOBAL_SETUP,
                                     PF_Cmd_GLOBAL_SETDOWN,
                                     PF_Cmd_PARAMS_SETUP,
                                     PF_Cmd_SEQUENCE_SETUP,
                                     PF_Cmd_SEQUENCE_RESETUP,
                                     PF_Cmd_SEQUENCE_FLATTEN,
                                     PF_Cmd_SEQUENCE_SETDOWN,
                                     PF_Cmd_DO_DIALOG,
                                     PF_Cmd_FRAME_SETUP,
                                     PF_Cmd_RENDER,
                                     PF_Cmd_FRAME_SETDOWN,
                                     PF_Cmd_SMART_PRE_RENDER,
                                     PF_Cmd_SMART_RENDER};

}  // namespace

// The id is not range-checked: Callback::kCount is a size, not a callback, and would index one
// past the last row.
const Contract& ContractOf(Callback id) { return kContracts[static_cast<size_t>(id)]; }

// The match is exact and case-sensitive: "ansi.sprintf" finds kUtilSprintf, while "sprintf" finds
// kSuiteSprintf.
const Contract* FindContract(const std::string& name) {
  for (const Contract& c : kContracts) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

size_t ContractCount() { return kCount; }
// The index must be below ContractCount(); it is not checked.
const Contract& ContractAt(size_t i) { return kContracts[i]; }

std::string ContractLine(const Contract& c) {
  std::string commands;
  // The full mask is compared as a whole, since otherwise the line would list every named command
  // instead of "any".
  if (c.commands == kAnyCommand) {
    commands = "any";
  } else {
    for (PF_Cmd cmd : kNamedCommands) {
      // The space goes before each word but the first, so a set of two commands gives two words
      // with one space between them.
      if (Allows(c.commands, cmd)) commands += (commands.empty() ? "" : " ") + CommandWord(cmd);
    }
  }
  // The refusal is given by its wording in answer; the error code in refusal is not printed.
  return "[" + commands + "] " + c.does + "; refused: " + c.answer;
}

}  // namespace denoir::sim
