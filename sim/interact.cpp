// The interact callbacks: parameter registration and progress.
#include "sim/guard.h"

namespace denoir::sim {
namespace {

// Both refusals come before the lock, since Refuse takes the same non-recursive mutex through
// Host::Violation. The definition is stored by value, so the module may reuse its PF_ParamDef
// afterwards.
PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  return Guarded(Callback::kAddParam, &ref, [&](const Call& call) -> PF_Err {
    if (def == nullptr) return call.Refuse("null definition");
    if (index != -1) return call.Refuse("index " + std::to_string(index) + " instead of -1");
    std::lock_guard<std::mutex> lock(call.state->mutex);
    call.state->added_params.push_back(*def);
    return PF_Err_NONE;
  });
}

// A value out of range, such as 5 of 4, is recorded as a violation but still logged and answered.
// Cancelling needs an exact match on current: a cancel planned at 3 does nothing if the module
// steps from 2 to 4.
PF_Err Progress(PF_ProgPtr ref, A_long current, A_long total) {
  return Guarded(Callback::kProgress, &ref, [&](const Call& call) -> PF_Err {
    HostState& state = *call.state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.progress.emplace_back(state.total_calls, std::make_pair(current, total));
    if (current < 0 || current > total) {
      state.Violate("progress: " + std::to_string(current) + " of " + std::to_string(total));
    }
    auto it = state.cancels.find(current);
    return it == state.cancels.end() ? PF_Err_NONE : it->second;
  });
}

}  // namespace

void InstallInteractCallbacks(PF_InteractCallbacks* inter) {
  inter->add_param = AddParam;
  inter->progress = Progress;
}

}  // namespace denoir::sim
