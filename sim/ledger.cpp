// The ledger: faults planned, calls counted and logged, violations, and the
// guard that runs every served callback through its contract.
#include <stdexcept>

#include "sim/guard.h"
#include "sim/names.h"

namespace denoir::sim {
namespace {

// Thrown by a callback told to throw an object of a type no module knows.
struct HostOnlyException {
  int code;
};

[[noreturn]] void ThrowAs(Host::Throw what) {
  switch (what) {
    case Host::Throw::kInt:
      throw 42;
    case Host::Throw::kStdException:
      throw std::runtime_error("thrown by the simulated host");
    case Host::Throw::kUnknownType:
      throw HostOnlyException{7};
  }
  // Reached only by a value outside the enum; without it the function could return, which
  // [[noreturn]] forbids.
  throw 0;
}

// Worlds are matched by the descriptor's address, not its contents, so a module's own copy of a
// descriptor is unknown unless aliases lists it.
World* Lookup(const FrameContext* frame, const PF_EffectWorld* world) {
  if (frame == nullptr || world == nullptr) return nullptr;
  if (frame->input && frame->input->get() == world) return frame->input;
  if (frame->output && frame->output->get() == world) return frame->output;
  for (const auto& [descriptor, w] : frame->aliases) {
    if (descriptor == world) return w;
  }
  return nullptr;
}

}  // namespace

// Both counters rise before the comparison, so nth counts from 1: a fault planned for the second
// "progress" matches when counts["progress"] becomes 2. If several faults match, the one planned
// first wins. The result points into faults and may dangle once another fault is added, so use it
// under the same lock.
const Fault* HostState::Count(const char* name) {
  ++total_calls;
  const int64_t nth = ++counts[name];
  for (const Fault& f : faults) {
    if ((f.callback.empty() && f.nth == total_calls) || (f.callback == name && f.nth == nth)) {
      return &f;
    }
  }
  return nullptr;
}

void HostState::Log(const char* name, PF_Err result, bool injected, std::string arguments) {
  calls.emplace_back(total_calls, CallRecord{name, result, injected, std::move(arguments)});
}

// Decides whether a callback's body may run. The call is counted first, then checked for a running
// command and an allowed one, then for a planned fault. Calls stopped here are logged here with
// their answer; a call let through has runs set and is logged by Leave.
Call Enter(Callback id, const PF_ProgPtr* ref, const std::string& arguments) {
  const Contract& contract = ContractOf(id);
  Call call;
  call.host = &CurrentHost(contract.name);
  call.state = &StateOf(*call.host);
  call.contract = &contract;
  call.scope = ref ? ScopeOf(*ref) : CurrentScope();
  HostState& state = *call.state;
  std::lock_guard<std::mutex> lock(state.mutex);
  const Fault* fault = state.Count(contract.name);
  std::string refused;
  // A contract refusal outranks a planned fault. The call has been counted already, so a fault
  // planned for that number is spent without firing.
  if (call.scope == nullptr) {
    refused = "effect_ref names no running command";
  } else if (!Allows(contract.commands, call.scope->cmd)) {
    refused = "called in " + CommandText(call.scope->cmd) + ", allowed " + ContractLine(contract);
  }
  if (!refused.empty()) {
    state.Violate(std::string(contract.name) + ": " + refused);
    state.Log(contract.name, contract.refusal, false, arguments);
    call.answer = contract.refusal;
    return call;
  }
  // Tested before can_fail, so even a callback that may not return an error can be made to throw.
  // The log entry must be written first, as nothing after ThrowAs runs; unwinding releases the
  // lock.
  if (fault != nullptr && fault->throws) {
    const Host::Throw what = fault->what;
    state.Log(contract.name, 0, true, arguments);
    ThrowAs(what);
  }
  // For a callback that cannot fail, a planned error is passed over and the call runs normally.
  if (fault != nullptr && contract.can_fail) {
    state.Log(contract.name, fault->error, true, arguments);
    call.answer = fault->error;
    return call;
  }
  call.runs = true;
  return call;
}

// The lock is taken anew because Enter released it on returning. The entry is stamped with the
// count at this moment: if call 5 is still running when another thread enters call 6, call 5 is
// logged with 6.
void Leave(const Call& call, PF_Err result, std::string arguments) {
  std::lock_guard<std::mutex> lock(call.state->mutex);
  call.state->Log(call.contract->name, result, false, std::move(arguments));
}

// Takes the state's mutex through Host::Violation, so a callback body already holding it must use
// HostState::Violate instead or it deadlocks.
PF_Err Call::Refuse(const std::string& why) const {
  host->Violation(std::string(contract->name) + ": " + why);
  return contract->refusal;
}

// Needs a call that Enter let run, since scope is null when no command was found. A null world
// also counts as unknown. The refusal code is dropped here, so the caller must turn a null result
// into its own error.
World* Call::Known(const PF_EffectWorld* world) const {
  World* w = Lookup(scope->frame, world);
  if (w == nullptr) Refuse("world the host did not hand out");
  return w;
}

// nth counts from the start of the host's life, not from this call: after three calls of a
// callback, a fault planned for its third never fires. Planned faults stay in the list, but counts
// only grow, so each can match once at most.
void Host::FailCall(const std::string& callback, int64_t nth, PF_Err error) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->faults.push_back(Fault{callback, nth, error});
}

