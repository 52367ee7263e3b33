// Image buffers owned by the simulated host: a PF_EffectWorld over storage of
// the host's own, with optional row padding, bottom-up rows, and guard bytes
// around the pixels so that a write past any row shows.
#ifndef DENOIR_SIM_WORLD_H
#define DENOIR_SIM_WORLD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/pf_pixel.h"
#include "sim/depth.h"
#include "sim/frame_memory.h"

namespace denoir::sim {

class World {
 public:
  World(Depth depth, int width, int height, int pad_bytes = 0, bool bottom_up = false);
  World(const World& other);
  World& operator=(const World& other) = delete;

  PF_EffectWorld* get() { return &world_; }
  const PF_EffectWorld* get() const { return &world_; }
  Depth depth() const { return depth_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  // Where the world's first pixel lies in the layer's coordinates
  // (origin_x, origin_y), as a host places a world that covers part of a
  // layer; 0, 0 unless set.
  void SetOrigin(int x, int y) {
    world_.origin_x = x;
    world_.origin_y = y;
  }

  // Logical row r (first row first), whatever the layout.
  void* Row(int r);
  const void* Row(int r) const;
  template <typename Pixel>
  Pixel* At(int x, int y) {
    return static_cast<Pixel*>(Row(y)) + x;
  }

  // The pixels row by row without padding.
  std::vector<uint8_t> Pixels() const;
  void SetPixels(const std::vector<uint8_t>& bytes);
  // Fills every pixel and padding byte with a reproducible pattern.
  void FillPattern(uint32_t seed);
  // True when no byte outside the pixels (guards and row padding) changed.
  bool OutsideUntouched() const;

 private:
  size_t Offset(int r) const;
  std::vector<uint8_t> OutsideBytes() const;

  Depth depth_;
  int width_, height_, pad_bytes_;
  bool bottom_up_;
  int stride_;
  FrameMemory storage_;           // guard, rows, guard
  std::vector<uint8_t> outside_;  // expected guard and padding bytes, in storage order
  PF_EffectWorld world_{};
};

}  // namespace denoir::sim

#endif
