// libFuzzer target for the Windows module reader, which reads files that users
// point denoir info at, and for the property list it finds there. Any crash,
// sanitizer report or broken invariant fails.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/pipl.h"
#include "tools/modules/pe_file.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace denoir;
  cli::PeFile pe;
  std::string error;
  if (!cli::ReadPe(data, size, &pe, &error)) {
    Require(!error.empty());  // every refusal says why
    return 0;
  }
  // Everything the reader hands out lies inside the bytes it was given.
  Require(pe.exports.size() <= cli::kMaxPeNames && pe.imports.size() <= cli::kMaxPeLibraries);
  for (const std::string& name : pe.exports) Require(name.size() <= cli::kMaxPeNameLength);
  for (const cli::PeResource& r : pe.resources) {
    Require(r.offset <= size && r.size <= size - r.offset);
  }
  const cli::PeResource* list = nullptr;
  if (cli::FindPiplResource(pe, &list, &error)) {
    sim::PiplInfo info;
    if (!sim::DecodePipl(data + list->offset, list->size, &info, &error)) Require(!error.empty());
  }
  return 0;
}
