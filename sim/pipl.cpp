/*
 * Fetches a module's property list as raw bytes and decodes such bytes into a PiplInfo.
 * ReadModulePipl fills a byte buffer from a Windows resource or from a file beside the module;
 * DecodePipl works on any buffer, so the two meet only in the caller. The decoder checks the
 * header, then walks the properties by offset, checking bounds and fill before it copies data.
 * Known properties of the host's vendor also pass through Interpret, which sets the typed fields.
 * The first fault ends the work with false and a reason in *error.
 */
#include "sim/pipl.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace denoir::sim {
namespace {

// A 16-bit reserved word, the 32-bit list version and the 32-bit property count.
constexpr size_t kHeaderSize = 10;
// Four 32-bit words: vendor, key, id and data length.
constexpr size_t kPropertyHeadSize = 16;

// Numbers are built byte by byte, low byte first. This works at unaligned addresses, which the
// 10-byte header makes common, and on processors of either byte order.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// An empty range counts as zero, so data without fill passes.
bool AllZero(const uint8_t* begin, const uint8_t* end) {
  for (const uint8_t* p = begin; p != end; ++p) {
    if (*p != 0) return false;
  }
  return true;
}

// How a known property's data is laid out.
enum class Layout { kWord, kShort, kVersion, kCountedString, kZeroTerminated };

struct KnownProperty {
  const char* key;
  Layout layout;
};

// A new row also needs a place in Interpret: a word or string key that is not tested there is
// accepted, but its value reaches no field.
constexpr KnownProperty kKnown[] = {
    {"kind", Layout::kWord},           {"name", Layout::kCountedString},
    {"catg", Layout::kCountedString},  {"8664", Layout::kZeroTerminated},
    {"wx86", Layout::kZeroTerminated}, {"ePVR", Layout::kVersion},
    {"eSVR", Layout::kVersion},        {"eVER", Layout::kWord},
    {"eINF", Layout::kShort},          {"eGLO", Layout::kWord},
    {"eGL2", Layout::kWord},           {"eMNA", Layout::kCountedString},
    {"aeFL", Layout::kWord},
};

// Comparing as text is exact: FourCharText turns an unprintable byte into four characters, so such
// a code becomes longer than any key in the table.
const KnownProperty* FindKnown(uint32_t key) {
  const std::string text = FourCharText(key);
  for (const KnownProperty& k : kKnown) {
    if (text == k.key) return &k;
  }
  return nullptr;
}

size_t ExpectedLength(Layout layout) {
  switch (layout) {
    case Layout::kWord:
    case Layout::kVersion:
      return 4;
    case Layout::kShort:
      return 2;
    default:
      return 0;  // strings: any length
  }
}

// Reads the value of a known property into info; false with *error when its
// data does not have the property's form.
bool Interpret(const KnownProperty& known, const std::vector<uint8_t>& d, PiplInfo* info,
               std::string* error) {
  const size_t expected = ExpectedLength(known.layout);
  // This check is what lets the fixed-size cases below read 2 or 4 bytes without looking at the
  // size again.
  if (expected != 0 && d.size() != expected) {
    *error =
        "holds " + std::to_string(d.size()) + " bytes of data, not " + std::to_string(expected);
    return false;
  }
  const std::string key = known.key;
  switch (known.layout) {
    case Layout::kWord: {
      const uint32_t word = ReadU32(d.data());
      if (key == "kind") info->kind = word;
      if (key == "eVER") {
        info->effect_version = word;
        info->effect_version_unpacked = UnpackVersion(word);
      }
      if (key == "eGLO") info->out_flags = word;
      if (key == "eGL2") info->out_flags2 = word;
      if (key == "aeFL") info->reserved_info = word;
      return true;
    }
    // Only "eINF" has this layout, so the key is not tested; a second short property would
    // overwrite info_flags.
    case Layout::kShort:
      info->info_flags = ReadU16(d.data());
      return true;
    case Layout::kVersion: {
      // The bytes 02 00 01 00 give major 2, minor 1.
      const PiplVersion v{ReadU16(d.data()), ReadU16(d.data() + 2)};
      (key == "ePVR" ? info->pipl_version : info->spec_version) = v;
      return true;
    }
    case Layout::kCountedString: {
      if (d.empty()) {
        *error = "holds no count byte";
        return false;
      }
      const size_t count = d[0];
      // The count byte itself takes one place: 03 41 42 43 has size 4 and passes as "ABC", while a
      // count of 4 would need 5 bytes.
      if (1 + count > d.size()) {
        *error = "counts " + std::to_string(count) + " characters, but holds only " +
                 std::to_string(d.size() - 1);
        return false;
      }
      // These bytes lie inside the property's stated length; DecodePipl has checked only the fill
      // that follows that length.
      if (!AllZero(d.data() + 1 + count, d.data() + d.size())) {
        *error = "has fill bytes after its characters that are not zero";
        return false;
      }
      std::string text(reinterpret_cast<const char*>(d.data() + 1), count);
      if (key == "name") info->name = text;
      if (key == "catg") info->category = text;
      if (key == "eMNA") info->match_name = text;
      return true;
    }
    case Layout::kZeroTerminated: {
      const uint8_t* end = d.data() + d.size();
      // An empty data area has no address to search.
      const uint8_t* zero =
          d.empty() ? nullptr : static_cast<const uint8_t*>(std::memchr(d.data(), 0, d.size()));
      if (zero == nullptr) {
        *error = "has no terminating zero";
        return false;
      }
      // A zero in the first byte would otherwise be stored as an entry point with no name.
      if (zero == d.data()) {
        *error = "names an empty entry point";
        return false;
      }
      if (!AllZero(zero, end)) {
        *error = "has fill bytes after its terminating zero that are not zero";
        return false;
      }
      // Stored by code key, so a list may name both a "8664" and a "wx86" entry.
      info->entry_points[key] = std::string(reinterpret_cast<const char*>(d.data()),
                                            static_cast<size_t>(zero - d.data()));
      return true;
    }
  }
  return true;
}

// Counts from 1, as the other messages about properties do.
std::string Describe(size_t index, uint32_t key) {
  return "property " + std::to_string(index + 1) + " (\"" + FourCharText(key) + "\")";
}

}  // namespace

