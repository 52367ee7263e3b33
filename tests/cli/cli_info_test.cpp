// denoir info on the Windows modules the project ships, read from their
// files and held against a second reader (python3-pefile), on files that are
// no module, and on modules damaged or made hostile in the ways a reader can
// be misled: the reader refuses each with a message, and never reads outside
// the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/modules/pe_file.h"

namespace denoir {
namespace {

// The two modules of the Windows builds, when they are built.
struct Shipped {
  // Path of the built module; it may name a file that does not exist, so each test that opens it
  // goes through REQUIRE_MODULE first.
  const char* path;
  const char* pipl;  // the list the native build writes for the same module
};
const Shipped kSmart = {DENOIR_WIN64_MODULE, DENOIR_NATIVE_BIN "/DeNoir_64.pipl"};
const Shipped kClassic = {DENOIR_WIN32_MODULE, DENOIR_NATIVE_BIN "/DENOIR.pipl"};

std::string Bytes(const char* path) { return ReadAll(path); }

// Expands to an if without braces, and GTEST_SKIP returns from the enclosing function. Use it as a
// statement of its own in a test body, not in a helper that returns a value. Inside a loop over
// the modules it ends the whole test, not one round.
#define REQUIRE_MODULE(m)                                                   \
  if (!fs::exists((m).path))                                                \
  GTEST_SKIP() << (m).path                                                  \
               << " is not built: build the win64 and win32 presets first " \
                  "(scripts/test does)"

// Copied with memcpy because header fields need not be aligned. The bytes are taken in host order,
// which matches PE's little-endian fields on a little-endian host. Nothing checks the range: o + 4
// must not pass the end of b.
uint32_t U32(const std::string& b, size_t o) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + o, 4);
  return v;
}
// Overwrites bytes in place and never grows the string, so every other offset in the file stays
// valid; the field must lie wholly inside it.
void Put32(std::string* b, size_t o, uint32_t v) { std::memcpy(&(*b)[o], &v, 4); }
void Put16(std::string* b, size_t o, uint16_t v) { std::memcpy(&(*b)[o], &v, 2); }

// Where the fields that a damaged file gets wrong lie in a sound one: read
// from the sound file's headers, trusted as they are.
struct Layout {
  // All are file offsets except section_count, which is a number of headers.
  size_t pe = 0, optional = 0, directories = 0, sections = 0, section_count = 0;
  size_t resource_tree = 0;  // file offset of the resource tree

  // Follows the headers in the order they point to each other: the DOS header holds the PE
  // header's offset at 0x3C, and the optional header starts 24 bytes after that (a 4-byte
  // signature and the 20-byte file header). The sections come last, since their place depends on
  // the optional header's stated size.
  explicit Layout(const std::string& b) {
    pe = U32(b, 0x3C);
    // The count is a 16-bit field: four bytes are read and the cast keeps the lower two, which
    // come first in the file. The other 16-bit fields here are read the same way.
    section_count = static_cast<uint16_t>(U32(b, pe + 6));
    const size_t optional_size = static_cast<uint16_t>(U32(b, pe + 20));
    optional = pe + 24;
    // 0x20B marks PE32+, whose wider fields push the data directories from offset 96 to 112.
    directories = optional + (static_cast<uint16_t>(U32(b, optional)) == 0x20B ? 112 : 96);
    sections = optional + optional_size;
    // A directory entry is 8 bytes, an address and then a size, so entry 2, the resources, has its
    // address at +16 and its size at +20. FileOffset needs sections and section_count, so this
    // must stay last.
    resource_tree = FileOffset(b, U32(b, directories + 16));
  }
  // Turns a load address into a file offset through the 40-byte section headers: address at +12,
  // size in the file at +16, file offset at +20. With a section at address 0x3000 stored at 0x800,
  // 0x3010 becomes 0x810. An address that no section's stored bytes cover gives 0, which callers
  // must treat as not found.
  size_t FileOffset(const std::string& b, uint32_t address) const {
    for (size_t i = 0; i < section_count; ++i) {
      const size_t h = sections + 40 * i;
      const uint32_t va = U32(b, h + 12), raw = U32(b, h + 16);
      if (address >= va && address < va + raw) return U32(b, h + 20) + (address - va);
    }
    return 0;
  }
};

// Adds nothing to Cli but a suite name, so a filter such as CliInfo.* selects the tests that work
// on module files.
class CliInfo : public Cli {};

