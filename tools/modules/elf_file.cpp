/*
 * Decides from a file's bytes whether an ELF shared object is whole, and picks out debug files and
 * frei0r plug-ins. CheckElfFile reads the file into memory and hands it to CheckElfBytes, which
 * tests the magic, byte order and class and then runs Check with the matching 32-bit or 64-bit
 * header types. An empty string means nothing was found wrong; other text is the reason, which
 * CheckElfFile prefixes with the path. Check tests offsets taken from the file with Within before
 * Read or a name pointer uses them, since Read does no checking itself.
 */
#include "tools/modules/elf_file.h"

#include <elf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace denoir::cli {
namespace {

std::string HexAt(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// Whether [offset, offset + size) lies within a file of file_size bytes.
bool Within(uint64_t offset, uint64_t size, uint64_t file_size) {
  // Subtracting after the first test keeps a huge size from wrapping a sum: in a file of 100
  // bytes, offset 90 leaves 10, so size 10 fits and size 11 does not.
  return offset <= file_size && size <= file_size - offset;
}

template <typename T>
T Read(const std::vector<uint8_t>& bytes, uint64_t at) {
  // Copied rather than cast, because a header may start at an offset that is not aligned for T.
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// The headers of one ELF class (32-bit or 64-bit), the byte order this
// machine's.
template <typename Ehdr, typename Phdr, typename Shdr, typename Sym>
std::string Check(const std::vector<uint8_t>& bytes, ElfFacts* facts) {
  const uint64_t size = bytes.size();
  const std::string damaged = "damaged shared object: ";
  const std::string end = " runs past the end of the file at " + HexAt(size);
  if (size < sizeof(Ehdr)) return damaged + "its file header" + end;
  const auto eh = Read<Ehdr>(bytes, 0);

  // Sections first, as a debug file's program headers name bytes it never
  // had; but a damaged section is reported after the segments, which the
  // loader maps.
  std::string section_damage;
  std::vector<Shdr> sections;
  if (eh.e_shoff != 0 && eh.e_shnum != 0) {
    // Entries may be larger than the struct, so the table is walked by e_shentsize; with smaller
    // ones Read would run into the next entry or past the table.
    if (eh.e_shentsize < sizeof(Shdr) ||
        !Within(eh.e_shoff, uint64_t{eh.e_shnum} * eh.e_shentsize, size)) {
      section_damage = damaged + "its table of " + std::to_string(eh.e_shnum) + " sections at " +
                       HexAt(eh.e_shoff) + end;
    } else {
      for (uint64_t i = 0; i < eh.e_shnum; ++i) {
        sections.push_back(Read<Shdr>(bytes, eh.e_shoff + i * eh.e_shentsize));
      }
    }
  } else if (eh.e_shoff != 0) {
    section_damage = damaged + "its section table at " + HexAt(eh.e_shoff) + " is empty";
  }
  bool code = false, code_bytes = false, debug = false;
  for (size_t i = 0; i < sections.size() && section_damage.empty(); ++i) {
    const Shdr& s = sections[i];
    // SHT_NOBITS sections, such as .bss, take no bytes in the file, so their size may exceed it.
    if (s.sh_type != SHT_NOBITS && !Within(s.sh_offset, s.sh_size, size)) {
      section_damage = damaged + "its section " + std::to_string(i) + " (bytes " +
                       HexAt(s.sh_offset) + " to " + HexAt(s.sh_offset + s.sh_size) + ")" + end;
    }
  }
  // Emptying the list keeps damaged offsets out of the loops below. Such a file is then not
  // recognised as a debug file, and its segments are checked before the section damage is
  // returned.
  if (!section_damage.empty()) sections.clear();
  const Shdr* names = eh.e_shstrndx < sections.size() ? &sections[eh.e_shstrndx] : nullptr;
  for (const Shdr& s : sections) {
    if (s.sh_flags & SHF_EXECINSTR) {
      code = true;
      code_bytes |= s.sh_type != SHT_NOBITS;
    }
    if (names && names->sh_type != SHT_NOBITS && s.sh_name < names->sh_size) {
      const char* name = reinterpret_cast<const char*>(bytes.data() + names->sh_offset + s.sh_name);
      const size_t room = names->sh_size - s.sh_name;
      // A length equal to room means the name has no terminating zero inside the string table, and
      // it is ignored. Seven characters are compared, so ".debug_info" and ".debug_line" both
      // count.
      debug |= strnlen(name, room) < room && std::strncmp(name, ".debug_", 7) == 0;
    }
  }
  if (code && !code_bytes && debug) {
    facts->debug_file = true;
    return "";
  }

  if (eh.e_phoff != 0 || eh.e_phnum != 0) {
    if (eh.e_phentsize < sizeof(Phdr) ||
        !Within(eh.e_phoff, uint64_t{eh.e_phnum} * eh.e_phentsize, size)) {
      return damaged + "its table of " + std::to_string(eh.e_phnum) + " segments at " +
             HexAt(eh.e_phoff) + end;
    }
    for (uint64_t i = 0; i < eh.e_phnum; ++i) {
      const auto ph = Read<Phdr>(bytes, eh.e_phoff + i * eh.e_phentsize);
      if (!Within(ph.p_offset, ph.p_filesz, size)) {
        return damaged + "its segment " + std::to_string(i) + " (bytes " + HexAt(ph.p_offset) +
               " to " + HexAt(ph.p_offset + ph.p_filesz) + ")" + end;
      }
    }
  }

  if (!section_damage.empty()) return section_damage;

  // The dynamic symbols: a frei0r plug-in defines f0r_get_plugin_info.
  for (const Shdr& s : sections) {
    // An entry size of zero would keep the loop below from advancing. sh_link is the index of the
    // symbols' string table, so it must be in range before it is used.
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size() || s.sh_entsize < sizeof(Sym)) {
      continue;
    }
    const Shdr& strings = sections[s.sh_link];
    if (strings.sh_type == SHT_NOBITS) continue;
    for (uint64_t at = 0; at + sizeof(Sym) <= s.sh_size; at += s.sh_entsize) {
      const auto sym = Read<Sym>(bytes, s.sh_offset + at);
      // SHN_UNDEF marks a symbol the library wants from elsewhere, so merely referring to
      // f0r_get_plugin_info does not make it a plug-in.
      if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strings.sh_size) continue;
      const char* name =
          reinterpret_cast<const char*>(bytes.data() + strings.sh_offset + sym.st_name);
      const size_t room = strings.sh_size - sym.st_name;
      if (strnlen(name, room) < room && std::strcmp(name, "f0r_get_plugin_info") == 0) {
        facts->frei0r = true;
      }
    }
  }
  return "";
}

}  // namespace