std::string FourCharText(uint32_t code) {
  std::string text;
  // Starts at the top byte, the reverse of FourCharCode: 0x6B696E64 gives "kind". Backslash and
  // quote are escaped too, so the text stays unambiguous inside the quotes that Describe puts
  // around it.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned c = (code >> shift) & 0xFF;
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

bool KnownPropertyKey(uint32_t key) { return FindKnown(key) != nullptr; }

const char* HostCodeKey() {
#if defined(__x86_64__) || defined(_M_X64)
  return kCodeKeyX64;
#elif defined(__i386__) || defined(_M_IX86)
  return kCodeKeyX86;
#else
  return "";
#endif
}

// For example, 0x91A05 unpacks to major 1, minor 2, fix 3, stage 1, build 5. Bits 22 and up are
// ignored.
PackedVersion UnpackVersion(uint32_t word) {
  PackedVersion v;
  v.build = word & 0x1FF;
  v.stage = (word >> 9) & 0x3;
  v.fix = (word >> 11) & 0xF;
  v.minor = (word >> 15) & 0xF;
  v.major = (word >> 19) & 0x7;
  return v;
}

// *info is reset first and then filled as the walk goes on, so after a failure it may hold the
// properties read before the fault. Its contents count only when the result is true.
bool DecodePipl(const uint8_t* data, size_t size, PiplInfo* info, std::string* error) {
  *info = PiplInfo{};
  if (data == nullptr || size < kHeaderSize) {
    *error = "the list is " + std::to_string(data ? size : 0) +
             " bytes long, shorter than its 10-byte header";
    return false;
  }
  const uint16_t reserved = ReadU16(data);
  const uint32_t version = ReadU32(data + 2);
  const uint32_t count = ReadU32(data + 6);
  if (reserved != 1) {
    *error = "the header's reserved word is " + std::to_string(reserved) + ", not 1";
    return false;
  }
  if (version != 0) {
    *error = "the list version is " + std::to_string(version) + ", not 0";
    return false;
  }
  const size_t room = size - kHeaderSize;
  // Dividing the room avoids the overflow that multiplying a huge count could cause. A 42-byte
  // list has 32 bytes of room and so at most 2 properties. This bounds the loop early; data
  // lengths are still checked property by property.
  if (count > room / kPropertyHeadSize) {
    *error = "the list promises " + std::to_string(count) + " properties, but its " +
             std::to_string(room) + " bytes after the header hold at most " +
             std::to_string(room / kPropertyHeadSize);
    return false;
  }

  // Holds known keys of the host's vendor only, so unknown keys and those of other vendors may
  // repeat.
  std::set<uint32_t> seen;
  size_t offset = kHeaderSize;
  for (size_t i = 0; i < count; ++i) {
    // The subtraction cannot wrap: offset starts within the list and advances only by amounts
    // found to fit.
    if (size - offset < kPropertyHeadSize) {
      *error = "property " + std::to_string(i + 1) + " of " + std::to_string(count) +
               " starts at offset " + std::to_string(offset) +
               ", but its 16-byte head runs past the end of the list (" + std::to_string(size) +
               " bytes)";
      return false;
    }
    const uint8_t* head = data + offset;
    PiplProperty p;
    p.vendor = ReadU32(head);
    p.key = ReadU32(head + 4);
    p.id = ReadU32(head + 8);
    const uint32_t length = ReadU32(head + 12);
    // In 64 bits: a length near 2^32 must not wrap when the fill is added.
    const uint64_t with_fill = (static_cast<uint64_t>(length) + 3) & ~uint64_t{3};
    const size_t available = size - offset - kPropertyHeadSize;
    if (with_fill > available) {
      *error = Describe(i, p.key) + " at offset " + std::to_string(offset) + " holds " +
               std::to_string(length) + " bytes of data (" + std::to_string(with_fill) +
               " with fill), but only " + std::to_string(available) + " bytes remain in the list";
      return false;
    }
    const uint8_t* begin = head + kPropertyHeadSize;
    // Must follow the bounds check, which proves that the fill lies inside the list.
    if (!AllZero(begin + length, begin + with_fill)) {
      *error = Describe(i, p.key) + " has fill bytes after its data that are not zero";
      return false;
    }
    p.data.assign(begin, begin + length);
    offset += kPropertyHeadSize + static_cast<size_t>(with_fill);

    const KnownProperty* known = p.vendor == kPiplVendor ? FindKnown(p.key) : nullptr;
    if (known != nullptr) {
      // Without this, a repeated property would silently replace the value read first.
      if (!seen.insert(p.key).second) {
        *error = Describe(i, p.key) + " occurs a second time";
        return false;
      }
      std::string why;
      if (!Interpret(*known, p.data, info, &why)) {
        *error = Describe(i, p.key) + " " + why;
        return false;
      }
    }
    // Moved last, since Interpret and the messages above still need the data and key.
    info->properties.push_back(std::move(p));
  }
  // At this point offset can only be smaller than size, so the difference is the number of
  // leftover bytes.
  if (offset != size) {
    *error = "the list holds " + std::to_string(size - offset) + " bytes after its " +
             std::to_string(count) + " properties, more than its count says";
    return false;
  }
  return true;
}

std::string PiplPathBeside(const std::string& module_path) {
  const size_t slash = module_path.find_last_of("/\\");
  const size_t dot = module_path.find_last_of('.');
  // A dot counts only after the last separator: "/a.b/mod" becomes "/a.b/mod.pipl", while
  // "/a.b/mod.so" becomes "/a.b/mod.pipl" by losing its extension.
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? module_path.substr(0, dot) : module_path) + ".pipl";
}