void Host::FailAnyCall(int64_t k, PF_Err error) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->faults.push_back(Fault{std::string(), k, error});
}

void Host::ThrowFromCall(const std::string& callback, int nth, Throw what) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  Fault f{callback, nth, 0};
  f.throws = true;
  f.what = what;
  state_->faults.push_back(f);
}

void Host::RefuseSuite(const std::string& name, bool with_null_pointer) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->refused_suites[name] = {true, with_null_pointer};
}

void Host::CancelAtProgress(A_long current, PF_Err code) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cancels[current] = code;
}

std::vector<std::string> Host::Violations() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->violations;
}

std::vector<CallRecord> Host::Calls() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<CallRecord> calls;
  calls.reserve(state_->calls.size());
  for (const auto& entry : state_->calls) calls.push_back(entry.second);
  return calls;
}

// Calls() takes the lock and copies the log; locking here as well would deadlock.
std::vector<std::string> Host::CallNames() const {
  std::vector<std::string> names;
  for (const CallRecord& c : Calls()) names.push_back(c.name);
  return names;
}

int64_t Host::CallCount(const std::string& name) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto it = state_->counts.find(name);
  return it == state_->counts.end() ? 0 : it->second;
}

int64_t Host::CallCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->total_calls;
}

// Counts are kept, so the numbering that planned faults rely on carries on unchanged.
void Host::ClearCalls() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->calls.clear();
  state_->progress.clear();
}

// The call count serves as the frame's key and as the cut in the log. If one frame starts at 40
// and another at 55 while the first still runs, the oldest is 40 and entries from 41 on stay.
// Stamps never decrease from front to back, so dropping from the front is enough.
int64_t Host::BeginFrame() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  HostState& state = *state_;
  state.running_frames.insert(state.total_calls);
  if (state.options.keep_whole_log) return state.total_calls;
  // What no running frame needs: entries made before the oldest one started.
  const int64_t oldest = *state.running_frames.begin();
  while (!state.calls.empty() && state.calls.front().first <= oldest) state.calls.pop_front();
  while (!state.progress.empty() && state.progress.front().first <= oldest) {
    state.progress.pop_front();
  }
  return state.total_calls;
}

void Host::EndFrame(int64_t frame) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto it = state_->running_frames.find(frame);
  // Erasing by iterator removes one entry. Two frames begun with no call between them share a key,
  // and erasing by value would end both.
  if (it != state_->running_frames.end()) state_->running_frames.erase(it);
}

// Raises the counters without looking for a fault, so a FailAnyCall number that lands on a trapped
// call passes without effect.
void Host::LogCall(const std::string& name, PF_Err result) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ++state_->total_calls;
  ++state_->counts[name];
  state_->Log(name.c_str(), result, false);
}

void Host::Violation(const std::string& what) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->Violate(what);
}

void Host::ShowMessage(const std::string& message) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->messages.push_back(message);
}

std::vector<std::string> Host::Messages() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->messages;
}

void Host::CheckBalanced() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const auto& rec : state_->records) {
    if (!rec->disposed) {
      state_->Violate("handle #" + std::to_string(rec->serial) + " of " +
                      std::to_string(rec->size) + " bytes leaked");
    }
  }
  for (const auto& [suite, held] : state_->suites_held) {
    state_->Violate("suite " + suite + " still held " + std::to_string(held) + " time(s)");
  }
}

std::vector<PF_ParamDef> Host::AddedParams() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->added_params;
}

std::vector<std::pair<A_long, A_long>> Host::ProgressCalls() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::pair<A_long, A_long>> progress;
  progress.reserve(state_->progress.size());
  for (const auto& entry : state_->progress) progress.push_back(entry.second);
  return progress;
}

// Adds up acquisitions, not names: one suite held twice and another held once give 3.
int Host::SuitesHeld() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  int n = 0;
  for (const auto& entry : state_->suites_held) n += entry.second;
  return n;
}

}  // namespace denoir::sim
