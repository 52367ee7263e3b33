// Private to sim/: what the simulated host keeps behind its callbacks, and
// the context of a running command.
#ifndef DENOIR_SIM_HOST_STATE_H
#define DENOIR_SIM_HOST_STATE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/host.h"

namespace denoir::sim {

// A block and its ledger entry. `block` is the first member: a PF_Handle is
// the address of this word, and its value is the block's address.
struct HandleRecord {
  void* block = nullptr;
  A_HandleSize size = 0;
  int locks = 0;
  bool disposed = false;
  uint64_t serial = 0;
};

struct Fault {
  std::string callback;  // empty: any callback
  int64_t nth = 0;
  PF_Err error = 0;
  bool throws = false;
  Host::Throw what = Host::Throw::kInt;
};

// The context of one running command. Its effect_ref is a token of its own,
// never reused by a later command, so a module that keeps one is caught.
struct CommandScope {
  PF_ProgPtr ref = nullptr;
  Host* host = nullptr;
  PF_Cmd cmd = 0;
  PF_InData* in_data = nullptr;
  PF_OutData* out_data = nullptr;
  FrameContext* frame = nullptr;
  CommandScope* outer = nullptr;
};

class HostState {
 public:
  Host::Options options;
  mutable std::mutex mutex;  // guards everything below

  // Handles, kept after disposal so that a late use is named.
  std::vector<std::unique_ptr<HandleRecord>> records;
  std::set<const void*> handles;
  uint64_t next_serial = 1;

  // The ledger.
  std::vector<Fault> faults;
  std::map<std::string, int64_t> counts;
  int64_t total_calls = 0;
  // The log, each entry with the call count when it was made; entries made
  // before the oldest running frame started are dropped when a frame starts.
  std::deque<std::pair<int64_t, CallRecord>> calls;
  std::multiset<int64_t> running_frames;  // the call count at each one's start
  std::vector<std::string> violations;
  std::vector<std::string> messages;  // shown to the user

  // What the callbacks were given.
  std::map<std::string, std::pair<bool, bool>> refused_suites;  // name -> (refused, null ptr)
  std::map<std::string, int> suites_held;
  std::map<A_long, PF_Err> cancels;
  std::vector<PF_ParamDef> added_params;
  std::deque<std::pair<int64_t, std::pair<A_long, A_long>>> progress;

  PF_ANSICallbacksSuite1 ansi_suite{};
  std::atomic<uintptr_t> next_ref{0x1000};  // effect_ref tokens

  // With the lock held: counts a call and finds the fault planned for it.
  const Fault* Count(const char* name);
  void Log(const char* name, PF_Err result, bool injected, std::string arguments = {});
  void Violate(std::string what) { violations.push_back(std::move(what)); }
  // The live record of h, or null with a violation naming the callback.
  HandleRecord* Find(PF_Handle h, const char* callback);
  // Moves an unlocked block to a new address.
  static void Move(HandleRecord& rec);
};

HostState& StateOf(Host& host);

// The command running on this thread, innermost first; null outside any.
CommandScope* CurrentScope();
// The running command an effect reference names; null when it names none on
// this thread.
CommandScope* ScopeOf(PF_ProgPtr effect_ref);
void BeginScope(CommandScope* scope);
void EndScope(CommandScope* scope);

// The callback tables' served members, installed by each family.
void InstallHandleCallbacks(PF_UtilCallbacks* utils);
void InstallWorldCallbacks(PF_UtilCallbacks* utils);
void InstallStringCallbacks(PF_UtilCallbacks* utils, PF_ANSICallbacksSuite1* suite);
void InstallSuiteBroker(SPBasicSuite* broker);
void InstallInteractCallbacks(PF_InteractCallbacks* inter);
void InstallSmartCallbacks(PF_PreRenderCallbacks* pre_render, PF_SmartRenderCallbacks* smart);

}  // namespace denoir::sim

#endif
