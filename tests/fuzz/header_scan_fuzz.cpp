// libFuzzer target for the scan of the lengths an image file's header
// declares, which reads every input file before an image library does. Any
// crash, sanitizer report or broken invariant fails.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/pixels/header_scan.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace denoir::cli;
  const std::string whole = ScanDeclaredLengths(data, size);
  // A refusal names the file's end; and the scan reads the bytes it is given
  // the same whichever way they come, in one piece or a few at a time.
  if (!whole.empty()) {
    Require(whole.find("the file ends at byte " + std::to_string(size)) != std::string::npos);
  }
  const ReadAt dribble = [&](uint64_t offset, uint8_t* out, size_t n) -> size_t {
    if (offset >= size) return 0;
    const size_t got = std::min<size_t>({n, size - static_cast<size_t>(offset), 3});
    for (size_t i = 0; i < got; ++i) out[i] = data[offset + i];
    return got;
  };
  Require(ScanDeclaredLengths(dribble, size) == whole);
  return 0;
}
