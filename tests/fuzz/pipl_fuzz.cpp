// libFuzzer target for the property-list decoder, which reads files that users
// point the tools at. Any crash, sanitizer report or broken invariant fails.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/pipl.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  denoir::sim::PiplInfo info;
  std::string error;
  const bool ok = denoir::sim::DecodePipl(data, size, &info, &error);
  if (!ok) {
    Require(!error.empty());  // every refusal says why
    return 0;
  }
  // An accepted list never claims more data than the bytes it came from.
  size_t claimed = 10;
  for (const denoir::sim::PiplProperty& p : info.properties) claimed += 16 + p.data.size();
  Require(claimed <= size);
  if (info.effect_version) {
    const auto v = denoir::sim::UnpackVersion(*info.effect_version);
    Require(v.major < 8 && v.minor < 16 && v.fix < 16 && v.stage < 4 && v.build < 512);
  }
  return 0;
}
