// Every function member of the callback tables and suites that the host hands
// out, by name. The host fills each table whole with traps and then installs
// the callbacks it serves; a module that calls any other member, or the right
// one through a wrong layout, springs a trap: a violation naming the member
// and an error result.
#ifndef DENOIR_SIM_TRAPS_H
#define DENOIR_SIM_TRAPS_H

#include <string>

#include "host/pf_callbacks.h"
#include "host/pf_smart.h"
#include "host/sp_basic.h"

namespace denoir::sim {

// The tables a host hands out.
enum class CallbackTable { kUtil, kInteract, kSuiteBroker, kAnsiSuite, kPreRender, kSmartRender };

// Writes a trap into every function member of the table at record.
void FillWithTraps(CallbackTable table, void* record);

// The violation a sprung trap records for the member named.
std::string TrapViolation(const std::string& member);

}  // namespace denoir::sim

#endif