TEST_F(CliInfo, ShippedModulesAreDescribedFromTheirFiles) {
  REQUIRE_MODULE(kSmart);
  REQUIRE_MODULE(kClassic);
  // The version words can be checked by hand: major is shifted by 19 bits, minor by 15, the third
  // number by 11 and the stage by 9, with the build lowest. 1.1.1 release (stage 3) build 1 is
  // 0x80000 + 0x8000 + 0x800 + 0x600 + 1 = 0x88E01; 1.0.0 build 0 is 0x80600.
  const std::vector<Expectation> cases = {
      {{"info", kSmart.path},
       0,
       {},
       {"DeNoir_64.aex", "format           PE32+ (64-bit) Windows dynamic library",
        "machine          x86-64", "exports          EntryPointFunc\n",
        "imports          KERNEL32.dll (",
        "resources        PIPL 16000 (language 1033, 278 bytes), manifest 2 (language 1033",
        "name             \"DeNoir\"", "match name       \"XQLT Denoir\"",
        "entry \"8664\"     EntryPointFunc", "effect version   1.1.1 release, build 1 (0x00088E01)",
        "global flags 2   0x00001408: PARAM_GROUP_START_COLLAPSED_FLAG, SUPPORTS_SMART_RENDER",
        "(the entry \"8664\" is the module's export EntryPointFunc)",
        "At run time\n  not shown:", "only Windows on x86-64 (or Wine) does"}},
      {{"info", kClassic.path},
       0,
       {},
       {"DENOIR.aex", "format           PE32 (32-bit) Windows dynamic library",
        "machine          x86 (32-bit)", "code at load     none (no entry point)",
        "exports          main\n", "imports          none\n",
        "resources        PIPL 128 (language 1033, 250 bytes)\n", "name             \"Denoir\"",
        "entry \"wx86\"     main", "effect version   1.0.0 release, build 0 (0x00080600)",
        "global flags     0x00000440: USE_OUTPUT_EXTENT, PIX_INDEPENDENT",
        "(the entry \"wx86\" is the module's export main)",
        "only Windows on x86 (32-bit) (or Wine) does"}},
      // Loading one to render says what it is instead of the loader's words.
      {{"render", "--module", kSmart.path, "in.png", "out.png"},
       1,
       {"it is one of the Windows modules (PE), and this host runs ELF shared objects"}},
  };
  for (const Expectation& e : cases) {
    const ToolRun r = Denoir(e.args);
    Check(e, r);
    // The run-time part needs the module run, which this host cannot do.
    EXPECT_EQ(r.out.find("About"), std::string::npos) << r.out;
  }
}

TEST_F(CliInfo, ListFromTheResourceIsTheListTheBuildWrites) {
  for (const Shipped& m : {kSmart, kClassic}) {
    REQUIRE_MODULE(m);
    const std::string b = Bytes(m.path);
    cli::PeFile pe;
    std::string error;
    ASSERT_TRUE(cli::ReadPe(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &pe, &error))
        << error;
    const cli::PeResource* list = nullptr;
    ASSERT_TRUE(cli::FindPiplResource(pe, &list, &error)) << error;
    // A resource's offset counts from the start of the file, not from its load address, so it
    // indexes the bytes directly. The comparison covers the full size, so padding counted into the
    // resource would fail it too.
    EXPECT_EQ(b.substr(list->offset, list->size), Bytes(m.pipl)) << m.path;
  }
}

// What the reader found, in the form of tests/pe/pe_listing.py.
std::string Listing(const cli::PeFile& pe) {
  // Compared with the script's output as one string, so the order of entries, the spacing and the
  // final newline all count. A change to this layout needs the same change in pe_listing.py.
  std::string text;
  char line[256];
  // Only numbers go through the fixed buffer, so 256 bytes are ample; names, whose length the
  // module decides, are appended as strings below.
  std::snprintf(line, sizeof line, "machine 0x%X\npe32+ %d\ndll %d\nentry 0x%X\n", pe.machine,
                pe.pe32_plus, pe.dll, pe.entry_point);
  text += line;
  for (const std::string& e : pe.exports) text += "export " + e + "\n";
  for (const cli::PeImport& i : pe.imports) {
    text += "import " + i.library + " " + std::to_string(i.functions) + "\n";
  }
  for (const cli::PeResource& r : pe.resources) {
    text += "resource " + r.type + " " + r.name + " " + std::to_string(r.language) + " " +
            std::to_string(r.size) + "\n";
  }
  return text;
}

