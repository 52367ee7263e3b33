#include "ofx/instances.h"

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
  for (Entry& e : entries_) {
    if (e.handle == handle) return &e;
  }
  return nullptr;
}

void Instances::Add(const void* handle) {
  Lock();
  if (Find(handle) == nullptr) entries_.push_back(Entry{handle, 0, false});
  Unlock();
}

bool Instances::Enter(const void* handle) {
  Lock();
  Entry* e = Find(handle);
  const bool live = e != nullptr && !e->dying;
  if (live) ++e->renders;
  Unlock();
  return live;
}

void Instances::Leave(const void* handle) {
  Lock();
  if (Entry* e = Find(handle)) --e->renders;
  Unlock();
}

bool Instances::Remove(const void* handle) {
  Lock();
  Entry* e = Find(handle);
  if (e == nullptr) {
    Unlock();
    return false;
  }
  e->dying = true;
  while (Find(handle)->renders > 0) {
    Unlock();
    GiveWay();
    Lock();
  }
  e = Find(handle);
  entries_.erase(entries_.begin() + (e - entries_.data()));
  Unlock();
  return true;
}

}  // namespace ofx
}  // namespace denoir
