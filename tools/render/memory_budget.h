// The memory a render's frames may hold at once, shared among its workers:
// each frame takes what it needs from its header before a byte of its pixels
// is read, and a frame that does not fit beside the frames under way waits
// for them rather than failing.
#ifndef DENOIR_TOOLS_MEMORY_BUDGET_H
#define DENOIR_TOOLS_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace denoir::cli {

class MemoryBudget {
 public:
  // limit bytes in all; 0 for no limit, which every frame fits.
  explicit MemoryBudget(size_t limit) : limit_(limit) {}

  size_t limit() const { return limit_; }

  // A worker's frame that needs need bytes, the worker holding *held already
  // (its buffers, kept from frame to frame): false when need is more than
  // the limit. Otherwise *held becomes need, at once when there is room for
  // it; else the worker gives back what it holds (release: its buffers, its
  // open file) and the frame waits until the frames under way leave it room.
  bool Take(size_t need, size_t* held, const std::function<void()>& release);

  // Held by a frame from before it opens its file until Take has answered
  // or is about to wait, under a limit of the address space: a reader's
  // buffers are made when the file is opened, before its size is known, so
  // frames are sized one at a time there. Holds nothing without such a
  // limit.
  std::unique_lock<std::mutex> Sizing();

  // A worker's frame is done: when another waits, the worker gives its
  // buffers back (release) and *held is 0.
  void Done(size_t* held, const std::function<void()>& release);

  // The worker ends: what it holds is given back.
  void Leave(size_t* held);

 private:
  void GiveBack(size_t* held);  // with the mutex held

  const size_t limit_;
  std::mutex mutex_, sizing_;
  std::condition_variable room_;
  size_t taken_ = 0;
  int waiting_ = 0;
};

}  // namespace denoir::cli

#endif