TEST_F(CliInfo, ReaderAgreesWithPefile) {
  for (const Shipped& m : {kSmart, kClassic}) {
    REQUIRE_MODULE(m);
    // The command goes through a shell, so the module's path is quoted to survive spaces.
    const std::string command =
        std::string(DENOIR_PYTHON " " DENOIR_SOURCE "/tests/pe/pe_listing.py '") + m.path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string theirs;
    char buffer[4096];
    // Read to the end before pclose: closing early could cut the script off in the middle of its
    // output and turn its exit status into a failure.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) theirs.append(buffer, n);
    // pclose gives the script's wait status, so a missing interpreter or pefile module fails here,
    // with the command shown, rather than as a puzzling difference in the listing.
    ASSERT_EQ(pclose(pipe), 0) << command;
    const std::string b = Bytes(m.path);
    cli::PeFile pe;
    std::string error;
    ASSERT_TRUE(cli::ReadPe(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &pe, &error))
        << error;
    EXPECT_EQ(Listing(pe), theirs) << m.path;
  }
}

TEST_F(CliInfo, AnEntryTheModuleDoesNotExportIsAProblem) {
  REQUIRE_MODULE(kClassic);
  const std::string sound = Bytes(kClassic.path);
  struct Case {
    const char* what;
    std::string from, to;  // bytes found once in the file and what they become
    const char* message;
  };
  // The length 16 is given because the text holds zero bytes, at which a plain literal would end:
  // 10 characters, a zero, 4 characters, a zero. Codes in the list are stored back to front, so
  // "wx86" is found as 68xw. Each replacement is as long as what it replaces, which keeps all
  // offsets in the file true.
  const Case cases[] = {
      {"export renamed", std::string("DENOIR.aex\0main\0", 16),
       std::string("DENOIR.aex\0mbin\0", 16),
       "PROBLEM: the list's entry \"wx86\" names main, which the module does not export"},
      {"list's code key changed", "68xw", "68xy",
       "PROBLEM: the list names no entry point for x86 (32-bit) (\"wx86\")"},
  };
  for (const Case& c : cases) {
    std::string b = sound;
    const size_t at = b.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.what;
    // A second match would leave it open whether the replaced bytes are the ones the case means.
    ASSERT_EQ(b.find(c.from, at + 1), std::string::npos) << c.what;
    b.replace(at, c.from.size(), c.to);
    // The unnamed stream is destroyed at the end of the statement, which writes and closes the
    // file before the tool opens it.
    std::ofstream(Path("changed.aex"), std::ios::binary) << b;
    Check({{"info", "changed.aex"}, 1, {}, {c.message}}, Denoir({"info", "changed.aex"}));
  }
}

