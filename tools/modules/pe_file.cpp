/*
 * Reads a Windows PE image from memory into a PeFile without mapping or running it. ReadPe resets
 * the result, refuses oversized input and runs PeReader, whose Headers step must come first: it
 * fills the section list and the directory addresses that Exports, Imports and Resources depend
 * on. Those steps turn image addresses into file offsets through Map before reading. The first
 * failure stops the reading and leaves its reason in the error string, with the PeFile possibly
 * filled in part. FindPiplResource then picks the property list out of the resources.
 */
#include "tools/modules/pe_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace denoir::cli {
namespace {

// Offsets of the published PE layout.
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kDosNewHeaderOffset = 0x3C;  // e_lfanew
constexpr size_t kFileHeaderSize = 20;        // after the 4-byte "PE\0\0"
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionCode = 0x20;  // IMAGE_SCN_CNT_CODE
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kFileDll = 0x2000;
// Where the data directories start in each form of the optional header, and
// the word that counts them just before.
constexpr size_t kDirectoriesPe32 = 96;
constexpr size_t kDirectoriesPe32Plus = 112;
// Indexes into the data directories and into directory_; being the first three, they are the ones
// Headers copies.
constexpr size_t kDirExport = 0, kDirImport = 1, kDirResource = 2;
constexpr size_t kExportDirectorySize = 40;
constexpr size_t kImportDescriptorSize = 20;
constexpr size_t kResourceDirectorySize = 16;
constexpr size_t kResourceEntrySize = 8;
constexpr size_t kResourceDataEntrySize = 16;
// In a resource entry this bit in the first word means the rest is the offset of a name rather
// than a number; in the second word it means the rest is the offset of a subdirectory rather than
// a data entry.
constexpr uint32_t kHighBit = 0x80000000u;

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

struct Section {
  // The header's name field is 8 bytes and need not end in a zero; the ninth byte here supplies
  // one.
  char name[9] = {};
  uint32_t address = 0;  // virtual address, relative to the image base
  uint32_t span = 0;     // bytes both in the file and in the mapped section
  uint32_t offset = 0;   // where they lie in the file
};

// The file's bytes with every read bounds-checked first.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Has(uint64_t offset, uint64_t length) const {
    // Compares with what is left instead of adding, so a large length cannot wrap: with 100 bytes,
    // offset 90 and length 20, the test is 20 <= 10 and fails.
    return offset <= size_ && length <= size_ - offset;
  }
  // The U16, U32, U64 and At accessors check nothing themselves: the caller must first have
  // covered the range with Has, Map or InTree. Values are put together low byte first whatever the
  // host's byte order, so bytes 0B 02 read as 0x20B.
  uint16_t U16(size_t o) const { return static_cast<uint16_t>(data_[o] | (data_[o + 1] << 8)); }
  uint32_t U32(size_t o) const {
    return static_cast<uint32_t>(data_[o]) | (static_cast<uint32_t>(data_[o + 1]) << 8) |
           (static_cast<uint32_t>(data_[o + 2]) << 16) |
           (static_cast<uint32_t>(data_[o + 3]) << 24);
  }
  uint64_t U64(size_t o) const { return U32(o) | (static_cast<uint64_t>(U32(o + 4)) << 32); }
  const uint8_t* At(size_t o) const { return data_ + o; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

class PeReader {
 public:
  PeReader(const uint8_t* data, size_t size, PeFile* pe, std::string* error)
      : file_(data, size), pe_(pe), error_(error) {}

  bool Read() {
    if (!Headers()) return false;
    // A debug file keeps the headers of its module but not its code bytes, so its tables are left
    // unread and the exports, imports and resources stay empty.
    return pe_->debug_file || (Exports() && Imports() && Resources());
  }

 private:
  // Returns false so that a check can record its reason and leave in one statement.
  bool Fail(const std::string& why) {
    *error_ = why;
    return false;
  }

  bool Headers() {
    if (!file_.Has(0, 2) || file_.At(0)[0] != 'M' || file_.At(0)[1] != 'Z') {
      return Fail("no DOS header (\"MZ\") at its start");
    }
    if (!file_.Has(0, kDosHeaderSize)) {
      return Fail("it is " + std::to_string(file_.size()) + " bytes long, shorter than its " +
                  std::to_string(kDosHeaderSize) + "-byte DOS header");
    }
    const uint32_t pe_offset = file_.U32(kDosNewHeaderOffset);
    // Covers the 4-byte signature and the 20-byte file header together, so the reads up to header
    // + 18 below need no further check.
    if (!file_.Has(pe_offset, 4 + kFileHeaderSize)) {
      return Fail("its PE header offset " + Hex(pe_offset) + " lies past the end of the file (" +
                  std::to_string(file_.size()) + " bytes)");
    }
    if (std::memcmp(file_.At(pe_offset), "PE\0\0", 4) != 0) {
      return Fail("no PE signature at offset " + Hex(pe_offset));
    }
    const size_t header = pe_offset + 4;
    pe_->machine = file_.U16(header);
    const size_t sections = file_.U16(header + 2);
    const size_t optional_size = file_.U16(header + 16);
    pe_->dll = (file_.U16(header + 18) & kFileDll) != 0;
    const size_t optional = header + kFileHeaderSize;
    // At least two bytes are needed for the magic, which decides how long the header must really
    // be.
    if (optional_size < 2 || !file_.Has(optional, optional_size)) {
      return Fail("its optional header (" + std::to_string(optional_size) + " bytes at offset " +
                  Hex(optional) + ") is missing or runs past the file");
    }
    const uint16_t magic = file_.U16(optional);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) {
      return Fail("its optional header's magic is " + Hex(magic) + ", neither PE32 (0x10B) nor " +
                  "PE32+ (0x20B)");
    }
    pe_->pe32_plus = magic == kMagicPe32Plus;
    const size_t directories = pe_->pe32_plus ? kDirectoriesPe32Plus : kDirectoriesPe32;
    // This also covers the entry point at 16 and the directory count, which lies 4 bytes before
    // the directories: at 92 for PE32 and at 108 for PE32+.
    if (optional_size < directories) {
      return Fail("its optional header is " + std::to_string(optional_size) +
                  " bytes, too short for its data directories");
    }
    pe_->entry_point = file_.U32(optional + 16);
    const uint32_t directory_count = file_.U32(optional + directories - 4);
    // Each directory is 8 bytes, an address and a size. A 240-byte PE32+ header has room for (240
    // - 112) / 8 = 16.
    const size_t room = (optional_size - directories) / 8;
    if (directory_count > room) {
      return Fail("its optional header counts " + std::to_string(directory_count) +
                  " data directories but has room for " + std::to_string(room));
    }
    // Directories beyond the count keep their zeros, which Exports, Imports and Resources take to
    // mean that the table is absent.
    for (size_t i = 0; i < 3; ++i) {
      if (i < directory_count) {
        directory_[i][0] = file_.U32(optional + directories + 8 * i);
        directory_[i][1] = file_.U32(optional + directories + 8 * i + 4);
      }
    }

    if (sections > kMaxPeSections) {
      return Fail("it counts " + std::to_string(sections) + " sections, more than the " +
                  std::to_string(kMaxPeSections) + " a module may have");
    }
    // The section table starts where the optional header ends by its stated size, not by the size
    // of the fields known here.
    const size_t table = optional + optional_size;
    if (!file_.Has(table, sections * kSectionHeaderSize)) {
      return Fail("its table of " + std::to_string(sections) + " sections at offset " + Hex(table) +
                  " runs past the end of the file");
    }
    // other_bytes is set by any section with bytes, but together with !code_bytes it means a
    // section other than code has some. Without it, a file whose sections are all empty would pass
    // for a debug file.
    bool code = false, code_bytes = false, other_bytes = false;
    for (size_t i = 0; i < sections; ++i) {
      const size_t h = table + i * kSectionHeaderSize;
      Section s;
      std::memcpy(s.name, file_.At(h), 8);
      // The smaller size becomes the span: virtual 0x1234 with raw 0x1400 gives 0x1234, while
      // virtual 0x5000 with raw 0x200 gives 0x200, as the rest exists only in memory. A virtual
      // size of 0 falls back to the raw size.
      const uint32_t virtual_size = file_.U32(h + 8);
      s.address = file_.U32(h + 12);
      const uint32_t raw_size = file_.U32(h + 16);
      s.offset = file_.U32(h + 20);
      // The offset of a section without bytes is not checked; its span is then 0, so Map cannot
      // match it.
      if (raw_size != 0 && !file_.Has(s.offset, raw_size)) {
        return Fail("section " + std::to_string(i + 1) + " (\"" + PrintableName(s.name) +
                    "\") holds " + std::to_string(raw_size) + " bytes at offset " + Hex(s.offset) +
                    ", past the end of the file (" + std::to_string(file_.size()) + " bytes)");
      }
      // Bytes past the virtual size are file padding, not part of the section.
      s.span = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
      sections_.push_back(s);
      if (file_.U32(h + 36) & kSectionCode) {
        code = true;
        code_bytes |= raw_size != 0;
      }
      other_bytes |= raw_size != 0;
    }
    // Debug information split from a module keeps the module's headers and
    // section table, but its code sections hold no bytes.
    pe_->debug_file = code && !code_bytes && other_bytes;
    return true;
  }

  // The file offset of length bytes at address, all inside one section's
  // bytes in the file; *limit is where that section's bytes end.
  bool Map(uint32_t address, uint64_t length, size_t* offset, size_t* limit = nullptr) const {
    for (const Section& s : sections_) {
      // Without this test the subtraction below would wrap for a section that starts above the
      // address.
      if (address < s.address) continue;
      // With a section at address 0x1000, span 0x800 and file offset 0x400, address 0x1234 is
      // 0x234 into it and maps to 0x634, with the limit at 0xC00. Where sections overlap, the
      // first in table order that holds the whole range wins.
      const uint64_t into = address - s.address;
      if (into >= s.span || length > s.span - into) continue;
      *offset = s.offset + static_cast<size_t>(into);
      if (limit) *limit = static_cast<size_t>(s.offset) + s.span;
      return true;
    }
    return false;
  }

  bool MapOrFail(uint32_t address, uint64_t length, const std::string& what, size_t* offset,
                 size_t* limit = nullptr) {
    if (Map(address, length, offset, limit)) return true;
    return Fail(what + " (" + std::to_string(length) + " bytes at address " + Hex(address) +
                ") lies outside the file's sections");
  }

  // A zero-terminated name at address, within its section.
  bool Name(uint32_t address, const std::string& what, std::string* name) {
    // Mapping one byte is enough to find the section; limit then bounds the search for the zero,
    // so a name cannot run on into the next section's bytes.
    size_t offset = 0, limit = 0;
    if (!MapOrFail(address, 1, what, &offset, &limit)) return false;
    // The extra byte is for the zero, so a name of exactly kMaxPeNameLength characters is still
    // accepted.
    const size_t room = std::min(limit - offset, kMaxPeNameLength + 1);
    const void* zero = std::memchr(file_.At(offset), 0, room);
    if (zero == nullptr) {
      return Fail(what + " at address " + Hex(address) + " has no terminating zero within " +
                  std::to_string(std::min(limit - offset, kMaxPeNameLength)) + " bytes");
    }
    name->assign(reinterpret_cast<const char*>(file_.At(offset)),
                 static_cast<const uint8_t*>(zero) - file_.At(offset));
    return true;
  }

  bool Exports() {
    const uint32_t address = directory_[kDirExport][0];
    if (address == 0 || directory_[kDirExport][1] == 0) return true;
    size_t d = 0;
    if (!MapOrFail(address, kExportDirectorySize, "the export directory", &d)) return false;
    const uint32_t functions = file_.U32(d + 20), names = file_.U32(d + 24);
    const uint32_t name_table = file_.U32(d + 32);
    // Capping functions, and names with it, bounds the loop below. Refusing names > functions also
    // keeps the subtraction at the end from wrapping: 10 functions with 7 names leave 3.
    if (functions > kMaxPeNames || names > functions) {
      return Fail("the export directory counts " + std::to_string(functions) + " functions and " +
                  std::to_string(names) + " names, more than a module holds");
    }
    size_t table = 0;
    // With no names the table's address is not looked at, so it may be zero.
    if (names != 0 &&
        !MapOrFail(name_table, uint64_t{4} * names, "the table of export names", &table)) {
      return false;
    }
    for (uint32_t i = 0; i < names; ++i) {
      std::string name;
      if (!Name(file_.U32(table + 4 * i), "export name " + std::to_string(i + 1), &name)) {
        return false;
      }
      pe_->exports.push_back(name);
    }
    pe_->exports_by_ordinal_only = functions - names;
    return true;
  }

  bool Imports() {
    const uint32_t address = directory_[kDirImport][0];
    if (address == 0 || directory_[kDirImport][1] == 0) return true;
    const size_t width = pe_->pe32_plus ? 8 : 4;
    // The directory's size is used just to tell whether there is a table. The walk itself ends at
    // an all-zero descriptor, so one that is missing shows up as a failure to map, a bad entry or
    // too many libraries.
    for (size_t i = 0;; ++i) {
      // The pass with i equal to the limit is allowed because it may find the terminator; if it
      // finds another library instead, the next pass fails.
      if (i > kMaxPeLibraries) {
        return Fail("the import table names more than " + std::to_string(kMaxPeLibraries) +
                    " libraries");
      }
      // Computed in 64 bits so that passing the top of the 32-bit address range is noticed instead
      // of wrapping to a low address.
      const uint64_t at = address + uint64_t{kImportDescriptorSize} * i;
      if (at > UINT32_MAX) return Fail("the import table runs past the end of the image");
      size_t d = 0;
      if (!MapOrFail(static_cast<uint32_t>(at), kImportDescriptorSize,
                     "import entry " + std::to_string(i + 1), &d)) {
        return false;
      }
      if (std::all_of(file_.At(d), file_.At(d + kImportDescriptorSize),
                      [](uint8_t b) { return b == 0; })) {
        return true;  // the table's end
      }
      PeImport import;
      if (!Name(file_.U32(d + 12), "the name of imported library " + std::to_string(i + 1),
                &import.library)) {
        return false;
      }
      // The first word addresses the lookup table. Some linkers leave it zero, and then the
      // address table at 16 is used, which holds the same entries in the file.
      const uint32_t lookup = file_.U32(d) != 0 ? file_.U32(d) : file_.U32(d + 16);
      const std::string what = "the functions imported from " + PrintableName(import.library);
      size_t thunk = 0, limit = 0;
      // Mapping the first entry establishes thunk <= limit, and the room test inside the loop
      // keeps it so; limit - thunk therefore cannot wrap.
      if (!MapOrFail(lookup, width, what, &thunk, &limit)) return false;
      for (;; thunk += width, ++import.functions) {
        if (import.functions >= kMaxPeNames) {
          return Fail(what + " number more than " + std::to_string(kMaxPeNames));
        }
        if (limit - thunk < width) return Fail(what + " run past their section unended");
        // A zero entry ends the list and is not counted: three filled entries and a zero give
        // functions = 3.
        if ((width == 8 ? file_.U64(thunk) : file_.U32(thunk)) == 0) break;
      }
      pe_->imports.push_back(import);
    }
  }

  // The resource tree: types, then names, then languages, each entry's
  // offsets relative to the tree's start and inside the tree.
  bool Resources() {
    const uint32_t address = directory_[kDirResource][0], size = directory_[kDirResource][1];
    if (address == 0 || size == 0) return true;
    // The tree must lie whole in one section. After this, a range that passes InTree can be read
    // at tree_ plus its offset without another Map.
    if (!MapOrFail(address, size, "the resource tree", &tree_)) return false;
    tree_size_ = size;
    return Directory(0, 0, {});
  }

  // The label of a resource entry: its number, or its name (UTF-16, shown
  // in ASCII with '?' for anything else).
  bool EntryLabel(uint32_t word, std::string* label) {
    if (!(word & kHighBit)) {
      *label = std::to_string(word);
      return true;
    }
    // The offset leads to a 16-bit length and then that many 16-bit characters, hence 2 * length
    // in the check below. The length itself must be known to lie in the tree before it is read.
    const size_t at = word & ~kHighBit;
    if (!InTree(at, 2)) return Fail("a resource name lies outside the resource tree");
    const size_t length = file_.U16(tree_ + at);
    if (length > kMaxPeNameLength || !InTree(at + 2, 2 * length)) {
      return Fail("a resource name of " + std::to_string(length) +
                  " characters runs past the resource tree");
    }
    label->clear();
    for (size_t i = 0; i < length; ++i) {
      // Works on 16-bit units, so a character stored as a surrogate pair comes out as two question
      // marks.
      const uint16_t c = file_.U16(tree_ + at + 2 + 2 * i);
      *label += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return true;
  }

  bool InTree(uint64_t offset, uint64_t length) const {
    return offset <= tree_size_ && length <= tree_size_ - offset;
  }

  // path holds the labels of the levels above: {} for types, {type} for
  // names, {type, name} for languages.
  bool Directory(size_t at, int level, std::vector<std::string> path) {
    if (!InTree(at, kResourceDirectorySize)) {
      return Fail("a resource directory at offset " + Hex(at) + " lies outside the resource tree");
    }
    // Named and numbered entries have separate counts, at 12 and 14, but lie in one run and are
    // read alike.
    const size_t entries = size_t{file_.U16(tree_ + at + 12)} + file_.U16(tree_ + at + 14);
    if (!InTree(at + kResourceDirectorySize, entries * kResourceEntrySize)) {
      return Fail("a resource directory of " + std::to_string(entries) +
                  " entries runs past the resource tree");
    }
    for (size_t i = 0; i < entries; ++i) {
      // Counts over the whole tree, not per directory: entries may share a subdirectory, which is
      // then walked once for each, and this bounds the total work.
      if (++entries_seen_ > kMaxPeNames) {
        return Fail("the resource tree has more than " + std::to_string(kMaxPeNames) + " entries");
      }
      const size_t e = tree_ + at + kResourceDirectorySize + i * kResourceEntrySize;
      const uint32_t label_word = file_.U32(e), target = file_.U32(e + 4);
      std::string label;
      if (!EntryLabel(label_word, &label)) return false;
      const bool is_directory = (target & kHighBit) != 0;
      if (level < 2) {
        if (!is_directory) return Fail("a resource lacks its name or language level");
        // The label is there just for the call below; popping it afterwards gives the next entry
        // the same parents. The callee gets its own copy of path.
        path.push_back(label);
        // Three levels at most: a tree that points back at itself ends here.
        if (!Directory(target & ~kHighBit, level + 1, path)) return false;
        path.pop_back();
        continue;
      }
      if (is_directory) return Fail("a resource has more than three levels");
      if (!InTree(target, kResourceDataEntrySize)) {
        return Fail("a resource's data entry lies outside the resource tree");
      }
      PeResource r;
      // At this level path holds exactly the type and the name, pushed by the two levels above.
      r.type = path[0];
      r.name = path[1];
      // A language given by name has no number and is recorded as 0.
      r.language = label_word & kHighBit ? 0 : label_word;
      // Unlike the offsets within the tree, the data's address is relative to the image, so it
      // goes through the sections again and may lie outside the tree. Even an empty resource needs
      // an address inside a section's bytes.
      const uint32_t data = file_.U32(tree_ + target), data_size = file_.U32(tree_ + target + 4);
      const std::string what = "the bytes of resource " + r.type + " " + r.name;
      if (!MapOrFail(data, data_size, what, &r.offset)) return false;
      r.size = data_size;
      pe_->resources.push_back(r);
    }
    return true;
  }

  Reader file_;
  PeFile* pe_;
  std::string* error_;
  std::vector<Section> sections_;
  uint32_t directory_[3][2] = {};  // address, size of the export, import and resource tables
  size_t tree_ = 0, tree_size_ = 0;
  size_t entries_seen_ = 0;
};

}  // namespace

