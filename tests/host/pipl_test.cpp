// The property lists written by the build, byte for byte against the tables
// written out by hand, and the decoder the simulated host reads them with.
#include "sim/pipl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/module.h"
#include "tests/host/pipl_tables.h"

namespace denoir {
namespace {

using sim::DecodePipl;
using sim::PiplInfo;
using testing::Chars;
using testing::ListBytes;
using testing::StoredProperty;

// Returns an empty vector both for a file that can't be opened and for one with no bytes.
// BuiltList is what turns either into a test failure.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[1024];
    size_t n;
    // A short read still counts: only the bytes read are appended, and the loop ends at zero,
    // which fread gives at the end of the file or on an error.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// The list the build wrote into the bin folder.
std::vector<uint8_t> BuiltList(const std::string& module) {
  // The check below is an EXPECT because gtest's ASSERT macros can't be used in a function that
  // returns a value. The caller still gets the empty vector and must stop on its own check of size
  // or decoding.
  const std::string path = sim::ExecutableDirectory() + "/" + module + ".pipl";
  const auto bytes = ReadFile(path);
  EXPECT_FALSE(bytes.empty()) << "no list at " << path;
  return bytes;
}

// One built list and what it must measure. The table is held as a function, so its vectors are
// built on the first call and not while the globals are being initialised.
struct ListCase {
  const char* module;
  size_t size;
  uint32_t count;
  const std::vector<StoredProperty>& (*table)();
};

const ListCase kLists[] = {
    {"DeNoir_64", 278, 12, testing::SmartListTable},
    {"DENOIR", 250, 11, testing::ClassicListTable},
};

// Reads a little-endian word, so {0x01, 0x8E, 0x08, 0x00} gives 0x00088E01. The top byte is
// widened to unsigned first, since shifting a promoted int by 24 could reach the sign bit. The
// caller makes sure that four bytes exist at the offset.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(PropertyList, BuiltListsMatchTheTablesPropertyByProperty) {
  for (const ListCase& c : kLists) {
    SCOPED_TRACE(c.module);
    const auto bytes = BuiltList(c.module);
    // Fatal, because the header check below forms iterators ten bytes into the list.
    ASSERT_EQ(bytes.size(), c.size);
    // The sizes add up: header, 16-byte heads, data areas.
    size_t sum = 10;
    // For the classic list this is 10 + 11 * 16 + 64 = 250, and for the smart one 10 + 12 * 16 +
    // 76 = 278. It checks the hand-written table against its stated size without using the built
    // file.
    for (const StoredProperty& p : c.table()) sum += 16 + p.data.size();
    EXPECT_EQ(sum, c.size);

    // Only the low byte of the count is filled in, which holds for counts below 256.
    const std::vector<uint8_t> header = {1, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.count), 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), header);
    size_t at = 10;
    for (const StoredProperty& p : c.table()) {
      SCOPED_TRACE(p.stored_key);
      // Must stop the test before the iterators below are formed, as they would otherwise run past
      // the end of the list.
      ASSERT_LE(at + 16 + p.data.size(), bytes.size());
      EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 4), "MIB8");
      EXPECT_EQ(std::string(bytes.begin() + at + 4, bytes.begin() + at + 8), p.stored_key);
      EXPECT_EQ(U32At(bytes, at + 8), 0u) << "property id";
      EXPECT_EQ(U32At(bytes, at + 12), p.length);
      EXPECT_EQ(
          std::vector<uint8_t>(bytes.begin() + at + 16, bytes.begin() + at + 16 + p.data.size()),
          p.data);
      // The step comes from the data area and not from the length word: "FNIe" has length 2 but
      // takes up 4 bytes, so stepping by its length would misplace the next property.
      at += 16 + p.data.size();
    }
    EXPECT_EQ(at, bytes.size());
    // Also proves that ListBytes reproduces the real layout, which the decoder tests below rely on
    // when they start from its output.
    EXPECT_EQ(bytes, ListBytes(c.table()));
  }
}

// What the host learns from each list.
struct Decoded {
  const char* module;
  size_t count;
  const char* name;
  // The key in reading order, unlike the tables, which hold it reversed: "wx86" here is "68xw"
  // there.
  const char* code_key;
  const char* entry;
  uint16_t spec_major;
  uint32_t version;
  sim::PackedVersion unpacked;
  uint32_t out_flags;
  // Tells an absent property from one that holds zero. The classic table has no "2LGe" entry, so
  // the decoder must leave the optional empty.
  bool has_out_flags2;
  uint32_t out_flags2;
  uint32_t reserved;
};

