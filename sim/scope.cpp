// The command running on each thread: what effect_ref points to, and how a
// callback without one finds its host.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/host_state.h"
#include "sim/names.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace denoir::sim {
namespace {
thread_local CommandScope* t_scope = nullptr;

// The calling thread's float control word (MXCSR), where the processor has
// one; the host's threads are x86 ones.
#if defined(__SSE__)
uint32_t FloatControl() { return _mm_getcsr(); }
void SetFloatControl(uint32_t word) { _mm_setcsr(word); }
#else
uint32_t FloatControl() { return 0; }
void SetFloatControl(uint32_t) {}
#endif
// Its control bits: rounding, flush-to-zero, denormals-are-zero and the
// exception masks. The six exception flags below them are status that any
// arithmetic may set.
constexpr uint32_t kControlBits = 0xFFC0;

std::string Hex(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(word));
  return text;
}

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
  // The command runs in the frame's float mode, or in the thread's own; the
  // thread gets its own back whatever the module did.
  const uint32_t thread_word = FloatControl();
  const uint32_t word = frame && frame->float_control ? *frame->float_control : thread_word;
  SetFloatControl(word);
  BeginScope(&scope);
  struct End {
    CommandScope* scope;
    uint32_t thread_word;
    ~End() {
      EndScope(scope);
      SetFloatControl(thread_word);
    }
  } end{&scope, thread_word};
  const PF_Err err = fn();
  const uint32_t left = FloatControl();
  if ((left & kControlBits) != (word & kControlBits)) {
    Violation(CommandText(cmd) + " left the float control word " + Hex(left & kControlBits) +
              ", given " + Hex(word & kControlBits));
  }
  return err;
}

}  // namespace denoir::sim