std::string PeMachineText(uint16_t machine) {
  switch (machine) {
    case kPeMachineX86:
      return "x86 (32-bit)";
    case kPeMachineX64:
      return "x86-64";
    case 0xAA64:
      return "ARM64";
    case 0x01C4:
      return "ARM (32-bit)";
    default:
      return "machine " + Hex(machine);
  }
}

// Settled when the tool is compiled; 0 stands for a host that is neither x86-64 nor x86.
uint16_t NativePeMachine() {
#if defined(__x86_64__) || defined(_M_X64)
  return kPeMachineX64;
#elif defined(__i386__) || defined(_M_IX86)
  return kPeMachineX86;
#else
  return 0;
#endif
}

std::string PrintableName(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return text;
}

bool ReadPe(const uint8_t* data, size_t size, PeFile* pe, std::string* error) {
  *pe = PeFile{};
  // Null data is treated as an empty file, which Headers then refuses for lacking its DOS header.
  if (data == nullptr) size = 0;
  if (size > kMaxPeFileSize) {
    *error = "it is " + std::to_string(size) + " bytes long, more than a module's " +
             std::to_string(kMaxPeFileSize);
    return false;
  }
  return PeReader(data, size, pe, error).Read();
}

bool FindPiplResource(const PeFile& pe, const PeResource** resource, std::string* error) {
  size_t found = 0;
  for (const PeResource& r : pe.resources) {
    // Resource type names compare without case, as the Windows loader's do.
    std::string upper = r.type;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "PIPL") {
      // Counting goes on after the first match so that a second one is noticed. *resource points
      // into pe.resources, so it holds while that vector is unchanged; use it only on a true
      // return, as it is untouched when nothing matches and set to the first of several.
      if (found++ == 0) *resource = &r;
    }
  }
  if (found == 1) return true;
  *error = found == 0 ? "not an effect module: it holds no property list (no resource of type PIPL)"
                      : "it holds " + std::to_string(found) + " property lists; a module holds one";
  return false;
}

}  // namespace denoir::cli