const Decoded kDecoded[] = {
    {"DeNoir_64",
     12,
     "DeNoir",
     "8664",
     "EntryPointFunc",
     13,
     0x00088E01,
     {1, 1, 1, 3, 1},
     0x02800440,
     true,
     0x00001408,
     8},
    {"DENOIR",
     11,
     "Denoir",
     "wx86",
     "main",
     11,
     0x00080600,
     {1, 0, 0, 3, 0},
     0x00000440,
     false,
     0,
     0},
};

TEST(PropertyList, DecodesToWhatTheHostLearns) {
  for (const Decoded& d : kDecoded) {
    SCOPED_TRACE(d.module);
    const auto bytes = BuiltList(d.module);
    PiplInfo info;
    std::string error;
    // Fatal, since every check that follows reads what the decoder filled in.
    ASSERT_TRUE(DecodePipl(bytes.data(), bytes.size(), &info, &error)) << error;
    EXPECT_EQ(info.kind, sim::kEffectKind);
    EXPECT_EQ(info.name, d.name);
    EXPECT_EQ(info.category, "Dralo");
    ASSERT_EQ(info.entry_points.size(), 1u);
    EXPECT_EQ(info.entry_points.at(d.code_key), d.entry);
    // Both optionals are dereferenced next, so an empty one has to end the test here.
    ASSERT_TRUE(info.pipl_version && info.spec_version);
    EXPECT_EQ(info.pipl_version->major, 2);
    EXPECT_EQ(info.pipl_version->minor, 0);
    EXPECT_EQ(info.spec_version->major, d.spec_major);
    EXPECT_EQ(info.spec_version->minor, 0);
    EXPECT_EQ(info.effect_version, d.version);
    ASSERT_TRUE(info.effect_version_unpacked);
    const sim::PackedVersion& v = *info.effect_version_unpacked;
    // The fields are compared as one vector, so that a failure prints all five together.
    EXPECT_EQ((std::vector<uint32_t>{v.major, v.minor, v.fix, v.stage, v.build}),
              (std::vector<uint32_t>{d.unpacked.major, d.unpacked.minor, d.unpacked.fix,
                                     d.unpacked.stage, d.unpacked.build}));
    EXPECT_EQ(info.info_flags, 0);
    EXPECT_EQ(info.out_flags, d.out_flags);
    EXPECT_EQ(info.out_flags2.has_value(), d.has_out_flags2);
    if (d.has_out_flags2) {
      EXPECT_EQ(info.out_flags2, d.out_flags2);
    }
    EXPECT_EQ(info.match_name, "XQLT Denoir");
    EXPECT_EQ(info.reserved_info, d.reserved);
    EXPECT_EQ(info.properties.size(), d.count);
  }
}

