#include "tools/render/memory_budget.h"

#include "tools/base/process_limits.h"

namespace denoir::cli {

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
