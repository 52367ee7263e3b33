// Memory handles: the five handle callbacks, and the host's own use of its
// blocks (flat data, checks of what is live and locked).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/guard.h"

namespace denoir::sim {

// Turns a handle into its record, or reports a violation under the callback's name and returns
// null. The callers in this file hold the state's mutex, which also protects the record they get
// back.
HandleRecord* HostState::Find(PF_Handle h, const char* callback) {
  if (h == nullptr) {
    Violate(std::string(callback) + ": null handle");
    return nullptr;
  }
  // Membership is tested on the pointer value alone, before anything is read through it, so a
  // stray pointer is reported without being dereferenced.
  if (handles.count(h) == 0) {
    Violate(std::string(callback) + ": handle the host never made");
    return nullptr;
  }
  auto* rec = reinterpret_cast<HandleRecord*>(h);
  // Disposal frees the block but keeps the record, which is why a late use can still be recognised
  // and named by its serial.
  if (rec->disposed) {
    Violate(std::string(callback) + ": handle used after disposal (#" +
            std::to_string(rec->serial) + ")");
    return nullptr;
  }
  return rec;
}

// Gives the block a new address while the handle stays the same. Nobody may hold a lock on it at
// this point. If no memory is to be had, the block just stays where it is.
void HostState::Move(HandleRecord& rec) {
  void* moved = std::malloc(rec.size ? static_cast<size_t>(rec.size) : 1);
  if (moved == nullptr) return;
  std::memcpy(moved, rec.block, static_cast<size_t>(rec.size));
  // What stays at the old address shows a read without a lock.
  std::memset(rec.block, 0xDD, static_cast<size_t>(rec.size));
  std::free(rec.block);
  rec.block = moved;
}

namespace {

PF_Handle NewHandleCallback(A_HandleSize size) {
  PF_Handle made = nullptr;
  // made stays null when the guard answers without running the body; the error word goes to the
  // log, as this callback can return nothing but a handle. NewHandle takes the mutex itself, so
  // the body must not hold it.
  Guarded(Callback::kNewHandle, nullptr, [&](const Call& call) -> PF_Err {
    made = call.host->NewHandle(size);
    return made ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
  });
  return made;
}

void* LockHandle(PF_Handle h) {
  void* block = nullptr;
  Guarded(Callback::kLockHandle, nullptr, [&](const Call& call) -> PF_Err {
    std::lock_guard<std::mutex> lock(call.state->mutex);
    HandleRecord* rec = call.state->Find(h, call.contract->name);
    if (rec == nullptr) return call.contract->refusal;
    // Locks nest: each call adds one, and the block keeps its address until as many unlocks have
    // followed.
    ++rec->locks;
    block = rec->block;
    return PF_Err_NONE;
  });
  return block;
}

void UnlockHandle(PF_Handle h) {
  Guarded(Callback::kUnlockHandle, nullptr, [&](const Call& call) -> PF_Err {
    std::lock_guard<std::mutex> lock(call.state->mutex);
    HandleRecord* rec = call.state->Find(h, call.contract->name);
    if (rec == nullptr) return call.contract->refusal;
    if (rec->locks == 0) {
      call.state->Violate("host_unlock_handle: handle #" + std::to_string(rec->serial) +
                          " is not locked");
      return call.contract->refusal;
    }
    // After two locks, the first unlock leaves a count of 1 and the block in place; the second
    // reaches 0 and may move it, which makes earlier block pointers stale.
    if (--rec->locks == 0 && call.state->options.move_unlocked_blocks) HostState::Move(*rec);
    return PF_Err_NONE;
  });
}

void DisposeHandle(PF_Handle h) {
  Guarded(Callback::kDisposeHandle, nullptr, [&](const Call& call) -> PF_Err {
    HostState& state = *call.state;
    std::lock_guard<std::mutex> lock(state.mutex);
    // Tested before Find, which would report the same handle as used after disposal, so that a
    // second disposal gets its own message.
    if (h != nullptr && state.handles.count(h) && reinterpret_cast<HandleRecord*>(h)->disposed) {
      state.Violate("host_dispose_handle: handle disposed twice");
      return call.contract->refusal;
    }
    HandleRecord* rec = state.Find(h, call.contract->name);
    if (rec == nullptr) return call.contract->refusal;
    std::free(rec->block);
    rec->block = nullptr;
    rec->disposed = true;
    return PF_Err_NONE;
  });
}

A_HandleSize GetHandleSize(PF_Handle h) {
  A_HandleSize size = 0;
  Guarded(Callback::kGetHandleSize, nullptr, [&](const Call& call) -> PF_Err {
    std::lock_guard<std::mutex> lock(call.state->mutex);
    HandleRecord* rec = call.state->Find(h, call.contract->name);
    if (rec == nullptr) return call.contract->refusal;
    // The option fills the upper 32 bits, while sizes, at most 1 GiB, fit in the lower ones. With
    // the option at 1, a 100-byte block reports 4294967396; at 0, it reports 100.
    size = rec->size | static_cast<A_HandleSize>(call.state->options.handle_size_upper_half) << 32;
    return PF_Err_NONE;
  });
  return size;
}

}  // namespace

void InstallHandleCallbacks(PF_UtilCallbacks* utils) {
  utils->host_new_handle = NewHandleCallback;
  utils->host_lock_handle = LockHandle;
  utils->host_unlock_handle = UnlockHandle;
  utils->host_dispose_handle = DisposeHandle;
  utils->host_get_handle_size = GetHandleSize;
}

PF_Handle Host::NewHandle(A_HandleSize size) {
  constexpr A_HandleSize kLargestBlock = A_HandleSize{1} << 30;
  // Exactly 1 GiB is still allowed; one byte more returns null without a violation.
  if (size > kLargestBlock) return nullptr;
  auto rec = std::make_unique<HandleRecord>();
  rec->block = std::malloc(size ? static_cast<size_t>(size) : 1);
  if (rec->block == nullptr) return nullptr;
  // A new block holds garbage, as a host's does.
  std::memset(rec->block, 0xBE, static_cast<size_t>(size));
  rec->size = size;
  // The record is still private to this call up to here, so allocating and filling need no lock.
  std::lock_guard<std::mutex> lock(state_->mutex);
  rec->serial = state_->next_serial++;
  // The handle is the record's own address. HandleFromBytes reaches the block through *h, so the
  // block pointer has to stay the record's first member.
  auto* handle = reinterpret_cast<PF_Handle>(rec.get());
  state_->handles.insert(handle);
  state_->records.push_back(std::move(rec));
  return handle;
}

bool Host::IsLive(PF_Handle handle) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Disposed handles remain in the set, so both tests are needed. Null or unknown handles give
  // false and no violation.
  return state_->handles.count(handle) && !reinterpret_cast<HandleRecord*>(handle)->disposed;
}