// The fields, from the top: major in bits 19 to 21, minor in 15 to 18, fix in 11 to 14, stage in 9
// and 10, build in 0 to 8. In 0x00088E01, bits 19, 15 and 11 give 1, 1, 1, bits 9 and 10 give
// stage 3, and bit 0 gives build 1.
TEST(PackedVersion, UnpacksEveryField) {
  struct Case {
    uint32_t word;
    sim::PackedVersion v;
  };
  const Case cases[] = {
      {0x00088E01, {1, 1, 1, 3, 1}},
      {0x00080600, {1, 0, 0, 3, 0}},
      {0x003FFFFF, {7, 15, 15, 3, 511}},
      {0xFFC00000, {0, 0, 0, 0, 0}},  // bits above 21 belong to no field
      {0x00000200, {0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const sim::PackedVersion v = sim::UnpackVersion(c.word);
    EXPECT_EQ((std::vector<uint32_t>{v.major, v.minor, v.fix, v.stage, v.build}),
              (std::vector<uint32_t>{c.v.major, c.v.minor, c.v.fix, c.v.stage, c.v.build}))
        << std::hex << c.word;
  }
}

TEST(FourCharCode, RoundTripsAndEscapesUnprintableBytes) {
  // The first character lands in the highest byte: 'e' is 0x65.
  EXPECT_EQ(sim::FourCharCode("eFKT"), 0x65464B54u);
  EXPECT_EQ(sim::FourCharText(sim::FourCharCode("8664")), "8664");
  EXPECT_EQ(sim::FourCharText(0x41000A42), "A\\x00\\x0AB");
}

// Decoder refusals. Each case changes a well-formed list and names a phrase
// the reason must contain.
struct Malformed {
  const char* what;
  std::vector<uint8_t> bytes;
  // Matched as a substring of the decoder's message, so rewording a message there can break these
  // cases.
  const char* reason;
};

// Works on a copy taken by value, so the well-formed list can be reused for the next case. The
// four bytes must already exist; the size never changes.
std::vector<uint8_t> WithU32(std::vector<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

std::vector<uint8_t> Appended(std::vector<uint8_t> b, std::vector<uint8_t> tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Swaps one property and writes the list again. The count stays right, and the length word is
// taken as given, so a case can make it disagree with the data.
std::vector<uint8_t> FromTable(std::vector<StoredProperty> table, size_t index,
                               StoredProperty replacement) {
  table[index] = replacement;
  return ListBytes(table);
}

std::vector<Malformed> MalformedLists() {
  const auto& table = testing::ClassicListTable();
  const auto good = ListBytes(table);
  // 20 is the 16-byte head plus 4 bytes of data. The list is 250 bytes long, so the head starts at
  // 230 and its length word, at last + 12, is at 242.
  const size_t last = good.size() - 20;  // the last property's head ("aeFL")
  auto duplicated = table;
  // A second "name" at the end becomes property 12, and ListBytes counts it, so only the
  // repetition is wrong.
  duplicated.push_back(table[1]);
  // The long offsets below point at fill bytes. The data of "eINF" starts at 10 + 7 * 16 + 40 + 16
  // = 178, and byte 180 is the first after its length of 2. The data of "name" starts at 46, and
  // byte 53 follows the count and six letters. A length of 0xFFFFFFFD rounds up to 2^32, which
  // would wrap to 0 in 32 bits, so the expected phrase requires wider arithmetic.
  return {
      {"empty", {}, "shorter than its 10-byte header"},
      {"header cut short", {1, 0, 0, 0, 0, 0, 11, 0, 0}, "shorter than its 10-byte header"},
      {"reserved word 2", WithByte(good, 0, 2), "reserved word is 2"},
      {"list version 1", WithU32(good, 2, 1), "list version is 1"},
      {"count one too high", WithU32(good, 6, 12), "runs past the end"},
      {"count beyond any size", WithU32(good, 6, 0xFFFFFFFF), "promises 4294967295 properties"},
      {"count one too low", WithU32(good, 6, 10), "20 bytes after its 10 properties"},
      {"trailing byte", Appended(good, {0}), "1 bytes after its 11 properties"},
      {"last length past the end", WithU32(good, last + 12, 8), "only 4 bytes remain"},
      {"length near 2^32", WithU32(good, last + 12, 0xFFFFFFFD), "4294967296 with fill"},
      {"length of 2^32 - 1", WithU32(good, last + 12, 0xFFFFFFFF), "holds 4294967295 bytes"},
      {"list cut inside the last data", std::vector<uint8_t>(good.begin(), good.end() - 1),
       "only 3 bytes remain"},
      {"uncounted fill not zero",
       WithByte(good, 10 + 7 * 16 + (4 + 8 + 8 + 8 + 4 + 4 + 4) + 16 + 2, 1),
       "\"eINF\") has fill bytes after its data"},
      {"counted fill not zero", WithByte(good, 10 + 16 + 4 + 16 + 7, 'x'),
       "\"name\") has fill bytes after its characters"},
      {"name counts past its data",
       FromTable(table, 1, {"eman", 8, {8, 'D', 'e', 'n', 'o', 'i', 'r', 0}}),
       "counts 8 characters, but holds only 7"},
      {"name without count byte", FromTable(table, 1, {"eman", 0, {}}), "holds no count byte"},
      {"entry without terminating zero", FromTable(table, 3, {"68xw", 4, Chars("main")}),
       "\"wx86\") has no terminating zero"},
      {"empty entry name", FromTable(table, 3, {"68xw", 4, {0, 0, 0, 0}}), "empty entry point"},
      {"entry of no bytes at all", FromTable(table, 3, {"68xw", 0, {}}),
       "\"wx86\") has no terminating zero"},
      {"entry with bytes after its zero",
       FromTable(table, 3, {"68xw", 8, Chars(std::string("main\0x\0\0", 8))}),
       "after its terminating zero"},
      {"kind of 8 bytes", FromTable(table, 0, {"dnik", 8, Chars("TKFeTKFe")}),
       "\"kind\") holds 8 bytes of data, not 4"},
      {"eINF of 4 bytes", FromTable(table, 7, {"FNIe", 4, {0, 0, 0, 0}}), "not 2"},
      {"key given twice", ListBytes(duplicated), "property 12 (\"name\") occurs a second time"},
  };
}

TEST(PiplDecoder, RefusesMalformedListsWithTheReason) {
  for (const Malformed& m : MalformedLists()) {
    SCOPED_TRACE(m.what);
    PiplInfo info;
    std::string error;
    EXPECT_FALSE(DecodePipl(m.bytes.data(), m.bytes.size(), &info, &error));
    EXPECT_NE(error.find(m.reason), std::string::npos) << error;
  }
}

// Starts at zero bytes, where the data pointer may be null, and ends one byte short of the full
// list.
TEST(PiplDecoder, RefusesEveryTruncation) {
  const auto good = ListBytes(testing::SmartListTable());
  for (size_t n = 0; n < good.size(); ++n) {
    // An exact-size copy, so a read past its end is caught by the sanitizer.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    PiplInfo info;
    std::string error;
    EXPECT_FALSE(DecodePipl(cut.data(), cut.size(), &info, &error)) << n << " bytes";
    EXPECT_FALSE(error.empty()) << n << " bytes";
  }
}

// A flip may be harmless, as in a flag or a letter, so both outcomes are allowed. An accepted list
// must still hold 12 properties, and a refused one must say why.
TEST(PiplDecoder, SurvivesEveryBitFlip) {
  const auto good = ListBytes(testing::SmartListTable());
  int refused = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      auto bytes = good;
      bytes[i] ^= static_cast<uint8_t>(1 << bit);
      PiplInfo info;
      std::string error;
      if (DecodePipl(bytes.data(), bytes.size(), &info, &error)) {
        EXPECT_EQ(info.properties.size(), 12u) << "byte " << i << " bit " << bit;
      } else {
        EXPECT_FALSE(error.empty()) << "byte " << i << " bit " << bit;
        ++refused;
      }
    }
  }
  // Without this, a decoder that accepted everything would never have its refusals checked.
  EXPECT_GT(refused, 0);
}

TEST(PiplDecoder, KeepsPropertiesItDoesNotKnow) {
  auto table = testing::ClassicListTable();
  table.push_back({"XXXX", 3, {1, 2, 3, 0}});  // unknown key, uncounted fill
  const auto bytes = ListBytes(table);
  // The same known key under another vendor is not interpreted.
  auto foreign = ListBytes(testing::ClassicListTable());
  // 10 + 16 + 4 skips the header and the whole "kind" property, and so lands on the "MIB8" that
  // opens the second head.
  for (int i = 0; i < 4; ++i) foreign[10 + 16 + 4 + i] = "ABCD"[i];  // "name"'s vendor
  struct Case {
    std::vector<uint8_t> bytes;
    size_t properties;
    bool has_name;
  };
  for (const Case& c : {Case{bytes, 12, true}, Case{foreign, 11, false}}) {
    PiplInfo info;
    std::string error;
    ASSERT_TRUE(DecodePipl(c.bytes.data(), c.bytes.size(), &info, &error)) << error;
    EXPECT_EQ(info.properties.size(), c.properties);
    EXPECT_EQ(info.name.has_value(), c.has_name);
    EXPECT_EQ(info.entry_points.at("wx86"), "main");
  }
  PiplInfo info;
  std::string error;
  ASSERT_TRUE(DecodePipl(bytes.data(), bytes.size(), &info, &error));
  EXPECT_EQ(info.properties.back().key, sim::FourCharCode("XXXX"));
  // The length word is 3, so the fill byte must not show up in the data.
  EXPECT_EQ(info.properties.back().data, (std::vector<uint8_t>{1, 2, 3}));
}

// The extension is replaced only when the dot belongs to the file name. In "/a.b/DENOIR" the dot
// is in the folder, so ".pipl" is appended instead.
TEST(PiplFinder, LooksBesideTheModule) {
  EXPECT_EQ(sim::PiplPathBeside("/a/b/DeNoir_64.so"), "/a/b/DeNoir_64.pipl");
  EXPECT_EQ(sim::PiplPathBeside("C:\\x.y\\DENOIR.aex"), "C:\\x.y\\DENOIR.pipl");
  EXPECT_EQ(sim::PiplPathBeside("/a.b/DENOIR"), "/a.b/DENOIR.pipl");
}

}  // namespace
}  // namespace denoir
