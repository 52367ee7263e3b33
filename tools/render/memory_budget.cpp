#include "tools/render/memory_budget.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

namespace denoir::cli {
namespace {

// glibc's malloc gives each thread that allocates an arena of its own, up to
// eight per CPU, and each reserves 64 MiB of address space however little it
// holds: under an address-space limit the image library's threads alone
// would spend gigabytes of it on nothing. The frames' buffers are mapped on
// their own, so two arenas (the main one and one more) serve the codecs'
// small allocations as fast (a 16-frame 3840x2160 sequence at 8 jobs took
// the same time with 1, 2, 4 or one per thread, on 15 CPUs of an AMD EPYC).
constexpr int kArenas = 2;
constexpr size_t kArenaReserve = size_t{64} << 20;

bool Limited(int resource) {
  struct rlimit limit;
  return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

bool AddressSpaceLimited() { return Limited(RLIMIT_AS) || Limited(RLIMIT_DATA); }

// Capped when the program starts, before main and before any thread is made.
const bool kArenasCapped = [] {
  if (AddressSpaceLimited()) mallopt(M_ARENA_MAX, kArenas);
  return true;
}();

}  // namespace

size_t ThreadStack() {
  pthread_attr_t attr;
  size_t stack = size_t{8} << 20, guard = 4096;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  return stack + guard;
}

size_t ArenasToCome() { return kArenasCapped && AddressSpaceLimited() ? kArenaReserve : 0; }

void MemoryBudget::GiveBack(size_t* held) {
  taken_ -= *held;
  *held = 0;
  room_.notify_all();
}

bool MemoryBudget::Take(size_t need, size_t* held, const std::function<void()>& release) {
  if (limit_ == 0) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  if (need > limit_) return false;
  if (need <= *held) return true;
  if (taken_ - *held + need <= limit_) {
    // Its buffers grow into the room there is.
    taken_ += need - *held;
    *held = need;
    return true;
  }
  // It gives back all it holds while it waits, so that what is taken is what
  // is held; the frames under way hold the rest, and each gives it back once
  // it is done while this one waits.
  release();
  GiveBack(held);
  ++waiting_;
  room_.wait(lock, [&] { return taken_ + need <= limit_; });
  --waiting_;
  taken_ += need;
  *held = need;
  return true;
}

std::unique_lock<std::mutex> MemoryBudget::Sizing() {
  if (limit_ == 0 || !AddressSpaceLimited()) return {};
  return std::unique_lock<std::mutex>(sizing_);
}

void MemoryBudget::Done(size_t* held, const std::function<void()>& release) {
  if (limit_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_ == 0 || *held == 0) return;
  release();
  GiveBack(held);
}

void MemoryBudget::Leave(size_t* held) {
  if (limit_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  GiveBack(held);
}

}  // namespace denoir::cli
