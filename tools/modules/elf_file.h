// A shared object read from its file before any loader maps it: its own
// headers held against its size (a file cut short makes the loader fault
// when it touches a page past the end), and what kind of library it is.
#ifndef DENOIR_TOOLS_ELF_FILE_H
#define DENOIR_TOOLS_ELF_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace denoir::cli {

// Larger files are refused unread: no module is this large.
constexpr size_t kMaxElfFileSize = size_t{1} << 30;

struct ElfFacts {
  // Debug information split from a module (objcopy --only-keep-debug): its
  // code sections hold no bytes.
  bool debug_file = false;
  // It exports f0r_get_plugin_info: a frei0r plug-in.
  bool frei0r = false;
};

// Checks the ELF file's bytes against its own headers: the file header, the
// program header table and every segment's bytes, the section header table
// and every section's bytes within the file. Returns "" when they are, else
// what is wrong and where ("damaged shared object: its segment 2 (bytes
// 0x1000 to 0x3bc1) runs past the end of the file at 0x4e20"). *facts says
// what kind of library it is; a debug file is not checked further.
std::string CheckElfBytes(const std::vector<uint8_t>& bytes, ElfFacts* facts);

// The same for the file at path; false with *error naming the file and the
// reason when it cannot be read or is damaged.
bool CheckElfFile(const std::string& path, ElfFacts* facts, std::string* error);

}  // namespace denoir::cli

#endif
