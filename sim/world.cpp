/*
 * Lays out one block of storage as guard, rows and guard, and keeps a snapshot of the bytes that
 * are not pixels to compare with later. Row follows the world's signed rowbytes and so works in
 * logical order, while Offset and OutsideBytes work in storage order; the constructor alone
 * reconciles the two for bottom-up worlds.
 */
#include "sim/world.h"

#include <cstring>
#include <stdexcept>

namespace denoir::sim {
namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xCD;

}  // namespace

World::World(Depth depth, int width, int height, int pad_bytes, bool bottom_up)
    : depth_(depth),
      width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      pad_bytes_(pad_bytes),
      bottom_up_(bottom_up) {
  const size_t row =
      static_cast<size_t>(width_) * PixelSize(depth) + static_cast<size_t>(pad_bytes);
  // The stride must fit an int, and its negative too for bottom-up rows.
  if (row > INT32_MAX) throw std::length_error("row too long for rowbytes");
  stride_ = static_cast<int>(row);
  storage_ = FrameMemory(2 * kGuardBytes + row * static_cast<size_t>(height_));
  std::memset(storage_.data(), kGuardByte, storage_.size());
  world_.world_flags =
      PF_WorldFlag_WRITEABLE | VisitDepth(depth, [](auto d) { return decltype(d)::kWorldFlags; });
  world_.width = width_;
  world_.height = height_;
  world_.rowbytes = bottom_up ? -stride_ : stride_;
  // Logical row 0 of a bottom-up world is the last in storage. With rows of 16 bytes and height 2,
  // data starts at 64 + 16 = 80 and rowbytes is -16, so row 1 lies at 64. Without rows there is no
  // last one to point at.
  world_.data =
      storage_.data() + kGuardBytes + (bottom_up && height_ > 0 ? Offset(height_ - 1) : 0);
  world_.extent_hint = PF_LRect{0, 0, width_, height_};
  world_.pix_aspect_ratio = PF_RationalScale{1, 1};
  // Has to follow the fill and the stride, since the snapshot reads both.
  outside_ = OutsideBytes();
}

World::World(const World& other)
    : depth_(other.depth_),
      width_(other.width_),
      height_(other.height_),
      pad_bytes_(other.pad_bytes_),
      bottom_up_(other.bottom_up_),
      stride_(other.stride_),
      storage_(other.storage_),
      outside_(other.outside_),
      world_(other.world_) {
  // The copied pointer still aims into the other world's storage, so it is moved to the same
  // distance within this one. The snapshot is copied, not retaken, so damage already present still
  // shows in the copy.
  world_.data =
      storage_.data() + (static_cast<const uint8_t*>(other.world_.data) - other.storage_.data());
}

size_t World::Offset(int r) const { return static_cast<size_t>(stride_) * static_cast<size_t>(r); }

void* World::Row(int r) {
  return static_cast<uint8_t*>(world_.data) + static_cast<ptrdiff_t>(r) * world_.rowbytes;
}
const void* World::Row(int r) const {
  return static_cast<const uint8_t*>(world_.data) + static_cast<ptrdiff_t>(r) * world_.rowbytes;
}

std::vector<uint8_t> World::Pixels() const {
  const size_t row = static_cast<size_t>(width_) * PixelSize(depth_);
  std::vector<uint8_t> bytes(row * static_cast<size_t>(height_));
  // A zero width skips the copy, as the empty vector's data may be null.
  for (int r = 0; row > 0 && r < height_; ++r) std::memcpy(bytes.data() + row * r, Row(r), row);
  return bytes;
}

void World::SetPixels(const std::vector<uint8_t>& bytes) {
  const size_t row = static_cast<size_t>(width_) * PixelSize(depth_);
  // Checked before any row is written, so a mismatch leaves the pixels as they were.
  if (bytes.size() != row * static_cast<size_t>(height_)) {
    throw std::invalid_argument("pixel byte count does not match the world");
  }
  for (int r = 0; row > 0 && r < height_; ++r) std::memcpy(Row(r), bytes.data() + row * r, row);
}

void World::FillPattern(uint32_t seed) {
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = kGuardBytes; i + kGuardBytes < storage_.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    storage_.data()[i] = static_cast<uint8_t>(x >> 11);
  }
  // The padding has just changed, so the snapshot is retaken; stray writes made before this call
  // no longer show.
  outside_ = OutsideBytes();
}

bool World::OutsideUntouched() const { return OutsideBytes() == outside_; }

std::vector<uint8_t> World::OutsideBytes() const {
  // The leading guard, the padding after each row's pixels, the trailing
  // guard: only these, so that a frame's pixels are held once.
  const size_t row = static_cast<size_t>(width_) * PixelSize(depth_);
  const size_t pad = static_cast<size_t>(stride_) - row;
  std::vector<uint8_t> bytes(storage_.begin(), storage_.begin() + kGuardBytes);
  for (int r = 0; pad > 0 && r < height_; ++r) {
    // With 12 bytes of pixels in a stride of 16, the padding starts at 76 for the first stored row
    // and 92 for the second.
    const auto start = storage_.begin() + static_cast<ptrdiff_t>(kGuardBytes + Offset(r) + row);
    bytes.insert(bytes.end(), start, start + static_cast<ptrdiff_t>(pad));
  }
  bytes.insert(bytes.end(), storage_.end() - kGuardBytes, storage_.end());
  return bytes;
}

}  // namespace denoir::sim
