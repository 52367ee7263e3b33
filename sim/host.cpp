// The host's callback tables: every member a trap, then the callbacks each
// family serves.
#include "sim/host.h"

#include <cstdlib>

#include "sim/host_state.h"
#include "sim/traps.h"

namespace denoir::sim {

HostState& StateOf(Host& host) { return *host.state_; }

Host::Host() : Host(Options{}) {}

// Traps go in first because FillWithTraps covers whole tables, and the Install calls then
// overwrite the members that are served. In the other order the traps would replace the working
// callbacks.
Host::Host(Options options) : state_(std::make_unique<HostState>()) {
  state_->options = options;
  FillWithTraps(CallbackTable::kUtil, &utils_);
  FillWithTraps(CallbackTable::kInteract, &inter_);
  FillWithTraps(CallbackTable::kSuiteBroker, &basic_);
  FillWithTraps(CallbackTable::kAnsiSuite, &state_->ansi_suite);
  FillWithTraps(CallbackTable::kPreRender, &pre_render_cb_);
  FillWithTraps(CallbackTable::kSmartRender, &smart_cb_);
  InstallHandleCallbacks(&utils_);
  InstallWorldCallbacks(&utils_);
  InstallStringCallbacks(&utils_, &state_->ansi_suite);
  InstallSuiteBroker(&basic_);
  InstallInteractCallbacks(&inter_);
  InstallSmartCallbacks(&pre_render_cb_, &smart_cb_);
}

const Host::Options& Host::options() const { return state_->options; }

Host::~Host() {
  // A record holds its block as a raw pointer, so destroying the record would not free it. This
  // runs before state_ is destroyed, while the records still exist.
  for (auto& rec : state_->records) std::free(rec->block);
}

}  // namespace denoir::sim
