// What the denoir tool does with files that are wrong and places it cannot
// write: each refused with the file's name and the reason (the system's
// reason for file errors, the library's text folded in), printed once;
// outputs replaced only when allowed, inputs never.
#include <Imath/half.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace denoir {
namespace {

// Files that are damaged or hostile are refused with the reason; nothing is
// left half written and no input is written over.
TEST_F(Cli, HostileFilesAreRefusedWithTheReason) {
  // Netpbm headers are plain text, so any size can be claimed in a few bytes.
  std::ofstream(Path("zero.ppm"), std::ios::binary) << "P6\n0 0\n255\n";
  std::ofstream(Path("terabytes.ppm"), std::ios::binary)
      << "P6\n1000000 1000000\n255\n\x01\x02\x03";
  std::ofstream(Path("overflow.ppm"), std::ios::binary) << "P6\n4294967295 4294967295\n255\n\x01";
  std::ofstream(Path("short.ppm"), std::ios::binary) << "P6\n64 64\n255\n\x01\x02\x03\x04";
  std::ofstream(Path("empty.png"), std::ios::binary);
  WritePicture(Path("ok.png"), RandomPicture<uint8_t>(6, 4, 4, 21, 255), OIIO::TypeDesc::UINT8);
  const std::string ok = ReadAll(Path("ok.png"));

  struct Refused {
    std::vector<std::string> args;
    const char* message;
  };
  const Refused refused[] = {
      {{"zero.ppm", "out.png"}, "zero.ppm: holds no pixels: its header declares 0x0"},
      {{"terabytes.ppm", "out.png"},
       "terabytes.ppm: is 1000000x1000000 pixels, more than the 268435456 pixels the tool takes"},
      {{"overflow.ppm", "out.png"}, "overflow.ppm:"},
      {{"short.ppm", "out.png"}, "short.ppm: cannot read its pixels"},
      {{"empty.png", "out.png"}, "empty.png:"},
      {{"ok.png", "/proc/denoir-out.png"},
       "/proc/denoir-out.png: cannot write in the folder /proc"},
      {{"ok.png", "ok.png", "--force"}, "the tool never writes over an input"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = Denoir(args);
    EXPECT_EQ(r.status, 1) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png"))) << c.message;
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << c.message;
  }
  EXPECT_EQ(ReadAll(Path("ok.png")), ok);
  EXPECT_FALSE(fs::exists("/proc/denoir-out.png"));
}

TEST_F(Cli, BadInputNamesTheFileAndTheReasonAndWritesNothing) {
  WritePicture(Path("good.png"), RandomPicture<uint8_t>(16, 16, 4, 1, 255), OIIO::TypeDesc::UINT8);
  WritePicture(Path("wide.tif"), RandomPicture<uint16_t>(8, 8, 4, 1, 65535),
               OIIO::TypeDesc::UINT16);
  WritePicture(Path("narrow.png"), RandomPicture<uint8_t>(49, 49, 4, 1, 255),
               OIIO::TypeDesc::UINT8);
  const std::string png = ReadAll(Path("good.png"));
  std::ofstream(Path("truncated.png"), std::ios::binary) << png.substr(0, png.size() / 2);
  std::ofstream(Path("text.png")) << "this is no picture\n";
  std::ofstream(Path("data.xyz")) << "nor this\n";
  fs::create_directories(Path("folder.png"));

  const std::string png_leak = DamagedPngEnvironment(dir_).front();

  struct Case {
    std::vector<std::string> args;
    const char* message;
    std::vector<std::string> env = {};
  };
  const Case cases[] = {
      {{"missing.png", "out.png"}, "missing.png: no such file"},
      {{"folder.png", "out.png"}, "folder.png: is a folder"},
      {{"truncated.png", "out.png"}, "truncated.png: cannot read its pixels", {png_leak}},
      {{"text.png", "out.png"}, "text.png: not an image OpenImageIO can read"},
      {{"data.xyz", "out.png"}, "data.xyz: not an image OpenImageIO can read"},
      {{"good.png", "nowhere/out.png"}, "nowhere/out.png: its folder nowhere does not exist"},
      {{"good.png", "out.jpg"}, "out.jpg: the jpeg format cannot hold the alpha channel"},
      {{"good.png", "out.xyz"}, "out.xyz: no image format is known for its name"},
      {{"good.png", "folder.png"}, "folder.png: is a folder"},
      {{"--module", "classic", "wide.tif", "out.png"},
       "wide.tif: holds 16-bit samples and the classic module renders 8 bits only"},
      {{"--module", "classic", "--downsample", "1/49", "narrow.png", "out.png"},
       "narrow.png: downsampled, its 49x49 pixels leave none to render"},
      {{"--module", "nowhere/DeNoir_64.so", "good.png", "out.png"},
       "cannot load nowhere/DeNoir_64.so: no such file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = Denoir(args, c.env);
    EXPECT_EQ(r.status, 1) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png"))) << c.message;
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << c.message;
  }
  EXPECT_EQ(ReadAll(Path("good.png")), png);
}

TEST_F(Cli, ExistingOutputIsKeptUnlessForcedAndAnInputNeverWrittenOver) {
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(16, 16, 4, 1, 255), OIIO::TypeDesc::UINT8);
  std::ofstream(Path("out.png")) << "keep me";
  ToolRun r = Denoir({"render", "in.png", "out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.png: already exists (--force overwrites it)"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadAll(Path("out.png")), "keep me");

  r = Denoir({"render", "--force", "in.png", "out.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPicture<uint8_t>(Path("out.png")).width, 16);

  const std::string input = ReadAll(Path("in.png"));
  fs::create_hard_link(Path("in.png"), Path("link.png"));
  for (const char* target : {"in.png", "./in.png", "link.png"}) {
    r = Denoir({"render", "--force", "in.png", target});
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_NE(r.err.find("the tool never writes over an input"), std::string::npos) << r.err;
  }
  // In sequences too: the same frame's input, and another frame's.
  WritePicture(Path("s1.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  WritePicture(Path("s11.png"), RandomPicture<uint8_t>(4, 4, 4, 2, 255), OIIO::TypeDesc::UINT8);
  const std::string s1 = ReadAll(Path("s1.png")), s11 = ReadAll(Path("s11.png"));
  r = Denoir({"render", "--force", "--frames", "1,11", "s%d.png", "s%d.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("frame 1: s1.png: is the input s1.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing rendered"), std::string::npos) << r.err;
  r = Denoir({"render", "--force", "--frames", "1,11", "s%d.png", "s1%d.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("frame 1: s11.png: is the input s11.png"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("s111.png")));
  EXPECT_EQ(ReadAll(Path("s1.png")), s1);
  EXPECT_EQ(ReadAll(Path("s11.png")), s11);
  EXPECT_EQ(ReadAll(Path("in.png")), input);
}

// An output that is a symbolic link to nothing is there before the render:
// it is named for what it is, and replaced only when that is asked for.
TEST_F(Cli, AnOutputThatIsALinkToNothingIsNamedSo) {
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(8, 8, 4, 1, 255), OIIO::TypeDesc::UINT8);
  fs::create_symlink("gone.png", Path("out.png"));
  ToolRun r = Denoir({"render", "in.png", "out.png"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("denoir: out.png: is a symbolic link to gone.png, which does not exist "
                       "(--force replaces the link)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("appeared"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("out.png"))));
  // --skip-existing: a link to nothing is no complete output.
  r = Denoir({"render", "--skip-existing", "in.png", "out.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("out.png: is not complete (is a symbolic link to gone.png"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadPicture<uint8_t>(Path("out.png")).width, 8);
  EXPECT_FALSE(fs::exists(Path("gone.png")));
}

// The output folder moved away, or replaced by another, while a sequence
// renders: the render stops there once, as at a full disk, and the frames
// under way leave no temporary file in the folder they were written in.
TEST_F(Cli, AnOutputFolderMovedOrReplacedStopsTheSequenceOnce) {
  fs::copy_file(DENOIR_FAULT_MODULE, Path("faulty.so"));
  fs::copy_file(fs::path(DENOIR_TOOL).parent_path() / "DeNoir_64.pipl", Path("faulty.pipl"));
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(8, 8, 4, 1, 255), OIIO::TypeDesc::UINT8);
  for (int f = 1; f <= 8; ++f)
    fs::copy_file(Path("in.png"), Path("s_" + std::to_string(f) + ".png"));
  for (const char* fault : {"move-folder", "replace-folder"}) {
    for (const char* jobs : {"1", "3"}) {
      fs::remove_all(Path("out"));
      fs::remove_all(Path("out.moved"));
      fs::create_directories(Path("out"));
      const std::vector<std::string> args = {"render", "--module", "./faulty.so",
                                             "--jobs", jobs,       "--frames",
                                             "1-8",    "s_%d.png", "out/k_%d.png"};
      const ToolRun r = Denoir(args, {std::string("DENOIR_CLI_FAULT=") + fault});
      const std::string line = std::string(fault) + " --jobs " + jobs + "\n" + r.err;
      EXPECT_EQ(r.status, 1) << line;
      EXPECT_EQ(Occurrences(r.err, "its folder out was moved, removed or replaced while rendering"),
                1u)
          << line;
      EXPECT_NE(r.err.find("stopped at the first frame that could not be written"),
                std::string::npos)
          << line;
      // Nothing went into a new folder of the same name.
      EXPECT_TRUE(!fs::exists(Path("out")) || fs::is_empty(Path("out"))) << line;
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << line;
    }
  }
}

// Lines the run printed on standard error.
size_t Lines(const std::string& err) { return Occurrences(err, "\n"); }

// File errors as a user meets them: the system's reason, the error once, and
// for a sequence one error before any frame rather than one per frame.
TEST_F(Cli, FileErrorsGiveTheSystemsReasonOnce) {
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(8, 8, 4, 1, 255), OIIO::TypeDesc::UINT8);
  for (int f = 1; f <= 6; ++f)
    fs::copy_file(Path("in.png"), Path("s_" + std::to_string(f) + ".png"));
  fs::copy_file(Path("in.png"), Path("locked.png"));
  fs::permissions(Path("locked.png"), fs::perms::owner_read);
  fs::create_directories(Path("ro"));
  fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    Expectation e;
    const char* once;  // the text that is printed exactly once
  };
  const Case cases[] = {
      {{{"render", "in.png", "ro/out.png"},
        1,
        {"denoir: ro/out.png: cannot write in the folder ro: Permission denied",
         "denoir: nothing rendered"}},
       "Permission denied"},
      {{{"render", "in.png", "ro/out.exr"},
        1,
        {"denoir: ro/out.exr: cannot write in the folder ro: Permission denied"}},
       "Permission denied"},
      {{{"render", "--force", "--frames", "1-6", "s_%d.png", "ro/k_%d.png"},
        1,
        {"denoir: cannot write in the folder ro: Permission denied", "denoir: nothing rendered"},
        {},
        {"frame 1", "frame 2"}},
       "Permission denied"},
      {{{"render", "locked.png", "out.png"},
        1,
        {"denoir: locked.png: cannot be read: Permission denied"}},
       "Permission denied"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Denoir(c.e.args, PermissionUser());
    Check(c.e, r);
    EXPECT_EQ(Occurrences(r.err, c.once), 1u) << CommandLine(c.e.args) << "\n" << r.err;
  }
  EXPECT_TRUE(fs::is_empty(Path("ro")));
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

// The exit status of the shell below when the file system cannot be made.
constexpr int kNoMount = 99;

// Runs the tool in a mount namespace of its own (unshare, as a user
// namespace's root) where mount (a shell command) has put a file system on
// the folder "mounted"; false when no namespace or mount can be made here.
bool RunMounted(const fs::path& dir, const std::string& mount, const std::vector<std::string>& args,
                ToolRun* r) {
  std::vector<std::string> argv = {
      "unshare",
      "-rm",
      "sh",
      "-c",
      mount + " || exit " + std::to_string(kNoMount) + "; exec \"$0\" \"$@\"",
      DENOIR_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  *r = RunProgram(dir, argv);
  return r->status != kNoMount && r->err.find("unshare:") == std::string::npos;
}

// Folders on a read-only file system and on a full one: the system's reason,
// once; a sequence into the read-only one is refused before its first frame,
// one into the full one stops at the first frame that does not fit.
TEST_F(Cli, ReadOnlyAndFullFileSystemsAreNamed) {
  // Noise does not compress: each output is larger than the full one holds.
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(128, 128, 4, 1, 255), OIIO::TypeDesc::UINT8);
  for (int f = 1; f <= 4; ++f) {
    fs::copy_file(Path("in.png"), Path("s_" + std::to_string(f) + ".png"));
  }
  fs::create_directories(Path("mounted"));
  const std::string read_only = "mount --bind mounted mounted && mount -o remount,bind,ro mounted";
  const std::string full = "mount -t tmpfs -o size=32k tmpfs mounted";
  struct Case {
    const std::string& mount;
    Expectation e;
    const char* once;
  };
  const Case cases[] = {
      {read_only,
       {{"render", "in.png", "mounted/out.png"},
        1,
        {"denoir: mounted/out.png: cannot write in the folder mounted: Read-only file system",
         "nothing rendered"}},
       "Read-only file system"},
      {read_only,
       {{"render", "--frames", "1-4", "s_%d.png", "mounted/k_%d.png"},
        1,
        {"denoir: cannot write in the folder mounted: Read-only file system", "nothing rendered"},
        {},
        {"frame 1", "frame 2"}},
       "Read-only file system"},
      {full,
       {{"render", "in.png", "mounted/out.png"},
        1,
        {"denoir: mounted/out.png: cannot write it: No space left on device"}},
       "No space left on device"},
      {full,
       {{"render", "in.png", "mounted/out.exr"},
        1,
        {"denoir: mounted/out.exr: cannot write it: No space left on device"}},
       "No space left on device"},
      // Written by its writer by name: the reason found by asking for room.
      {full,
       {{"render", "in.png", "mounted/out.tif"},
        1,
        {"denoir: mounted/out.tif: cannot write it: No space left on device"}},
       "No space left on device"},
      {full,
       {{"render", "--jobs", "1", "--frames", "1-4", "s_%d.png", "mounted/k_%d.png"},
        1,
        {"denoir: frame 1: mounted/k_1.png: cannot write it: No space left on device",
         "stopped at the first frame that could not be written: 3 not started"},
        {},
        {"frame 2"}},
       "No space left on device"},
  };
  for (const Case& c : cases) {
    ToolRun r;
    if (!RunMounted(dir_, c.mount, c.e.args, &r)) {
      GTEST_SKIP() << "no mount namespace here: " << r.err;
    }
    Check(c.e, r);
    EXPECT_EQ(Occurrences(r.err, c.once), 1u) << CommandLine(c.e.args) << "\n" << r.err;
  }
  // What the tool wrote went into the namespace's mounts; the folder itself
  // is as it was.
  EXPECT_TRUE(fs::is_empty(Path("mounted")));
}

// Runs the tool with files limited to limit bytes: a write past it fails
// with the system's "File too large", as a full disk fails with "No space
// left on device", half way through a file.
// The signal a write past the limit raises keeps its default action (ending
// the process), as a shell leaves it: the tool itself ignores it, so that the
// write fails and is reported.
ToolRun WithFileSizeLimit(rlim_t limit, const std::function<ToolRun()>& run) {
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  void (*handler)(int) = signal(SIGXFSZ, SIG_DFL);
  struct rlimit small = old;
  small.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &small);
  ToolRun r = run();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, handler);
  return r;
}

TEST_F(Cli, AWriteThatFailsHalfWayGivesTheSystemsReasonAndStopsTheSequence) {
  // Noise does not compress: each output is far larger than the limit.
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(64, 64, 4, 3, 255), OIIO::TypeDesc::UINT8);
  for (int f = 1; f <= 6; ++f)
    fs::copy_file(Path("in.png"), Path("s_" + std::to_string(f) + ".png"));
  fs::create_directories(Path("out"));
  struct Case {
    Expectation e;
    const char* once;
  };
  const Case cases[] = {
      {{{"render", "in.png", "out/a.png"},
        1,
        {"denoir: out/a.png: cannot write it: File too large"}},
       "File too large"},
      {{{"render", "in.png", "out/a.exr"},
        1,
        {"denoir: out/a.exr: cannot write it: File too large"}},
       "File too large"},
      {{{"render", "in.png", "out/a.tif"},
        1,
        {"denoir: out/a.tif: cannot write it: File too large"}},
       "File too large"},
      // The first frame that fails stops the sequence: no frame starts after it.
      {{{"render", "--jobs", "1", "--frames", "1-6", "s_%d.png", "out/k_%d.png"},
        1,
        {"denoir: frame 1: out/k_1.png: cannot write it: File too large", "0 of 6 frames rendered",
         "1 failed", "stopped at the first frame that could not be written: 5 not started"},
        {},
        {"frame 2"}},
       "File too large"},
      {{{"render", "--jobs", "3", "--frames", "1-6", "s_%d.png", "out/k_%d.png"},
        1,
        {"cannot write it: File too large",
         "stopped at the first frame that could not be written"}},
       "File too large"},
  };
  for (const Case& c : cases) {
    const ToolRun r = WithFileSizeLimit(4096, [&] { return Denoir(c.e.args); });
    Check(c.e, r);
    EXPECT_EQ(Occurrences(r.err, c.once), 1u) << CommandLine(c.e.args) << "\n" << r.err;
    EXPECT_TRUE(fs::is_empty(Path("out"))) << CommandLine(c.e.args);
    // Every frame that failed is named, the reason said by the first.
    const size_t named = Occurrences(r.err, ": cannot write it");
    const size_t failed = r.err.find(" failed");
    if (failed != std::string::npos) {
      const size_t number = r.err.rfind(", ", failed) + 2;
      EXPECT_EQ(std::to_string(named), r.err.substr(number, failed - number)) << r.err;
    }
  }
}

// A damaged PNG is one line in the tool's words with libpng's text in it,
// never libpng's own lines beside it.
TEST_F(Cli, LibraryErrorsAreFoldedIntoTheOneMessage) {
  WritePicture(Path("good.png"), RandomPicture<uint8_t>(64, 64, 4, 5, 255), OIIO::TypeDesc::UINT8);
  const std::string png = ReadAll(Path("good.png"));
  std::ofstream(Path("cut.png"), std::ios::binary) << png.substr(0, png.size() / 2);
  std::string scrambled = png;
  for (size_t i = 120; i < 400; ++i) scrambled[i] = static_cast<char>(i * 7);
  std::ofstream(Path("scrambled.png"), std::ios::binary) << scrambled;
  for (int f = 1; f <= 3; ++f)
    fs::copy_file(Path("cut.png"), Path("s_" + std::to_string(f) + ".png"));
  const std::vector<std::string> env = DamagedPngEnvironment(dir_);
  const std::vector<std::string> raw = {"libpng error", "libpng warning", "\nPNG library error"};
  struct Case {
    Expectation e;
    size_t lines;
  };
  const Case cases[] = {
      {{{"render", "cut.png", "out.png"},
        1,
        {"denoir: cut.png: cannot read its pixels: PNG read error: IDAT: Read error: hit end of "
         "file"},
        {},
        raw},
       1},
      {{{"render", "scrambled.png", "out.png"}, 1, {"denoir: scrambled.png: "}, {}, raw}, 1},
      {{{"render", "--quiet", "s_%d.png", "out_%d.png"},
        1,
        {"frame 1: s_1.png: cannot read its pixels: PNG read error", "frame 3: s_3.png"},
        {},
        raw},
       4},
  };
  for (const Case& c : cases) {
    const ToolRun r = Denoir(c.e.args, env);
    Check(c.e, r);
    EXPECT_EQ(Lines(r.err), c.lines) << CommandLine(c.e.args) << "\n" << r.err;
  }
}

}  // namespace
}  // namespace denoir