#ifdef _WIN32

std::string WindowsErrorText(uint32_t code) {
  // Zeroed so that the text is empty, not garbage, if the system has no message for the code.
  char buffer[512] = {0};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                 buffer, sizeof buffer, nullptr);
  std::string text(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text + " (error " + std::to_string(code) + ")";
}

namespace {

// A resource name as EnumResourceNames gives it: a number or a string.
struct ResourceName {
  bool is_id = false;
  WORD id = 0;
  std::string text;
};

// Called once for each resource; the last argument carries the caller's vector through the Windows
// API. Returning TRUE keeps the enumeration going, which the check for more than one list depends
// on.
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names) {
  ResourceName n;
  // A numeric name is a small integer in place of a pointer, so it must not be read as a string.
  if (IS_INTRESOURCE(name)) {
    n.is_id = true;
    n.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  } else {
    n.text = name;
  }
  reinterpret_cast<std::vector<ResourceName>*>(names)->push_back(n);
  return TRUE;
}

}  // namespace

bool ReadModulePipl(const std::string& module_path, std::vector<uint8_t>* bytes,
                    std::string* error) {
  // Mapped as data: none of the module's code runs, not even its attach hook.
  HMODULE module = LoadLibraryExA(module_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    *error = "cannot open " + module_path + ": " + WindowsErrorText(GetLastError());
    return false;
  }
  std::vector<ResourceName> names;
  // The return value is not needed: when nothing is found, names stays empty and the next test
  // reports it.
  EnumResourceNamesA(module, "PIPL", CollectName, reinterpret_cast<LONG_PTR>(&names));
  bool ok = false;
  if (names.empty()) {
    *error = module_path + " holds no property list (no resource of type PIPL)";
  } else if (names.size() > 1) {
    *error = module_path + " holds " + std::to_string(names.size()) +
             " property lists; a module holds one";
  } else {
    const ResourceName& n = names.front();
    LPCSTR name = n.is_id ? MAKEINTRESOURCEA(n.id) : n.text.c_str();
    HRSRC resource = FindResourceA(module, name, "PIPL");
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = resource ? SizeofResource(module, resource) : 0;
    if (data == nullptr) {
      *error = "cannot read the property list of " + module_path + ": " +
               WindowsErrorText(GetLastError());
    } else if (size > kMaxPiplSize) {
      *error = "the property list of " + module_path + " is " + std::to_string(size) +
               " bytes long, too long to be one";
    } else {
      const auto* p = static_cast<const uint8_t*>(data);
      // Copied because the resource memory belongs to the mapping that FreeLibrary ends.
      bytes->assign(p, p + size);
      ok = true;
    }
  }
  // The branches above set ok instead of returning, so each of them comes through here and
  // releases the module.
  FreeLibrary(module);
  return ok;
}

