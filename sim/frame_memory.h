// Memory for frames, as the simulated host allocates it: page-aligned, and a
// large frame on 2 MiB boundaries with the system asked for huge pages, so that
// a pass over the frame takes one translation per 2 MiB instead of one per
// 4 KiB. A 7680x4320 float frame spans some 130,000 small pages; on them, the
// translations cost an in-place pass over a UHD frame on an Ice Lake server
// about a quarter of its time, and more the larger the frame. The request is
// a hint: where the system gives no huge pages, the frame is on small ones and
// nothing else changes.
#ifndef DENOIR_SIM_FRAME_MEMORY_H
#define DENOIR_SIM_FRAME_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace denoir::sim {

class FrameMemory {
 public:
  // Frames of at least this many bytes are placed for huge pages.
  static constexpr size_t kHugeFrom = size_t{2} << 20;

  FrameMemory() = default;
  // n bytes, uninitialised; throws std::bad_alloc.
  explicit FrameMemory(size_t n);
  FrameMemory(const FrameMemory& other);  // a copy of the bytes
  FrameMemory(FrameMemory&& other) noexcept;
  FrameMemory& operator=(FrameMemory other) noexcept;
  ~FrameMemory();

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  uint8_t* begin() { return bytes_; }
  uint8_t* end() { return bytes_ + size_; }
  const uint8_t* begin() const { return bytes_; }
  const uint8_t* end() const { return bytes_ + size_; }

  // The alignment a block of n bytes gets.
  static size_t AlignmentFor(size_t n);

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace denoir::sim

#endif
