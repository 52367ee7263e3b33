/*
 * Converts whole pictures between interleaved file samples and host ARGB pixels, in both
 * directions. ToWorld and FromWorld receive types known only at run time; WithTypes turns them
 * into a pair of traits, and CopyIn or CopyOut is instantiated for that pair, so the pixel loops
 * test no type. Both loops pass their values through Scaled, which picks integer or float
 * arithmetic at compile time. They take their extent from the world and only strides and offsets
 * from the view, so the view's buffer must cover the world's size. Rows run in parallel and write
 * nothing in common but CopyOut's alpha counters.
 */
#include "tools/pixels/pixel_map.h"

#include <Imath/half.h>
#include <OpenImageIO/parallel.h>

#include <atomic>
#include <cmath>
#include <type_traits>

namespace denoir::cli {
namespace {

// Rounds v × full to the nearest integer in 0..full; NaN becomes 0.
uint32_t Quantize(double v, uint32_t full) {
  // Written as a negation because a comparison with NaN is false, so NaN leaves here together with
  // zero and negative values.
  if (!(v > 0.0)) return 0;
  // Has to come before the cast below: converting infinity or a value beyond uint32_t is
  // undefined.
  if (v >= 1.0) return full;
  // The cast truncates, so the added half does the rounding: 0.5 at full scale 255 gives 127.5 +
  // 0.5 = 128.
  return static_cast<uint32_t>(v * full + 0.5);
}

// Values at full scale 1.
using UnitScale = sim::DepthTraits<sim::Depth::kFloat>;

// A value v of the scale In (a depth's or a sample type's traits) as a value
// of type Value at the scale Out: integers through the 16-bit file scale,
// integers to float by division, float to integers rounded to nearest and
// clamped, float to float (or half) unchanged but for half's rounding.
template <typename Value, typename Out, typename In, typename V>
Value Scaled(V v) {
  if constexpr (In::kInteger && Out::kInteger) {
    // For example, 8-bit 128 becomes 32896 at the file scale and then 16448 at a full scale of
    // 32768.
    return static_cast<Value>(Rescaled(v, In::kFull, Out::kFull));
  } else if constexpr (In::kInteger) {
    return static_cast<Value>(v / static_cast<float>(In::kFull));
  } else if constexpr (Out::kInteger) {
    return static_cast<Value>(Quantize(static_cast<float>(v), Out::kFull));
  } else {
    return static_cast<Value>(static_cast<float>(v));
  }
}

// A value of the scale In at full scale 1.
template <typename In, typename V>
float Unit(V v) {
  return Scaled<float, UnitScale, In>(v);
}

// Distance between row starts in samples, not bytes; a stride of 0 means the rows are packed.
size_t RowStride(const SampleView& v) {
  return v.row_stride ? v.row_stride : static_cast<size_t>(v.width) * v.pixel_stride;
}

// File samples to host ARGB, rows on OpenImageIO's threads.
template <typename D, typename S>
void CopyIn(const SampleView& v, sim::World& world, bool divide_alpha) {
  using Pixel = typename D::Pixel;
  using Channel = typename D::Channel;
  using Sample = typename S::Sample;
  auto host = [](auto value) { return Scaled<Channel, D, S>(value); };
  auto host_unit = [](float value) { return Scaled<Channel, D, UnitScale>(value); };
  const auto* base = static_cast<const Sample*>(v.data);
  const size_t row_stride = RowStride(v);
  OIIO::parallel_for(int64_t{0}, int64_t{world.height()}, [&](int64_t y) {
    auto* row = static_cast<Pixel*>(world.Row(static_cast<int>(y)));
    const Sample* s = base + static_cast<size_t>(y) * row_stride;
    for (int x = 0; x < world.width(); ++x, s += v.pixel_stride) {
      row[x].alpha = v.alpha >= 0 ? host(s[v.alpha]) : D::kFull;
      if (divide_alpha && v.alpha >= 0) {
        const float a = Unit<S>(s[v.alpha]);
        // Alpha 0 would divide by zero and alpha 1 changes nothing, so both fall through to the
        // direct copy. Otherwise 8-bit red 51 with alpha 102 gives 0.2 / 0.4 = 0.5, stored as 128
        // in an 8-bit world. Colour greater than its alpha exceeds 1: integer worlds clamp it,
        // float worlds keep it.
        if (a != 0.0f && a != 1.0f) {
          row[x].red = host_unit(Unit<S>(s[v.red]) / a);
          row[x].green = host_unit(Unit<S>(s[v.green]) / a);
          row[x].blue = host_unit(Unit<S>(s[v.blue]) / a);
          continue;
        }
      }
      row[x].red = host(s[v.red]);
      row[x].green = host(s[v.green]);
      row[x].blue = host(s[v.blue]);
    }
  });
}

// Host ARGB back into the view's layer channels; counts float alpha out of
// range.
template <typename D, typename S>
AlphaRange CopyOut(const sim::World& world, const StoreOptions& o, const SampleView& v) {
  using Pixel = typename D::Pixel;
  using Channel = typename D::Channel;
  using Sample = typename S::Sample;
  auto file = [](Channel value) { return Scaled<Sample, S, D>(value); };
  auto file_unit = [](float value) { return Scaled<Sample, S, UnitScale>(value); };
  auto* base = static_cast<Sample*>(v.data);
  const size_t row_stride = RowStride(v);
  // Shared by all rows; each row counts in locals first and adds its totals once at its end, which
  // keeps the threads off the atomics inside the pixel loop.
  std::atomic<uint64_t> above{0}, below{0}, nan{0};
  OIIO::parallel_for(int64_t{0}, int64_t{world.height()}, [&](int64_t y) {
    const auto* row = static_cast<const Pixel*>(world.Row(static_cast<int>(y)));
    Sample* s = base + static_cast<size_t>(y) * row_stride;
    uint64_t row_above = 0, row_below = 0, row_nan = 0;
    for (int x = 0; x < world.width(); ++x, s += v.pixel_stride) {
      const Pixel& p = row[x];
      // The multiplication happens even when the view has no alpha channel to write.
      if (o.associate) {
        const float a = Unit<D>(p.alpha);
        s[v.red] = file_unit(Unit<D>(p.red) * a);
        s[v.green] = file_unit(Unit<D>(p.green) * a);
        s[v.blue] = file_unit(Unit<D>(p.blue) * a);
      } else {
        s[v.red] = file(p.red);
        s[v.green] = file(p.green);
        s[v.blue] = file(p.blue);
      }
      Channel alpha = p.alpha;
      // Integer channels cannot hold NaN or negatives, so only float worlds are counted. Counting
      // precedes the clamp, and NaN passes through the clamp because both its comparisons are
      // false.
      if constexpr (std::is_floating_point_v<Channel>) {
        row_above += alpha > 1.0f;
        row_below += alpha < 0.0f;
        row_nan += std::isnan(alpha);
        if (o.clamp_alpha) alpha = alpha > 1.0f ? 1.0f : alpha < 0.0f ? 0.0f : alpha;
      }
      if (v.alpha >= 0) s[v.alpha] = file(alpha);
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

// Calls f with the traits of the world's depth and of the view's sample type.
template <typename F>
decltype(auto) WithTypes(sim::Depth depth, SampleType type, F&& f) {
  return sim::VisitDepth(
      depth, [&](auto d) { return VisitSampleType(type, [&](auto s) { return f(d, s); }); });
}

}  // namespace

void FileImage::Allocate(int w, int h, SampleType t) {
  width = w;
  height = h;
  type = t;
  u8.clear();
  u16.clear();
  f32.clear();
  // SampleCount reads width and height, so they must be set before this. Half samples land in f32,
  // and the other two buffers stay empty.
  VisitSampleType(
      t, [&](auto s) { SamplesOf<StoredSample<decltype(s)>>(*this).assign(SampleCount(), 0); });
}

void* FileImage::Data() { return const_cast<void*>(static_cast<const FileImage*>(this)->Data()); }

const void* FileImage::Data() const {
  return VisitSampleType(type, [&](auto s) -> const void* {
    return SamplesOf<StoredSample<decltype(s)>>(*this).data();
  });
}

AlphaRange& AlphaRange::operator+=(const AlphaRange& other) {
  above += other.above;
  below += other.below;
  nan += other.nan;
  return *this;
}

// The view takes the stored type, not the image's own: a half image keeps floats, and reading
// those as half would misinterpret the buffer. It points into the image, so a later Allocate can
// leave it dangling.
SampleView ViewOf(FileImage& image) {
  SampleView v;
  v.data = image.Data();
  v.type = StoredType(image.type);
  v.width = image.width;
  v.height = image.height;
  return v;
}

void ToWorld(const SampleView& view, sim::World& world, bool divide_alpha) {
  WithTypes(world.depth(), view.type,
            [&](auto d, auto s) { CopyIn<decltype(d), decltype(s)>(view, world, divide_alpha); });
}

AlphaRange FromWorld(const sim::World& world, const StoreOptions& options, const SampleView& view) {
  return WithTypes(world.depth(), view.type, [&](auto d, auto s) {
    return CopyOut<decltype(d), decltype(s)>(world, options, view);
  });
}

void ToWorld(const FileImage& image, sim::World& world) {
  // The const_cast only satisfies ViewOf's signature, as CopyIn does no more than read through the
  // view.
  ToWorld(ViewOf(const_cast<FileImage&>(image)), world);
}

void FromWorld(const sim::World& world, SampleType type, FileImage* image) {
  // Allocation comes first because ViewOf captures the buffer's address and size. It replaces
  // earlier samples but leaves date_time and window as they were.
  image->Allocate(world.width(), world.height(), type);
  FromWorld(world, StoreOptions{}, ViewOf(*image));
}

}  // namespace denoir::cli