TEST_F(CliInfo, FilesThatAreNoModuleAreCalledThat) {
  std::ofstream(Path("picture.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n and the rest";
  // Starts with M like a module's "MZ", so a look at the first letter alone would not tell them
  // apart.
  std::ofstream(Path("notes.txt")) << "MODULE is the path of a module\n";
  std::ofstream(Path("empty.aex"));
  fs::create_directories(Path("folder.aex"));
  const std::vector<Expectation> cases = {
      {{"info", "picture.png"}, 1, {"denoir: picture.png: not a module"}},
      {{"info", "notes.txt"}, 1, {"notes.txt: not a module"}},
      {{"info", "empty.aex"}, 1, {"empty.aex: not a module"}},
      {{"info", "folder.aex"}, 1, {"folder.aex: not a module (not a file)"}},
      {{"info", "gone.aex"}, 1, {"cannot load gone.aex: no such file"}},
      {{"render", "--module", "picture.png", "picture.png", "out.png"},
       1,
       {"cannot load picture.png: not a module"}},
  };
  for (const Expectation& e : cases) Expect(e);

  // A file the user may not read is named with the system's reason.
  std::ofstream(Path("locked.aex")) << "MZ";
  fs::permissions(Path("locked.aex"), fs::perms::none);
  // Root can read a file whatever its permissions, so the tool is run as the user chosen here;
  // otherwise the refusal would not occur under root.
  const uid_t user = PermissionUser();
  Check({{"info", "locked.aex"}, 1, {"cannot read locked.aex: Permission denied"}},
        Denoir({"info", "locked.aex"}, user));
}

// One way to damage a module, and what the tool must then say.
struct Damage {
  const char* what;
  // Changes a copy of the sound file in place; the offsets come from the sound file, so they must
  // be used before any step that shortens the copy.
  std::function<void(std::string*, const Layout&)> apply;
  // Text to be found in the tool's error output. One message serves both modules, so it leaves out
  // figures that differ between them.
  const char* message;
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"cut after the DOS header", [](std::string* b, const Layout&) { b->resize(100); },
       "lies past the end of the file"},
      {"cut in half", [](std::string* b, const Layout&) { b->resize(b->size() / 2); },
       "past the end of the file"},
      {"cut inside the DOS header", [](std::string* b, const Layout&) { b->resize(20); },
       "shorter than its 64-byte DOS header"},
      {"PE header far past the end",
       [](std::string* b, const Layout&) { Put32(b, 0x3C, 0xFFFFFFF0u); },
       "its PE header offset 0xFFFFFFF0 lies past the end of the file"},
      {"no PE signature", [](std::string* b, const Layout& l) { (*b)[l.pe] = 'X'; },
       "no PE signature"},
      {"65535 sections", [](std::string* b, const Layout& l) { Put16(b, l.pe + 6, 0xFFFF); },
       "it counts 65535 sections"},
      {"optional header larger than the file",
       [](std::string* b, const Layout& l) { Put16(b, l.pe + 20, 0xFFFF); }, "past the"},
      {"unknown optional header",
       [](std::string* b, const Layout& l) { Put16(b, l.optional, 0x999); },
       "neither PE32 (0x10B) nor PE32+ (0x20B)"},
      {"a section's bytes past the end",
       [](std::string* b, const Layout& l) { Put32(b, l.sections + 20, 0xFFFFFF00u); },
       "section 1 (\".text\") holds"},
      {"resource tree larger than its section",
       [](std::string* b, const Layout& l) { Put32(b, l.directories + 20, 0x7FFFFFFF); },
       "the resource tree (2147483647 bytes at address"},
      {"resource directory of 131070 entries",
       [](std::string* b, const Layout& l) {
         // The directory header counts named entries at +12 and numbered ones at +14; 65535 of
         // each make the 131070 in the message. At 8 bytes an entry, after a 16-byte header, that
         // claims 1 MiB.
         Put16(b, l.resource_tree + 12, 0xFFFF);
         Put16(b, l.resource_tree + 14, 0xFFFF);
       },
       "a resource directory of 131070 entries runs past the resource tree"},
      {"resource tree pointing back at its root",
       [](std::string* b, const Layout& l) {
         const size_t first = l.resource_tree + 16 + 8 * 0;
         // The top bit says that the entry leads to another directory and the lower 31 bits give
         // its offset in the tree. Offset 0 is the root itself, so following it would never end
         // without a limit on depth.
         Put32(b, first + 4, 0x80000000u);
       },
       "a resource has more than three levels"},
      {"resource named past the tree",
       [](std::string* b, const Layout& l) { Put32(b, l.resource_tree + 16, 0xFFFFFFF0u); },
       "a resource name lies outside the resource tree"},
      {"property list renamed",
       [](std::string* b, const Layout& l) {
         // The type entry named "PIPL" is the root's first, a name of four
         // UTF-16 characters after its count.
         const size_t name = l.resource_tree + (U32(*b, l.resource_tree + 16) & 0x7FFFFFFF);
         (*b)[name + 2] = 'X';
       },
       "it holds no property list (no resource of type PIPL)"},
      {"property list counting a billion properties",
       [](std::string* b, const Layout&) {
         cli::PeFile pe;
         std::string error;
         cli::ReadPe(reinterpret_cast<const uint8_t*>(b->data()), b->size(), &pe, &error);
         const cli::PeResource* list = nullptr;
         // The copy is still sound here, so the reader can be used to find the list; its property
         // count is the four bytes at +6. If no list were found, nothing would change and the
         // missing message would fail the test.
         if (cli::FindPiplResource(pe, &list, &error)) Put32(b, list->offset + 6, 1000000000);
       },
       "its property list (resource PIPL"},
  };
  return damages;
}

