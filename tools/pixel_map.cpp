/*
 * Converts pixels between the samples of image files (8-bit, 16-bit, half, float) and the ARGB
 * pixels of a host world (8-bit, 16-bit, float), in both directions. WithTypes turns the run-time
 * depth and sample type into template arguments once per picture, so the pixel loops of CopyIn and
 * CopyOut need no type switch. Samples pass through HostSample on the way in and FileSample on the
 * way out. A FileImage holds its samples itself, while the SampleView made by ViewOf borrows a
 * pointer to them, so the image must outlive the view and must not be reallocated while the view
 * is in use.
 */
#include "tools/pixel_map.h"

#include <Imath/half.h>
#include <OpenImageIO/parallel.h>

#include <atomic>
#include <cmath>
#include <type_traits>

namespace denoir::cli {
namespace {

// Rounds v × full to the nearest integer in 0..full; NaN becomes 0.
uint32_t Quantize(double v, uint32_t full) {
  // The negated test is what catches NaN, for which every ordered comparison is false; v <= 0.0
  // would let it through to the cast below, where its conversion to an integer is undefined.
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return full;
  // With v below 1 the sum stays under full + 0.5, so cutting off the fraction cannot pass full:
  // 0.5 at full 255 gives 127.5 + 0.5 = 128.
  return static_cast<uint32_t>(v * full + 0.5);
}

// Rounds to nearest in whole numbers by adding half the divisor first. An 8-bit 128 widened to 128
// × 257 = 32896 comes back as 8421247 / 65535 = 128. The largest sum, 16744192, fits in 32 bits.
uint8_t U8FromU16(uint16_t v) {
  return static_cast<uint8_t>((static_cast<uint32_t>(v) * 255u + 32767u) / 65535u);
}

// One sample of a file type into one channel of a host depth.
template <typename Channel>
Channel HostSample(uint8_t v);
template <>
A_u_char HostSample<A_u_char>(uint8_t v) {
  return v;
}
template <>
A_u_short HostSample<A_u_short>(uint8_t v) {
  // The factor 257 spreads 0..255 evenly over 0..65535 (255 × 257 = 65535), so full scale is still
  // full scale when HostFrom16 takes it.
  return HostFrom16(static_cast<uint16_t>(v * 257));
}
template <>
float HostSample<float>(uint8_t v) {
  return v / 255.0f;
}

template <typename Channel>
Channel HostSample(uint16_t v);
template <>
A_u_char HostSample<A_u_char>(uint16_t v) {
  return U8FromU16(v);
}
template <>
A_u_short HostSample<A_u_short>(uint16_t v) {
  return HostFrom16(v);
}
template <>
float HostSample<float>(uint16_t v) {
  return v / 65535.0f;
}

template <typename Channel>
Channel HostSample(float v);
template <>
A_u_char HostSample<A_u_char>(float v) {
  return static_cast<A_u_char>(Quantize(v, PF_MAX_CHAN8));
}
template <>
A_u_short HostSample<A_u_short>(float v) {
  return static_cast<A_u_short>(Quantize(v, PF_MAX_CHAN16));
}
// Neither rounded nor clamped: values above 1, below 0 and NaN reach a float world as the file
// holds them.
template <>
float HostSample<float>(float v) {
  return v;
}

template <typename Channel>
Channel HostSample(Imath::half v) {
  return HostSample<Channel>(static_cast<float>(v));
}

// One host channel into one sample of a file type.
template <typename Sample>
Sample FileSample(A_u_char v);
template <>
uint8_t FileSample<uint8_t>(A_u_char v) {
  return v;
}
template <>
uint16_t FileSample<uint16_t>(A_u_char v) {
  return static_cast<uint16_t>(v * 257);
}
template <>
float FileSample<float>(A_u_char v) {
  return v / 255.0f;
}

template <typename Sample>
Sample FileSample(A_u_short v);
template <>
uint8_t FileSample<uint8_t>(A_u_short v) {
  // Goes by way of the file's 16-bit scale, because U8FromU16 divides by 65535 while a host
  // channel is full at PF_MAX_CHAN16.
  return U8FromU16(FileFrom16(v));
}
template <>
uint16_t FileSample<uint16_t>(A_u_short v) {
  return FileFrom16(v);
}
template <>
float FileSample<float>(A_u_short v) {
  return v / float{PF_MAX_CHAN16};
}

template <typename Sample>
Sample FileSample(float v);
template <>
uint8_t FileSample<uint8_t>(float v) {
  return static_cast<uint8_t>(Quantize(v, 255));
}
template <>
uint16_t FileSample<uint16_t>(float v) {
  return static_cast<uint16_t>(Quantize(v, 65535));
}
template <>
float FileSample<float>(float v) {
  return v;
}

// Half has no FileSample of its own: the value is made as a float and then narrowed by Imath.
template <typename Sample, typename Channel>
Sample FileSampleOf(Channel v) {
  if constexpr (std::is_same_v<Sample, Imath::half>) {
    return Imath::half(FileSample<float>(v));
  } else {
    return FileSample<Sample>(v);
  }
}

// A host channel at full scale 1.
float Unit(A_u_char v) { return v / float{PF_MAX_CHAN8}; }
float Unit(A_u_short v) { return v / float{PF_MAX_CHAN16}; }
float Unit(float v) { return v; }

// Alpha for views that have none. The general form serves 8-bit; the other depths need their own
// value, since their full scale differs.
template <typename Channel>
constexpr Channel kFullAlpha = Channel{PF_MAX_CHAN8};
template <>
constexpr A_u_short kFullAlpha<A_u_short> = PF_MAX_CHAN16;
template <>
constexpr float kFullAlpha<float> = 1.0f;

// A file sample at full scale 1.
float UnitSample(uint8_t v) { return v / 255.0f; }
float UnitSample(uint16_t v) { return v / 65535.0f; }
float UnitSample(Imath::half v) { return static_cast<float>(v); }
float UnitSample(float v) { return v; }

// Strides count samples, not bytes, as they are added to a Sample pointer. A row stride of 0 means
// packed rows: width 100 at pixel stride 4 gives 400.
size_t RowStride(const SampleView& v) {
  return v.row_stride ? v.row_stride : static_cast<size_t>(v.width) * v.pixel_stride;
}

// File samples to host ARGB, rows on OpenImageIO's threads.
template <typename Pixel, typename Sample>
void CopyIn(const SampleView& v, sim::World& world, bool divide_alpha) {
  using Channel = decltype(Pixel::alpha);
  const auto* base = static_cast<const Sample*>(v.data);
  const size_t row_stride = RowStride(v);
  // The world's size drives the loops, so the view must cover at least as many rows and columns.
  // Each call writes its own row, which lets rows run in any order.
  OIIO::parallel_for(int64_t{0}, int64_t{world.height()}, [&](int64_t y) {
    auto* row = static_cast<Pixel*>(world.Row(static_cast<int>(y)));
    const Sample* s = base + static_cast<size_t>(y) * row_stride;
    for (int x = 0; x < world.width(); ++x, s += v.pixel_stride) {
      row[x].alpha = v.alpha >= 0 ? HostSample<Channel>(s[v.alpha]) : kFullAlpha<Channel>;
      if (divide_alpha && v.alpha >= 0) {
        const float a = UnitSample(s[v.alpha]);
        // Alpha 0 would divide by zero and alpha 1 changes nothing, so both take the direct
        // conversion below. Otherwise red 64 with alpha 128 in an 8-bit file gives 0.5, or 128 in
        // an 8-bit world. Ratios above 1 are clamped in integer worlds and kept in float ones.
        if (a != 0.0f && a != 1.0f) {
          row[x].red = HostSample<Channel>(UnitSample(s[v.red]) / a);
          row[x].green = HostSample<Channel>(UnitSample(s[v.green]) / a);
          row[x].blue = HostSample<Channel>(UnitSample(s[v.blue]) / a);
          continue;
        }
      }
      row[x].red = HostSample<Channel>(s[v.red]);
      row[x].green = HostSample<Channel>(s[v.green]);
      row[x].blue = HostSample<Channel>(s[v.blue]);
    }
  });
}

// Host ARGB back into the view's layer channels; counts float alpha out of
// range.
template <typename Pixel, typename Sample>
AlphaRange CopyOut(const sim::World& world, const StoreOptions& o, const SampleView& v) {
  using Channel = decltype(Pixel::alpha);
  auto* base = static_cast<Sample*>(v.data);
  const size_t row_stride = RowStride(v);
  std::atomic<uint64_t> above{0}, below{0}, nan{0};
  OIIO::parallel_for(int64_t{0}, int64_t{world.height()}, [&](int64_t y) {
    const auto* row = static_cast<const Pixel*>(world.Row(static_cast<int>(y)));
    Sample* s = base + static_cast<size_t>(y) * row_stride;
    // Counted per row and added to the shared atomics once at its end, so threads do not contend
    // at each pixel.
    uint64_t row_above = 0, row_below = 0, row_nan = 0;
    for (int x = 0; x < world.width(); ++x, s += v.pixel_stride) {
      const Pixel& p = row[x];
      if (o.associate) {
        const float a = Unit(p.alpha);
        s[v.red] = FileSampleOf<Sample>(Unit(p.red) * a);
        s[v.green] = FileSampleOf<Sample>(Unit(p.green) * a);
        s[v.blue] = FileSampleOf<Sample>(Unit(p.blue) * a);
      } else {
        s[v.red] = FileSampleOf<Sample>(p.red);
        s[v.green] = FileSampleOf<Sample>(p.green);
        // Where a view gives all three colours one index, as grey does, blue is written last and
        // is the value that stays.
        s[v.blue] = FileSampleOf<Sample>(p.blue);
      }
      Channel alpha = p.alpha;
      if constexpr (std::is_floating_point_v<Channel>) {
        // The counts come before the clamp, so they tell what the world held. NaN fails both
        // comparisons: it is counted as nan alone and passes the clamp, and an integer file then
        // gets 0 from Quantize.
        row_above += alpha > 1.0f;
        row_below += alpha < 0.0f;
        row_nan += std::isnan(alpha);
        if (o.clamp_alpha) alpha = alpha > 1.0f ? 1.0f : alpha < 0.0f ? 0.0f : alpha;
      }
      if (v.alpha >= 0) s[v.alpha] = FileSampleOf<Sample>(alpha);
    }
    if (row_above) above += row_above;
    if (row_below) below += row_below;
    if (row_nan) nan += row_nan;
  });
  AlphaRange r;
  r.above = above;
  r.below = below;
  r.nan = nan;
  return r;
}

// Calls f with a null Pixel and Sample pointer of the world's and view's types.
template <typename F>
auto WithTypes(sim::Depth depth, SampleType type, F&& f) {
  // The pointers carry only their types, which f reads with decltype; they are null and must not
  // be dereferenced.
  auto with_sample = [&](auto* pixel) {
    switch (type) {
      case SampleType::kU8:
        return f(pixel, static_cast<uint8_t*>(nullptr));
      case SampleType::kU16:
        return f(pixel, static_cast<uint16_t*>(nullptr));
      case SampleType::kHalf:
        return f(pixel, static_cast<Imath::half*>(nullptr));
      case SampleType::kFloat:
        break;
    }
    return f(pixel, static_cast<float*>(nullptr));
  };
  switch (depth) {
    case sim::Depth::k8:
      return with_sample(static_cast<PF_Pixel*>(nullptr));
    case sim::Depth::k16:
      return with_sample(static_cast<PF_Pixel16*>(nullptr));
    case sim::Depth::kFloat:
      break;
  }
  return with_sample(static_cast<PF_PixelFloat*>(nullptr));
}

}  // namespace

const char* SampleTypeName(SampleType type) {
  switch (type) {
    case SampleType::kU8:
      return "8-bit";
    case SampleType::kU16:
      return "16-bit";
    case SampleType::kHalf:
      return "half";
    case SampleType::kFloat:
      return "float";
  }
  return "?";
}

// Leaves one buffer filled, the one Data() returns for the type, with zeros. Half pictures are
// held as floats in f32. Pointers and views taken earlier must not be used afterwards.
void FileImage::Allocate(int w, int h, SampleType t) {
  width = w;
  height = h;
  type = t;
  u8.clear();
  u16.clear();
  f32.clear();
  switch (t) {
    case SampleType::kU8:
      u8.assign(SampleCount(), 0);
      break;
    case SampleType::kU16:
      u16.assign(SampleCount(), 0);
      break;
    case SampleType::kHalf:
    case SampleType::kFloat:
      f32.assign(SampleCount(), 0.0f);
      break;
  }
}

void* FileImage::Data() { return const_cast<void*>(static_cast<const FileImage*>(this)->Data()); }

const void* FileImage::Data() const {
  switch (type) {
    case SampleType::kU8:
      return u8.data();
    case SampleType::kU16:
      return u16.data();
    case SampleType::kHalf:
    case SampleType::kFloat:
      return f32.data();
  }
  return nullptr;
}

sim::Depth DefaultDepth(SampleType type) {
  switch (type) {
    case SampleType::kU8:
      return sim::Depth::k8;
    case SampleType::kU16:
      return sim::Depth::k16;
    case SampleType::kHalf:
    case SampleType::kFloat:
      return sim::Depth::kFloat;
  }
  return sim::Depth::kFloat;
}

AlphaRange& AlphaRange::operator+=(const AlphaRange& other) {
  above += other.above;
  below += other.below;
  nan += other.nan;
  return *this;
}

SampleView ViewOf(FileImage& image) {
  SampleView v;
  v.data = image.Data();
  // f32 holds floats even for a half image, so the view must say float or CopyIn and CopyOut would
  // step through it at half the sample size.
  v.type = image.type == SampleType::kHalf ? SampleType::kFloat : image.type;
  v.width = image.width;
  v.height = image.height;
  return v;
}

void ToWorld(const SampleView& view, sim::World& world, bool divide_alpha) {
  WithTypes(world.depth(), view.type, [&](auto* pixel, auto* sample) {
    CopyIn<std::remove_pointer_t<decltype(pixel)>, std::remove_pointer_t<decltype(sample)>>(
        view, world, divide_alpha);
  });
}

AlphaRange FromWorld(const sim::World& world, const StoreOptions& options, const SampleView& view) {
  return WithTypes(world.depth(), view.type, [&](auto* pixel, auto* sample) {
    return CopyOut<std::remove_pointer_t<decltype(pixel)>, std::remove_pointer_t<decltype(sample)>>(
        world, options, view);
  });
}

void ToWorld(const FileImage& image, sim::World& world) {
  // The cast only serves ViewOf, which takes a non-const image; CopyIn reads through the view and
  // writes nothing to it.
  ToWorld(ViewOf(const_cast<FileImage&>(image)), world);
}

void FromWorld(const sim::World& world, SampleType type, FileImage* image) {
  // Must come before ViewOf, which takes the buffer's address and size as they are at that moment.
  image->Allocate(world.width(), world.height(), type);
  FromWorld(world, StoreOptions{}, ViewOf(*image));
}

}  // namespace denoir::cli
