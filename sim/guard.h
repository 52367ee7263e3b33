// Private to sim/: the one guard every served callback runs through. It names
// the callback once, by its contract; finds the running command (through the
// effect reference for callbacks that take one); counts and logs the call;
// refuses it, with a violation and the contract's answer, in a command the
// contract does not allow; and applies fault injection.
#ifndef DENOIR_SIM_GUARD_H
#define DENOIR_SIM_GUARD_H

#include <string>

#include "sim/contracts.h"
#include "sim/host_state.h"

namespace denoir::sim {

// One call, as the callback's body sees it.
struct Call {
  Host* host = nullptr;
  HostState* state = nullptr;
  CommandScope* scope = nullptr;  // never null in a body
  const Contract* contract = nullptr;
  bool runs = false;  // false: answered by the guard with `answer`
  PF_Err answer = 0;

  // Refuses the call: a violation "<callback>: <why>", and the contract's
  // refusal word as the answer.
  PF_Err Refuse(const std::string& why) const;
  // The frame's world behind a descriptor the module passed; null, with a
  // violation, for one the host did not hand out in this command.
  World* Known(const PF_EffectWorld* world) const;
};

// Counts the call and decides it: a call that does not run is logged here,
// and a fault that throws is thrown here. ref is null for callbacks without an
// effect reference.
Call Enter(Callback id, const PF_ProgPtr* ref, const std::string& arguments);
// Logs a call that ran.
void Leave(const Call& call, PF_Err result, std::string arguments);

// Runs body(call) for a call its contract allows; body answers the error word
// that the log keeps and the callback returns (or turns into its own answer).
template <typename Body>
PF_Err Guarded(Callback id, const PF_ProgPtr* ref, Body&& body, std::string arguments = {}) {
  const Call call = Enter(id, ref, arguments);
  if (!call.runs) return call.answer;
  const PF_Err result = body(call);
  Leave(call, result, std::move(arguments));
  return result;
}

}  // namespace denoir::sim

#endif
