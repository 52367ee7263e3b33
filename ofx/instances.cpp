/*
 * Tracks live handles in a linked list, with a render count each and one processor count across
 * them, under a single spin lock. A render calls Enter, Share, Unshare, then Leave. Remove waits
 * for its handle's count to reach zero, so calling it from inside that handle's own render would
 * never return.
 */
#include "ofx/instances.h"

#include <algorithm>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace denoir {
namespace ofx {
namespace {

void GiveWay() {
#ifdef _WIN32
  SwitchToThread();
#else
  sched_yield();
#endif
}

}  // namespace

void Instances::Lock() {
  while (busy_.test_and_set(std::memory_order_acquire)) GiveWay();
}

Instances::Entry* Instances::Find(const void* handle) {
  for (Entry* e = first_; e != nullptr; e = e->next) {
    if (e->handle == handle) return e;
  }
  return nullptr;
}

bool Instances::Add(const void* handle) {
  // Allocated before locking, so other threads never spin while the allocator runs.
  auto* entry = new (std::nothrow) Entry{handle, 0, false, nullptr};
  if (entry == nullptr) return false;
  Lock();
  if (Find(handle) == nullptr) {
    entry->next = first_;
    first_ = entry;
    entry = nullptr;
  }
  Unlock();
  delete entry;  // the handle was live already
  return true;
}

bool Instances::Enter(const void* handle) {
  Lock();
  Entry* e = Find(handle);
  const bool live = e != nullptr && !e->dying;
  if (live) {
    ++e->renders;
    ++held_;
  }
  Unlock();
  return live;
}

void Instances::Leave(const void* handle) {
  Lock();
  if (Entry* e = Find(handle)) --e->renders;
  --held_;
  Unlock();
}

unsigned int Instances::Share(unsigned int cpus, unsigned int wanted) {
  Lock();
  const unsigned int others = held_ - 1;  // this render's own processor is in held_
  // With cpus 8, held_ 3 and wanted 16: others is 2, left 6, bands 6, and held_ becomes 8.
  const unsigned int left = cpus > others ? cpus - others : 1;
  const unsigned int bands = std::max(1u, std::min(wanted, left));
  held_ += bands - 1;
  Unlock();
  return bands;
}

void Instances::Unshare(unsigned int bands) {
  Lock();
  held_ -= bands - 1;
  Unlock();
}

bool Instances::Remove(const void* handle) {
  Lock();
  Entry* e = Find(handle);
  if (e == nullptr || e->dying) {
    Unlock();
    return false;
  }
  // From here Enter refuses the handle, so renders can only fall.
  e->dying = true;
  while (e->renders > 0) {  // only this call removes e
    // Leave needs the lock to lower the count.
    Unlock();
    GiveWay();
    Lock();
  }
  Entry** link = &first_;
  while (*link != e) link = &(*link)->next;
  *link = e->next;
  Unlock();
  delete e;
  return true;
}

}  // namespace ofx
}  // namespace denoir