std::string CheckElfBytes(const std::vector<uint8_t>& bytes, ElfFacts* facts) {
  *facts = ElfFacts{};
  if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
    return "not a shared object";
  }
  if (bytes.size() < EI_NIDENT) {
    return "damaged shared object: its file header runs past the end of the file at " +
           HexAt(bytes.size());
  }
  // Check copies header fields as they lie, so they have the right values only in this machine's
  // byte order.
  if (bytes[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB)) {
    return "a shared object of the other byte order";
  }
  switch (bytes[EI_CLASS]) {
    case ELFCLASS64:
      return Check<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>(bytes, facts);
    case ELFCLASS32:
      return Check<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>(bytes, facts);
    default:
      return "damaged shared object: its class " + std::to_string(bytes[EI_CLASS]) +
             " is neither 32-bit nor 64-bit";
  }
}

bool CheckElfFile(const std::string& path, ElfFacts* facts, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot load " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  // A file of exactly kMaxElfFileSize passes: one more read finds its end. A file one byte longer
  // gets over the limit on that read, which stops the loop and leads to the refusal below.
  while (bytes.size() <= kMaxElfFileSize && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  const bool failed = std::ferror(f) != 0;
  // Saved now because fclose may change errno.
  const int code = errno;
  std::fclose(f);
  if (failed) {
    *error = "cannot load " + path + ": " + std::strerror(code);
    return false;
  }
  if (bytes.size() > kMaxElfFileSize) {
    *error = "cannot load " + path + ": larger than " + std::to_string(kMaxElfFileSize >> 20) +
             " MiB, too large to be a module";
    return false;
  }
  const std::string why = CheckElfBytes(bytes, facts);
  if (!why.empty()) *error = "cannot load " + path + ": " + why;
  return why.empty();
}

}  // namespace denoir::cli
