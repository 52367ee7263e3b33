#include "tools/pixel_map.h"

#include <cmath>

namespace denoir::cli {
namespace {

// Rounds v × full to the nearest integer in 0..full; NaN becomes 0.
uint32_t Quantize(double v, uint32_t full) {
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return full;
  return static_cast<uint32_t>(v * full + 0.5);
}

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
  return static_cast<A_u_char>(Quantize(v, 255));
}
template <>
A_u_short HostSample<A_u_short>(float v) {
  return static_cast<A_u_short>(Quantize(v, 32768));
}
template <>
float HostSample<float>(float v) {
  return v;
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
  return U8FromU16(FileFrom16(v));
}
template <>
uint16_t FileSample<uint16_t>(A_u_short v) {
  return FileFrom16(v);
}
template <>
float FileSample<float>(A_u_short v) {
  return v / 32768.0f;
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

// File RGBA to host ARGB, row by row.
template <typename Pixel, typename Sample>
void CopyIn(const Sample* samples, sim::World& world) {
  using Channel = decltype(Pixel::alpha);
  for (int y = 0; y < world.height(); ++y) {
    auto* row = static_cast<Pixel*>(world.Row(y));
    const Sample* s = samples + static_cast<size_t>(y) * world.width() * 4;
    for (int x = 0; x < world.width(); ++x, s += 4) {
      row[x].alpha = HostSample<Channel>(s[3]);
      row[x].red = HostSample<Channel>(s[0]);
      row[x].green = HostSample<Channel>(s[1]);
      row[x].blue = HostSample<Channel>(s[2]);
    }
  }
}

template <typename Pixel>
void ToWorldAt(const FileImage& image, sim::World& world) {
  switch (image.type) {
    case SampleType::kU8:
      CopyIn<Pixel>(image.u8.data(), world);
      break;
    case SampleType::kU16:
      CopyIn<Pixel>(image.u16.data(), world);
      break;
    case SampleType::kHalf:
    case SampleType::kFloat:
      CopyIn<Pixel>(image.f32.data(), world);
      break;
  }
}

template <typename Pixel, typename Sample>
void CopyOut(const sim::World& world, Sample* samples) {
  for (int y = 0; y < world.height(); ++y) {
    const auto* row = static_cast<const Pixel*>(world.Row(y));
    Sample* s = samples + static_cast<size_t>(y) * world.width() * 4;
    for (int x = 0; x < world.width(); ++x, s += 4) {
      s[0] = FileSample<Sample>(row[x].red);
      s[1] = FileSample<Sample>(row[x].green);
      s[2] = FileSample<Sample>(row[x].blue);
      s[3] = FileSample<Sample>(row[x].alpha);
    }
  }
}

template <typename Pixel>
void FromWorldAt(const sim::World& world, FileImage* image) {
  switch (image->type) {
    case SampleType::kU8:
      CopyOut<Pixel>(world, image->u8.data());
      break;
    case SampleType::kU16:
      CopyOut<Pixel>(world, image->u16.data());
      break;
    case SampleType::kHalf:
    case SampleType::kFloat:
      CopyOut<Pixel>(world, image->f32.data());
      break;
  }
}

template <typename Sample>
void PremultiplySamples(std::vector<Sample>& samples, double full) {
  for (size_t i = 0; i + 3 < samples.size(); i += 4) {
    const double a = samples[i + 3] / full;
    for (size_t c = 0; c < 3; ++c) {
      if constexpr (std::is_floating_point_v<Sample>) {
        samples[i + c] = static_cast<Sample>(samples[i + c] * a);
      } else {
        samples[i + c] = static_cast<Sample>(Quantize(samples[i + c] / full * a, full));
      }
    }
  }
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

void ToWorld(const FileImage& image, sim::World& world) {
  switch (world.depth()) {
    case sim::Depth::k8:
      ToWorldAt<PF_Pixel>(image, world);
      break;
    case sim::Depth::k16:
      ToWorldAt<PF_Pixel16>(image, world);
      break;
    case sim::Depth::kFloat:
      ToWorldAt<PF_PixelFloat>(image, world);
      break;
  }
}

void FromWorld(const sim::World& world, SampleType type, FileImage* image) {
  image->Allocate(world.width(), world.height(), type);
  switch (world.depth()) {
    case sim::Depth::k8:
      FromWorldAt<PF_Pixel>(world, image);
      break;
    case sim::Depth::k16:
      FromWorldAt<PF_Pixel16>(world, image);
      break;
    case sim::Depth::kFloat:
      FromWorldAt<PF_PixelFloat>(world, image);
      break;
  }
}

void Premultiply(FileImage* image) {
  switch (image->type) {
    case SampleType::kU8:
      PremultiplySamples(image->u8, 255.0);
      break;
    case SampleType::kU16:
      PremultiplySamples(image->u16, 65535.0);
      break;
    case SampleType::kHalf:
    case SampleType::kFloat:
      PremultiplySamples(image->f32, 1.0);
      break;
  }
}

}  // namespace denoir::cli
