// The contract of every callback the host serves, written once: in which
// commands a module may call it, what it does, what it answers when it
// refuses a call, and whether an injected fault can make it fail. The
// callbacks check every call against this table; host/ carries each line as
// the comment of the callback's declaration.
#ifndef DENOIR_SIM_CONTRACTS_H
#define DENOIR_SIM_CONTRACTS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/pf_basic.h"

namespace denoir::sim {

// The callbacks, in the order of the table.
enum class Callback {
  kNewHandle,
  kLockHandle,
  kUnlockHandle,
  kDisposeHandle,
  kGetHandleSize,
  kCopy,
  kFill,
  kBlend,
  kUtilSprintf,
  kUtilStrcpy,
  kSuiteSprintf,
  kSuiteStrcpy,
  kAddParam,
  kProgress,
  kAcquireSuite,
  kReleaseSuite,
  kCheckoutLayer,
  kCheckoutLayerPixels,
  kCheckoutOutput,
  kCount
};

// A set of commands, one bit per selector.
using CommandSet = uint32_t;
constexpr CommandSet kAnyCommand = ~CommandSet{0};
constexpr CommandSet Commands(std::initializer_list<PF_Cmd> cmds) {
  CommandSet set = 0;
  for (PF_Cmd c : cmds) set |= CommandSet{1} << c;
  return set;
}
constexpr bool Allows(CommandSet set, PF_Cmd cmd) {
  return cmd >= 0 && cmd < 32 && (set >> cmd & 1) != 0;
}

struct Contract {
  Callback id;
  const char* name;     // as logged: the member's name, "ansi." before the ANSI callbacks
  const char* member;   // the member's name in its table
  CommandSet commands;  // where a module may call it
  const char* does;
  PF_Err refusal;      // the error word a refused call answers or logs
  const char* answer;  // what a refused call answers, in words
  bool can_fail;       // false: it answers nothing a module could act on
};

const Contract& ContractOf(Callback id);
// The contract of the callback logged under name; null for none.
const Contract* FindContract(const std::string& name);
size_t ContractCount();
const Contract& ContractAt(size_t i);

// The contract as one line, as host/ states it above the member:
// "[PARAMS_SETUP] index -1 appends; copies the definition; refused: ...".
std::string ContractLine(const Contract& c);

}  // namespace denoir::sim

#endif
