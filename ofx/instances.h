// The plug-in's live instances and the renders running in each, so that an
// instance being destroyed waits for its renders and refuses new ones; and
// the processors the renders under way hold, so that renders running at once
// share the machine's rather than each splitting over all of them. A spin
// lock (its sections are a few lines long): the Windows build's thread model
// has no std::mutex.
#ifndef DENOIR_OFX_INSTANCES_H
#define DENOIR_OFX_INSTANCES_H

#include <atomic>

namespace denoir {
namespace ofx {

class Instances {
 public:
  // Called at instance creation; false when memory ran out.
  bool Add(const void* handle);
  // A render's start, which holds one processor (its own thread): false when
  // handle is not live or is being destroyed.
  bool Enter(const void* handle);
  // A render's end, after a successful Enter: its processor is free again.
  void Leave(const void* handle);
  // The bands for an entered render that would split into wanted on a host
  // of cpus processors: at most what the other renders under way leave it,
  // at least 1. Holds the bands beyond the render's own thread until Unshare.
  unsigned int Share(unsigned int cpus, unsigned int wanted);
  // Frees the bands a Share gave, before the render's Leave.
  void Unshare(unsigned int bands);
  // Marks handle as being destroyed, waits until its renders have left, and
  // forgets it. False when it was not live.
  bool Remove(const void* handle);

 private:
  // A list of its own allocated without exceptions: the Windows build's
  // runtime brings in its whole exception and string machinery with the
  // standard containers.
  struct Entry {
    const void* handle;
    int renders;
    bool dying;
    Entry* next;
  };
  void Lock();
  void Unlock() { busy_.clear(std::memory_order_release); }
  Entry* Find(const void* handle);

  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  Entry* first_ = nullptr;
  unsigned int held_ = 0;  // processors held by the renders under way, module-wide
};

}  // namespace ofx
}  // namespace denoir

#endif
