// The two property lists as the host's format fixes them, written out by hand
// property by property: keys as they read in the file (reversed), each data
// area with its fill, and the length word each property carries.
#ifndef DENOIR_TESTS_PIPL_TABLES_H
#define DENOIR_TESTS_PIPL_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

namespace denoir::testing {

struct StoredProperty {
  const char* stored_key;     // the key's four bytes as stored, e.g. "OLGe" for "eGLO"
  uint32_t length;            // the length word
  std::vector<uint8_t> data;  // the data area with its fill, a multiple of 4 bytes
};

inline std::vector<uint8_t> Chars(const std::string& s) { return {s.begin(), s.end()}; }

// DeNoir_64: resource 16000, 278 bytes, 12 properties.
inline const std::vector<StoredProperty>& SmartListTable() {
  static const std::vector<StoredProperty> table = {
      {"dnik", 4, Chars("TKFe")},
      {"eman", 8, {6, 'D', 'e', 'N', 'o', 'i', 'r', 0}},
      {"gtac", 8, {5, 'D', 'r', 'a', 'l', 'o', 0, 0}},
      {"4668", 16, Chars(std::string("EntryPointFunc\0\0", 16))},
      {"RVPe", 4, {2, 0, 0, 0}},
      {"RVSe", 4, {13, 0, 0, 0}},
      {"REVe", 4, {0x01, 0x8E, 0x08, 0x00}},
      {"FNIe", 2, {0, 0, 0, 0}},
      {"OLGe", 4, {0x40, 0x04, 0x80, 0x02}},
      {"2LGe", 4, {0x08, 0x14, 0x00, 0x00}},
      {"ANMe", 12, {11, 'X', 'Q', 'L', 'T', ' ', 'D', 'e', 'n', 'o', 'i', 'r'}},
      {"LFea", 4, {8, 0, 0, 0}},
  };
  return table;
}

// DENOIR: resource 128, 250 bytes, 11 properties.
inline const std::vector<StoredProperty>& ClassicListTable() {
  static const std::vector<StoredProperty> table = {
      {"dnik", 4, Chars("TKFe")},
      {"eman", 8, {6, 'D', 'e', 'n', 'o', 'i', 'r', 0}},
      {"gtac", 8, {5, 'D', 'r', 'a', 'l', 'o', 0, 0}},
      {"68xw", 8, {'m', 'a', 'i', 'n', 0, 0, 0, 0}},
      {"RVPe", 4, {2, 0, 0, 0}},
      {"RVSe", 4, {11, 0, 0, 0}},
      {"REVe", 4, {0x00, 0x06, 0x08, 0x00}},
      {"FNIe", 2, {0, 0, 0, 0}},
      {"OLGe", 4, {0x40, 0x04, 0x00, 0x00}},
      {"ANMe", 12, {11, 'X', 'Q', 'L', 'T', ' ', 'D', 'e', 'n', 'o', 'i', 'r'}},
      {"LFea", 4, {0, 0, 0, 0}},
  };
  return table;
}

// A whole list: the header (reserved 1, list version 0, the count), then each
// property as "MIB8", its key, id 0, its length word and its data area.
inline std::vector<uint8_t> ListBytes(const std::vector<StoredProperty>& table) {
  auto u32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> out = {1, 0};
  u32(out, 0);
  u32(out, static_cast<uint32_t>(table.size()));
  for (const StoredProperty& p : table) {
    for (char c : std::string("MIB8") + p.stored_key) out.push_back(static_cast<uint8_t>(c));
    u32(out, 0);
    u32(out, p.length);
    out.insert(out.end(), p.data.begin(), p.data.end());
  }
  return out;
}

}  // namespace denoir::testing

#endif
