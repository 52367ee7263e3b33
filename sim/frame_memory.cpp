/*
 * Hands out blocks whose address and length are both multiples of one alignment, 4 KiB or 2 MiB by
 * size, and frees them with the call that matches the platform's allocator. The object keeps the
 * size asked for, not the rounded one. Copying allocates anew, moving empties the source, and
 * assignment swaps with its by-value argument, whose destructor then frees the old block.
 */
#include "sim/frame_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace denoir::sim {
namespace {

constexpr size_t kPage = 4096;

uint8_t* Allocate(size_t n) {
  if (n == 0) return nullptr;
  const size_t align = FrameMemory::AlignmentFor(n);
  // Rounds up to a multiple of the alignment: 5000 bytes become 8192. If the sum wraps around, the
  // result falls below n and is refused.
  const size_t rounded = (n + align - 1) / align * align;
  if (rounded < n) throw std::bad_alloc();
#if defined(_WIN32)
  void* p = _aligned_malloc(rounded, align);
#else
  void* p = std::aligned_alloc(align, rounded);
#endif
  if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Before the first touch, so that the faults already take huge pages.
  if (align > kPage) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return static_cast<uint8_t*>(p);
}

void Release(uint8_t* p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

size_t FrameMemory::AlignmentFor(size_t n) { return n >= kHugeFrom ? kHugeFrom : kPage; }

FrameMemory::FrameMemory(size_t n) : bytes_(Allocate(n)), size_(n) {}

FrameMemory::FrameMemory(const FrameMemory& other) : FrameMemory(other.size_) {
  if (size_ > 0) std::memcpy(bytes_, other.bytes_, size_);
}

FrameMemory::FrameMemory(FrameMemory&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FrameMemory& FrameMemory::operator=(FrameMemory other) noexcept {
  std::swap(bytes_, other.bytes_);
  std::swap(size_, other.size_);
  return *this;
}

FrameMemory::~FrameMemory() { Release(bytes_); }

}  // namespace denoir::sim
