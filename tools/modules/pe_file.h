// Windows module files (PE, 32- and 64-bit) read as plain bytes: the
// machine, the exports, the imported libraries and the resources, with
// nothing loaded or run. A module file is outside input: every offset, size
// and count in it is checked against the file before a byte is read there.
#ifndef DENOIR_TOOLS_PE_FILE_H
#define DENOIR_TOOLS_PE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace denoir::cli {

// Machine words of the file header.
constexpr uint16_t kPeMachineX86 = 0x014C;
constexpr uint16_t kPeMachineX64 = 0x8664;
// "x86-64", "x86 (32-bit)", ... ; unknown machines in hex.
std::string PeMachineText(uint16_t machine);
// The machine word of this host's own architecture; 0 where it has none.
uint16_t NativePeMachine();

// One imported library and how many functions are taken from it.
struct PeImport {
  std::string library;
  size_t functions = 0;
};

// One resource: its type and name (a number, or a name such as "PIPL"), its
// language and where its bytes lie in the file.
struct PeResource {
  std::string type, name;
  uint32_t language = 0;
  size_t offset = 0, size = 0;
};

struct PeFile {
  uint16_t machine = 0;
  bool pe32_plus = false;            // the 64-bit form of the optional header
  bool dll = false;                  // a dynamic library, not a program
  uint32_t entry_point = 0;          // address of the code run at load and unload; 0 for none
  std::vector<std::string> exports;  // exported names, in the file's (sorted) order
  size_t exports_by_ordinal_only = 0;
  std::vector<PeImport> imports;
  std::vector<PeResource> resources;
  // Debug information split from a module (its code sections hold no
  // bytes): nothing past the headers is read.
  bool debug_file = false;
};

// A name with every byte outside printable ASCII as '?', for messages: a
// hostile file's names must not reach a terminal as control codes.
std::string PrintableName(const std::string& name);

// Limits past which a file is refused as damaged or hostile rather than read.
constexpr size_t kMaxPeFileSize = size_t{256} << 20;
constexpr size_t kMaxPeSections = 96;  // the Windows loader's own limit
constexpr size_t kMaxPeNames = 65536;  // exports, imported functions, resources
constexpr size_t kMaxPeLibraries = 1024;
constexpr size_t kMaxPeNameLength = 1024;

// Reads the PE module in the size bytes at data. Returns false with *error
// saying what is wrong, and where, when the bytes are no PE file or any
// header, table, name or resource lies outside the file or its section.
bool ReadPe(const uint8_t* data, size_t size, PeFile* pe, std::string* error);

// The one resource of type "PIPL" (the host's property list). Returns false
// with *error when the file holds none or more than one.
bool FindPiplResource(const PeFile& pe, const PeResource** resource, std::string* error);

}  // namespace denoir::cli

#endif
