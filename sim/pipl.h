// Plug-in property lists as the host reads them: the decoder of the list's
// bytes, and the finder that fetches a module's list (its "PIPL" resource on
// Windows, the .pipl file beside the module elsewhere). A list is outside
// input: every length and count is checked against the bytes there are.
#ifndef DENOIR_SIM_PIPL_H
#define DENOIR_SIM_PIPL_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace denoir::sim {

// A four-character code as the host keeps it: the first character in the most
// significant byte.
constexpr uint32_t FourCharCode(const char (&text)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}
// The code's four characters, each unprintable one as \xNN.
std::string FourCharText(uint32_t code);

constexpr uint32_t kPiplVendor = FourCharCode("8BIM");
constexpr uint32_t kEffectKind = FourCharCode("eFKT");  // AEEffect

// The keys of the code properties: the entry's name for x86-64 and for
// 32-bit x86.
constexpr char kCodeKeyX64[] = "8664";  // CodeWin64X86
constexpr char kCodeKeyX86[] = "wx86";  // CodeWin32X86

// The key of the code property this host calls through: "8664" for x86-64
// (CodeWin64X86), "wx86" for 32-bit x86 (CodeWin32X86); empty elsewhere.
const char* HostCodeKey();

#ifdef _WIN32
// The system's text for a Windows error code, and the code: "The specified
// module could not be found. (error 126)".
std::string WindowsErrorText(uint32_t code);
#endif

// Whether the decoder knows the property of this key (of the host's vendor)
// and reads it into PiplInfo; any other is kept raw.
bool KnownPropertyKey(uint32_t key);

// One property as stored: the data without its fill.
struct PiplProperty {
  uint32_t vendor = 0, key = 0, id = 0;
  std::vector<uint8_t> data;
};

// "ePVR" and "eSVR": a 16-bit major version, then a 16-bit minor one.
struct PiplVersion {
  uint16_t major = 0, minor = 0;
};

// The packed version word: build 0-8, stage 9-10, fix 11-14, minor 15-18,
// major 19-21.
struct PackedVersion {
  uint32_t major = 0, minor = 0, fix = 0, stage = 0, build = 0;
};
PackedVersion UnpackVersion(uint32_t word);

// What a list says. Each field is empty when the list lacks its property.
struct PiplInfo {
  std::vector<PiplProperty> properties;  // every property, in list order
  std::optional<uint32_t> kind;          // "kind"
  std::optional<std::string> name;       // "name"
  std::optional<std::string> category;   // "catg"
  // Exported entry names by code key ("8664", "wx86").
  std::map<std::string, std::string> entry_points;
  std::optional<PiplVersion> pipl_version;  // "ePVR"
  std::optional<PiplVersion> spec_version;  // "eSVR"
  std::optional<uint32_t> effect_version;   // "eVER", packed
  std::optional<PackedVersion> effect_version_unpacked;
  std::optional<uint16_t> info_flags;     // "eINF"
  std::optional<uint32_t> out_flags;      // "eGLO"
  std::optional<uint32_t> out_flags2;     // "eGL2"
  std::optional<std::string> match_name;  // "eMNA"
  std::optional<uint32_t> reserved_info;  // "aeFL"
};

// Decodes the size bytes at data. A list is refused, with the reason in
// *error, when its header is not reserved word 1 and list version 0, when its
// count promises more properties than the bytes hold or fewer than they hold,
// when a property's data or fill runs past the end, when fill bytes are not
// zero, when a known property of vendor "8BIM" has the wrong length or a
// malformed string, or when a known key occurs twice. Properties of other
// keys or vendors are kept as they are.
bool DecodePipl(const uint8_t* data, size_t size, PiplInfo* info, std::string* error);

// Lists larger than this are refused unread.
constexpr size_t kMaxPiplSize = 1 << 20;

// Reads the property list of the module at module_path without running any of
// its code: on Windows its one resource of type "PIPL", elsewhere the file of
// the same name with the extension .pipl. Returns false, with *error saying
// whether the module holds no list or the list cannot be read.
bool ReadModulePipl(const std::string& module_path, std::vector<uint8_t>* bytes,
                    std::string* error);

// Where ReadModulePipl looks for the list outside Windows.
std::string PiplPathBeside(const std::string& module_path);

}  // namespace denoir::sim

#endif
