// The command running on each thread: what effect_ref points to, and how a
// callback without one finds its host.
#include <cstdio>
#include <cstdlib>

#include "sim/host_state.h"

namespace denoir::sim {
namespace {
thread_local CommandScope* t_scope = nullptr;
}  // namespace

Host& CurrentHost(const char* callback) {
  if (t_scope == nullptr) {
    std::fprintf(stderr, "simulated host: %s called outside any command\n", callback);
    std::abort();
  }
  return *t_scope->host;
}

CommandScope* CurrentScope() { return t_scope; }

CommandScope* ScopeOf(PF_ProgPtr effect_ref) {
  for (CommandScope* s = t_scope; s != nullptr; s = s->outer) {
    if (s->ref == effect_ref) return s;
  }
  return nullptr;
}

void BeginScope(CommandScope* scope) {
  const uintptr_t token = StateOf(*scope->host).next_ref.fetch_add(16);
  scope->ref = reinterpret_cast<PF_ProgPtr>(token);
  scope->in_data->effect_ref = scope->ref;
  scope->outer = t_scope;
  t_scope = scope;
}

void EndScope(CommandScope* scope) { t_scope = scope->outer; }

PF_Err Host::Command(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, FrameContext* frame,
                     const std::function<PF_Err()>& fn) {
  CommandScope scope;
  scope.host = this;
  scope.cmd = cmd;
  scope.in_data = in_data;
  scope.out_data = out_data;
  scope.frame = frame;
  if (state_->options.move_unlocked_blocks) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& rec : state_->records) {
      if (!rec->disposed && rec->locks == 0) HostState::Move(*rec);
    }
  }
  BeginScope(&scope);
  struct End {
    CommandScope* scope;
    ~End() { EndScope(scope); }
  } end{&scope};
  return fn();
}

}  // namespace denoir::sim
