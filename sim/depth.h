// The host's render depths and what each one is, stated once: its pixel
// record and channel type, the channel's full scale, its bits, its world
// flags and the name the tool prints; and one visitor from a depth known at
// run time to code written once for the pixel type.
#ifndef DENOIR_SIM_DEPTH_H
#define DENOIR_SIM_DEPTH_H

#include <cstddef>
#include <optional>
#include <type_traits>

#include "host/pf_pixel.h"
#include "sim/visit.h"

namespace denoir::sim {

// Each depth's value is its bits, as the host's bitdepth field gives it.
enum class Depth { k8 = 8, k16 = 16, kFloat = 32 };

// Every depth, narrowest first.
inline constexpr Depth kDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};

template <typename PixelT, Depth kDepthV, PF_WorldFlags kFlagsV>
struct DepthFacts {
  using Pixel = PixelT;
  using Channel = decltype(Pixel::alpha);
  static constexpr Depth kDepth = kDepthV;
  static constexpr int kBits = static_cast<int>(kDepthV);
  static constexpr PF_WorldFlags kWorldFlags = kFlagsV;  // beside WRITEABLE
  static constexpr bool kInteger = std::is_integral_v<Channel>;
  static constexpr size_t kPixelSize = sizeof(Pixel);
};

template <Depth>
struct DepthTraits;
template <>
struct DepthTraits<Depth::k8> : DepthFacts<PF_Pixel, Depth::k8, 0> {
  static constexpr Channel kFull = PF_MAX_CHAN8;
  static constexpr const char* kName = "8 bits";
};
template <>
struct DepthTraits<Depth::k16> : DepthFacts<PF_Pixel16, Depth::k16, PF_WorldFlag_DEEP> {
  static constexpr Channel kFull = PF_MAX_CHAN16;
  static constexpr const char* kName = "16 bits";
};
template <>
struct DepthTraits<Depth::kFloat> : DepthFacts<PF_PixelFloat, Depth::kFloat, 0> {
  static constexpr Channel kFull = 1.0f;
  static constexpr const char* kName = "32-bit float";
};

// Calls f with the DepthTraits of the depth (a value of that type) and
// answers what it answers.
template <typename F>
constexpr decltype(auto) VisitDepth(Depth depth, F&& f) {
  return VisitTraits<Depth, DepthTraits, Depth::k8, Depth::k16, Depth::kFloat>(depth,
                                                                               static_cast<F&&>(f));
}

// Bytes per pixel of a depth.
constexpr size_t PixelSize(Depth depth) {
  return VisitDepth(depth, [](auto d) { return decltype(d)::kPixelSize; });
}
constexpr int Bits(Depth depth) {
  return VisitDepth(depth, [](auto d) { return decltype(d)::kBits; });
}
// "8 bits", "16 bits", "32-bit float".
constexpr const char* DepthName(Depth depth) {
  return VisitDepth(depth, [](auto d) { return decltype(d)::kName; });
}
// The depth of 8, 16 or 32 bits; nothing for any other number.
constexpr std::optional<Depth> DepthOfBits(int bits) {
  for (Depth d : kDepths) {
    if (Bits(d) == bits) return d;
  }
  return std::nullopt;
}

}  // namespace denoir::sim

#endif