TEST_F(CliInfo, DamagedModulesAreRefusedWithAReasonAndNeverCrashTheReader) {
  for (const Shipped& m : {kSmart, kClassic}) {
    REQUIRE_MODULE(m);
    const std::string sound = Bytes(m.path);
    const Layout layout(sound);
    // 0 is FileOffset's answer for an address in no section; the damages to the tree would then
    // overwrite the start of the file instead.
    ASSERT_NE(layout.resource_tree, 0u) << m.path;
    for (const Damage& d : Damages()) {
      std::string b = sound;
      d.apply(&b, layout);
      // The reader alone, on a buffer exactly the file's size: under the
      // address sanitizer a read past it fails the test.
      std::vector<uint8_t> exact(b.begin(), b.end());
      cli::PeFile pe;
      std::string error;
      // Kept rather than asserted, because damage inside the property list may leave a file that
      // the reader accepts and the tool refuses later.
      const bool read = cli::ReadPe(exact.data(), exact.size(), &pe, &error);
      std::ofstream(Path("damaged.aex"), std::ios::binary) << b;
      const ToolRun r = Denoir({"info", "damaged.aex"});
      EXPECT_EQ(r.status, 1) << m.path << ", " << d.what << "\n" << r.err;
      EXPECT_NE(r.err.find(d.message), std::string::npos)
          << m.path << ", " << d.what << ": wanted \"" << d.message << "\"\n"
          << r.err;
      EXPECT_NE(r.err.find("damaged.aex"), std::string::npos) << r.err;
      // Where the reader itself refused, the tool must pass on the same reason word for word.
      if (!read) {
        EXPECT_NE(r.err.find("damaged Windows module: " + error), std::string::npos) << r.err;
      }
    }
  }
}

TEST_F(CliInfo, EveryCutOfAModuleIsRefusedOrReadWithinIt) {
  REQUIRE_MODULE(kClassic);
  const std::string sound = Bytes(kClassic.path);
  // Tries each length through the headers, 0 to 1024, then steps of 97 to keep the run short; the
  // step is odd, so the cuts do not keep to aligned offsets. The full length is left out.
  for (size_t size = 0; size < sound.size(); size += size < 1024 ? 1 : 97) {
    // A copy of exactly the cut's size, so that the address sanitizer can catch a read past it. At
    // size 0 the pointer handed to the reader may be null.
    std::vector<uint8_t> cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(size));
    cli::PeFile pe;
    std::string error;
    // Either outcome passes: a refusal must give a reason, and an accepted cut may list only
    // resources that end within the bytes left.
    if (!cli::ReadPe(cut.data(), cut.size(), &pe, &error)) {
      EXPECT_FALSE(error.empty()) << size;
      continue;
    }
    for (const cli::PeResource& r : pe.resources) {
      EXPECT_LE(r.offset + r.size, size) << size;
    }
  }
}

// Gives the tool a module's short name, and the expected names end in .so, so the About text and
// run-time values can be had without the Windows builds; hence no REQUIRE_MODULE.
TEST_F(Cli, InfoShowsTheListTheAboutTextTheParametersAndTheDisagreements) {
  struct Case {
    const char* module;
    std::vector<const char*> expected;
  };
  // The smart module's two flag words differ in two bits: 0x02800440 alone has 0x00800000, the
  // flag only in the list, and 0x02000441 alone has 0x00000001, the one only at run time.
  const Case cases[] = {
      {"smart",
       {"DeNoir_64.so", "name             \"DeNoir\"", "category         \"Dralo\"",
        "match name       \"XQLT Denoir\"", "entry \"8664\"     EntryPointFunc",
        "effect version   1.1.1 release, build 1 (0x00088E01)",
        "global flags 2   0x00001408: PARAM_GROUP_START_COLLAPSED_FLAG, SUPPORTS_SMART_RENDER, "
        "FLOAT_COLOR_AWARE",
        "About\n  DeNoir", "0  layer (the effect's input)",
        "out flags      DISAGREE: \"eGLO\" 0x02800440, run time 0x02000441",
        "only in the list: PiPL_OVERRIDES_OUTDATA_OUTFLAGS", "only at run time: KEEP_RESOURCE_OPEN",
        "version        agree (0x00088E01)"}},
      {"classic",
       {"DENOIR.so", "name             \"Denoir\"", "entry \"wx86\"     main",
        "effect version   1.0.0 release, build 0 (0x00080600)", "About\n  Denoir",
        "1  fixed slider \"Blend With Original\": default 0, valid 0..1",
        "sequence data    65536 bytes of flat data", "out flags      agree (0x00000440)"}},
  };
  for (const Case& c : cases) {
    const ToolRun r = Denoir({"info", c.module});
    // Status 0 holds for the smart module too: a disagreement between list and run time is
    // reported but is no failure, unlike the PROBLEM cases above, which exit with 1.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
  }
  const ToolRun r = Denoir({"info", "nowhere.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot load nowhere.so: no such file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace denoir
