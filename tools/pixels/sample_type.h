// The sample types a file's pixels are kept in and what each one is, stated
// once: its C++ type and full scale, OpenImageIO's type, the render depth it
// takes by default, the types a result of it may be written as, its name in
// messages and its word on the command line; and one visitor from a type known
// at run time to code written once for the sample type.
#ifndef DENOIR_TOOLS_SAMPLE_TYPE_H
#define DENOIR_TOOLS_SAMPLE_TYPE_H

#include <Imath/half.h>
#include <OpenImageIO/typedesc.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sim/depth.h"
#include "sim/visit.h"

namespace denoir::cli {

// A FileImage holds half samples as float and writes them back as half.
enum class SampleType { kU8, kU16, kHalf, kFloat };

// What each sample type is beside its C++ type: SampleTable holds a row a
// type, narrowest first, as the command line lists them.
struct SampleFacts {
  SampleType type;
  const char* name;  // in messages
  const char* word;  // on the command line
  OIIO::TypeDesc::BASETYPE base_type;
  sim::Depth depth;   // the render depth when none is asked for
  SampleType stored;  // the type a FileImage keeps it in
  // The types a result may be written as, widest first.
  SampleType write_types[4];
  int write_count;
};
struct SampleTable {
  using T = SampleType;
  // clang-format off
  static constexpr SampleFacts kRows[] = {
    // type     name      word     OpenImageIO type        depth               stored     written as
    {T::kU8,    "8-bit",  "u8",    OIIO::TypeDesc::UINT8,  sim::Depth::k8,     T::kU8,    {T::kU8}, 1},
    {T::kU16,   "16-bit", "u16",   OIIO::TypeDesc::UINT16, sim::Depth::k16,    T::kU16,   {T::kU16, T::kFloat, T::kU8}, 3},
    {T::kHalf,  "half",   "half",  OIIO::TypeDesc::HALF,   sim::Depth::kFloat, T::kFloat, {T::kHalf, T::kFloat, T::kU16, T::kU8}, 4},
    {T::kFloat, "float",  "float", OIIO::TypeDesc::FLOAT,  sim::Depth::kFloat, T::kFloat, {T::kFloat, T::kHalf, T::kU16, T::kU8}, 4},
  };
  // clang-format on
};

constexpr const SampleFacts& FactsOf(SampleType type) {
  return SampleTable::kRows[static_cast<int>(type)];
}
static_assert(FactsOf(SampleType::kU8).type == SampleType::kU8 &&
                  FactsOf(SampleType::kU16).type == SampleType::kU16 &&
                  FactsOf(SampleType::kHalf).type == SampleType::kHalf &&
                  FactsOf(SampleType::kFloat).type == SampleType::kFloat,
              "SampleTable holds a row a type, in the enumeration's order");

// The C++ type of the samples, their full scale and whether they are
// integers, for code written once for every type.
template <typename SampleT, SampleType kTypeV>
struct SampleKind {
  using Sample = SampleT;  // in a file, and in a view of interleaved samples
  static constexpr SampleType kType = kTypeV;
  static constexpr bool kInteger = std::is_integral_v<Sample>;
};
template <SampleType>
struct SampleTraits;
template <>
struct SampleTraits<SampleType::kU8> : SampleKind<uint8_t, SampleType::kU8> {
  static constexpr uint32_t kFull = 255;
};
template <>
struct SampleTraits<SampleType::kU16> : SampleKind<uint16_t, SampleType::kU16> {
  static constexpr uint32_t kFull = 65535;
};
template <>
struct SampleTraits<SampleType::kHalf> : SampleKind<Imath::half, SampleType::kHalf> {
  static constexpr float kFull = 1.0f;
};
template <>
struct SampleTraits<SampleType::kFloat> : SampleKind<float, SampleType::kFloat> {
  static constexpr float kFull = 1.0f;
};

// The C++ type a FileImage keeps samples of the traits' type in.
template <typename Traits>
using StoredSample = typename SampleTraits<FactsOf(Traits::kType).stored>::Sample;

// Calls f with the SampleTraits of the type (a value of that type) and
// answers what it answers.
template <typename F>
constexpr decltype(auto) VisitSampleType(SampleType type, F&& f) {
  return sim::VisitTraits<SampleType, SampleTraits, SampleType::kU8, SampleType::kU16,
                          SampleType::kHalf, SampleType::kFloat>(type, static_cast<F&&>(f));
}

// "8-bit", "16-bit", "half", "float".
constexpr const char* SampleTypeName(SampleType type) { return FactsOf(type).name; }
// "u8", "u16", "half", "float": the command line's word for the type.
constexpr const char* SampleTypeWord(SampleType type) { return FactsOf(type).word; }
// The type the command line's word names; nothing for any other word.
constexpr std::optional<SampleType> SampleTypeOfWord(std::string_view word) {
  for (const SampleFacts& f : SampleTable::kRows) {
    if (word == f.word) return f.type;
  }
  return std::nullopt;
}

// The render depth a file type takes when none is asked for.
constexpr sim::Depth DefaultDepth(SampleType type) { return FactsOf(type).depth; }
// The type a FileImage keeps samples of the type in (half as float).
constexpr SampleType StoredType(SampleType type) { return FactsOf(type).stored; }

inline OIIO::TypeDesc TypeOf(SampleType type) { return OIIO::TypeDesc(FactsOf(type).base_type); }
// Anything but 8-bit, 16-bit and half is float.
inline SampleType SampleTypeOf(OIIO::TypeDesc format) {
  for (const SampleFacts& f : SampleTable::kRows) {
    if (format == f.base_type) return f.type;
  }
  return SampleType::kFloat;
}

// The types a result of a type may be written as, widest first.
inline std::vector<SampleType> WriteTypes(SampleType type) {
  const SampleFacts& f = FactsOf(type);
  return std::vector<SampleType>(f.write_types, f.write_types + f.write_count);
}

}  // namespace denoir::cli

#endif
