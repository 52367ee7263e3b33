// libFuzzer target for the check of a shared object's headers against its
// size, which every module file passes before the loader maps it. Any crash,
// sanitizer report or broken invariant fails.
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/modules/elf_file.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  denoir::cli::ElfFacts facts;
  const std::string why = denoir::cli::CheckElfBytes(bytes, &facts);
  if (!why.empty()) {
    // Every refusal says which of its kinds it is.
    Require(why == "not a shared object" || why == "a shared object of the other byte order" ||
            why.rfind("damaged shared object: ", 0) == 0);
    return 0;
  }
  // An accepted file holds at least its own file header.
  Require(size >= sizeof(Elf32_Ehdr));
  if (bytes[EI_CLASS] == ELFCLASS64) Require(size >= sizeof(Elf64_Ehdr));
  return 0;
}