#else

bool ReadModulePipl(const std::string& module_path, std::vector<uint8_t>* bytes,
                    std::string* error) {
  // Opened only to tell a missing module from a module without a list; its contents are not read.
  if (std::FILE* module = std::fopen(module_path.c_str(), "rb")) {
    std::fclose(module);
  } else {
    *error = "cannot open " + module_path + ": " + std::strerror(errno);
    return false;
  }
  const std::string path = PiplPathBeside(module_path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    // Saved at once, because building the message may change errno.
    const int e = errno;
    *error = e == ENOENT ? module_path + " has no property list (no file " + path + ")"
                         : "cannot open the property list " + path + ": " + std::strerror(e);
    return false;
  }
  bytes->clear();
  uint8_t buffer[4096];
  size_t n = 0;
  bool too_long = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Tested before the insert, so the buffer never grows past the limit; a list of exactly
    // kMaxPiplSize bytes is accepted.
    if (bytes->size() + n > kMaxPiplSize) {
      too_long = true;
      break;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  // A read of 0 bytes means either the end or an error; the stream must be asked before it is
  // closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (too_long) {
    *error = "the property list " + path + " is longer than " + std::to_string(kMaxPiplSize) +
             " bytes, too long to be one";
    return false;
  }
  if (failed) {
    *error = "cannot read the property list " + path;
    return false;
  }
  return true;
}

#endif

}  // namespace denoir::sim