int Host::LockCount(PF_Handle handle) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->handles.count(handle) ? reinterpret_cast<HandleRecord*>(handle)->locks : 0;
}

size_t Host::LiveHandleCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<size_t>(
      std::count_if(state_->records.begin(), state_->records.end(),
                    [](const std::unique_ptr<HandleRecord>& r) { return !r->disposed; }));
}

A_HandleSize Host::HandleSize(PF_Handle handle) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  HandleRecord* rec = state_->Find(handle, "HandleSize");
  return rec ? rec->size : 0;
}

// Copies the bytes under the mutex without adding to the lock count, so the host's own reading
// does not disturb its lock checks.
std::vector<uint8_t> Host::HandleBytes(PF_Handle handle) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  HandleRecord* rec = state_->Find(handle, "HandleBytes");
  if (rec == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(rec->block);
  return std::vector<uint8_t>(p, p + rec->size);
}

PF_Handle Host::HandleFromBytes(const std::vector<uint8_t>& bytes) {
  PF_Handle h = NewHandle(bytes.size());
  // Writing without the mutex works because no one else has the new handle yet. Empty input still
  // gives a real handle, of size 0; null means the allocation failed.
  if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// Disposes like the module's callback but without the guard, so the host's own release is not
// logged as a call or subject to fault injection.
void Host::ReleaseHandle(PF_Handle handle) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (HandleRecord* rec = state_->Find(handle, "ReleaseHandle")) {
    std::free(rec->block);
    rec->block = nullptr;
    rec->disposed = true;
  }
}

}  // namespace denoir::sim
