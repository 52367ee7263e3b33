// Damaged files and limits through the built tool: pictures and modules cut
// short, libraries that are no effect module, an output folder that is not
// there, and a frame larger than the memory the process may use. Each is
// refused with its reason, exit status 1, and nothing written.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace denoir {
namespace {

void Cut(const fs::path& from, const fs::path& to, size_t keep) {
  const std::string bytes = ReadAll(from);
  std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes.substr(0, keep);
}

// A 10-bit DPX, as film scans come, cut anywhere in its pixels is refused
// with what its header promises; its reader alone would decode it and leave
// the missing rows as whatever memory held. An output cut short is not kept
// by --skip-existing but made again.
TEST_F(Cli, DpxCutShortIsRefusedAsInputAndNotKeptAsOutput) {
  const auto picture = RandomPicture<uint16_t>(97, 61, 4, 8, 65535);
  auto out = OIIO::ImageOutput::create("dpx");
  OIIO::ImageSpec image_spec(97, 61, 4, OIIO::TypeDesc::UINT16);
  image_spec.attribute("oiio:BitsPerSample", 10);
  image_spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(out->open(Path("scan.dpx").string(), image_spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT16, picture.samples.data()));
  ASSERT_TRUE(out->close());
  const size_t size = fs::file_size(Path("scan.dpx"));
  ASSERT_EQ(Denoir({"render", "scan.dpx", "whole.png"}).status, 0);

  for (size_t keep : {size / 2, size * 9 / 10, size * 99 / 100, size - 4, size_t{3000}}) {
    SCOPED_TRACE(keep);
    Cut(Path("scan.dpx"), Path("cut.dpx"), keep);
    Check({{"render", "--force", "cut.dpx", "cut.png"},
           1,
           {"denoir: cut.dpx: is cut short: its header promises",
            "the file ends at byte " + std::to_string(keep)}},
          Denoir({"render", "--force", "cut.dpx", "cut.png"}));
    EXPECT_FALSE(fs::exists(Path("cut.png")));
  }

  ASSERT_EQ(Denoir({"render", "scan.dpx", "keyed.dpx"}).status, 0);
  const std::string whole = ReadAll(Path("keyed.dpx"));
  Cut(Path("keyed.dpx"), Path("keyed.dpx"), whole.size() * 99 / 100);
  Check({{"render", "--skip-existing", "scan.dpx", "keyed.dpx"},
         0,
         {"keyed.dpx: is not complete (is cut short: its header promises"}},
        Denoir({"render", "--skip-existing", "scan.dpx", "keyed.dpx"}));
  EXPECT_EQ(ReadAll(Path("keyed.dpx")).size(), whole.size());
  Check({{"render", "--skip-existing", "scan.dpx", "keyed.dpx"}, 0, {"nothing to render"}},
        Denoir({"render", "--skip-existing", "scan.dpx", "keyed.dpx"}));
}

// ---------------------------------------------------------------------------
// Lengths a header declares beyond its file.

// Bytes of little-endian and big-endian numbers.
std::string Little32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
std::string Big32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// An EXR attribute: name, type, size and value.
std::string ExrAttribute(const std::string& name, const std::string& type,
                         const std::string& value) {
  return name + '\0' + type + '\0' + Little32(static_cast<uint32_t>(value.size())) + value;
}

// A one-pixel scan-line EXR of about 5 KB, written byte by byte; with a
// declared size, its last attribute, "comments", claims that many bytes.
std::string SmallExr(std::optional<uint32_t> declared) {
  const std::string box(16, '\0');  // (0, 0) to (0, 0)
  std::string h = std::string("\x76\x2f\x31\x01", 4) + Little32(2);
  h += ExrAttribute("channels", "chlist",
                    std::string("Y\0", 2) + Little32(1) + std::string(4, '\0') + Little32(1) +
                        Little32(1) + std::string(1, '\0'));
  h += ExrAttribute("compression", "compression", std::string(1, '\0'));
  h += ExrAttribute("dataWindow", "box2i", box) + ExrAttribute("displayWindow", "box2i", box);
  h += ExrAttribute("lineOrder", "lineOrder", std::string(1, '\0'));
  h += ExrAttribute("pixelAspectRatio", "float", Little32(0x3f800000));
  h += ExrAttribute("screenWindowCenter", "v2f", std::string(8, '\0'));
  h += ExrAttribute("screenWindowWidth", "float", Little32(0x3f800000));
  h += ExrAttribute("owner", "string", std::string(5000, 'x'));
  if (declared) return h + std::string("comments\0string\0", 16) + Little32(*declared) + "abc";
  h += '\0';
  // The offset table's one entry, then the line: y, size, one half (0.5).
  const uint32_t line = static_cast<uint32_t>(h.size() + 8);
  return h + Little32(line) + Little32(0) + Little32(0) + Little32(2) + std::string("\0\x38", 2);
}

// The file at path with bytes inserted at offset.
void Insert(const fs::path& path, size_t at, const std::string& bytes) {
  std::string whole = ReadAll(path);
  whole.insert(at, bytes);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
}

// Runs the tool in dir and answers its exit status, standard error, and its
// peak resident memory from its own accounting.
ToolRun PeakRun(const fs::path& dir, const std::vector<std::string>& args, size_t* peak) {
  const fs::path err = dir / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen(err.c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(DENOIR_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  *peak = static_cast<size_t>(usage.ru_maxrss) * 1024;
  ToolRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = ReadAll(err);
  return r;
}

// A few kilobytes that declare gigabytes are refused from their size, with
// the figures, before an image library allocates what they declare: an EXR
// attribute (the reader would take 2 GiB for it), a PNG text chunk (libpng
// likewise), a DPX file's user data (4 GiB). A sequence of them stays as
// small, and such a file where an output is does not count as complete. The
// same files with lengths within them render.
TEST_F(Cli, LengthsAHeaderDeclaresBeyondItsFileAreRefusedUnallocated) {
  std::ofstream(Path("fine.exr"), std::ios::binary) << SmallExr(std::nullopt);
  std::ofstream(Path("huge.exr"), std::ios::binary) << SmallExr(0x7fffffff);
  EXPECT_LT(fs::file_size(Path("huge.exr")), size_t{8} << 10);
  for (const char* name : {"fine.png", "huge.png"}) {
    WritePicture(Path(name), RandomPicture<uint8_t>(8, 8, 4, 3, 255), OIIO::TypeDesc::UINT8);
  }
  // A compressed text chunk right after the image header (at byte 33).
  Insert(Path("huge.png"), 33, Big32(0x7ffffff0) + "zTXt" + std::string("Comment\0\0xxxx", 13));
  const auto dpx = RandomPicture<uint16_t>(8, 8, 3, 5, 65535);
  for (const char* name : {"fine.dpx", "huge.dpx"})
    WritePicture(Path(name), dpx, OIIO::TypeDesc::UINT16);
  {
    // The generic header's user data size (byte 32), in the file's byte order.
    std::string bytes = ReadAll(Path("huge.dpx"));
    const bool big = bytes.compare(0, 4, "SDPX") == 0;
    bytes.replace(32, 4, big ? Big32(0xF0000000) : Little32(0xF0000000));
    std::ofstream(Path("huge.dpx"), std::ios::binary | std::ios::trunc) << bytes;
  }
  const size_t bound = size_t{1} << 30;  // the tool itself takes a tenth of it
  struct Case {
    const char* in;
    std::string declared;
  } cases[] = {
      {"huge.exr", "the attribute \"comments\" (string) of 2147483647 bytes at byte "},
      {"huge.png", "the chunk zTXt of 2147483632 bytes at byte 33"},
      {"huge.dpx", "user data of 4026531840 bytes at byte 2048"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    size_t peak = 0;
    const ToolRun r = PeakRun(dir_, {"render", c.in, "out.exr"}, &peak);
    const std::string size = std::to_string(fs::file_size(Path(c.in)));
    Check({{"render", c.in, "out.exr"},
           1,
           {std::string("denoir: ") + c.in + ": is damaged: its header declares " + c.declared,
            ", and the file ends at byte " + size}},
          r);
    EXPECT_LT(peak, bound) << c.in << ": " << (peak >> 20) << " MiB";
    EXPECT_FALSE(fs::exists(Path("out.exr")));
    const std::string fine = std::string("fine") + fs::path(c.in).extension().string();
    EXPECT_EQ(Denoir({"render", "--force", fine, "fine_out.exr"}).status, 0) << fine;
  }

  // A sequence of such frames at the default number of jobs.
  for (int f = 1; f <= 3; ++f)
    fs::copy_file(Path("huge.exr"), Path("seq_" + std::to_string(f) + ".exr"));
  size_t peak = 0;
  const ToolRun seq = PeakRun(dir_, {"render", "seq_#.exr", "o_#.exr"}, &peak);
  EXPECT_EQ(seq.status, 1) << seq.err;
  EXPECT_EQ(Occurrences(seq.err, "is damaged: its header declares"), 3u) << seq.err;
  EXPECT_LT(peak, bound) << (peak >> 20) << " MiB";

  // Where an output is, --skip-existing does not keep it.
  WritePicture(Path("in.exr"), RandomPicture<float>(2, 2, 4, 9, 1.0f), OIIO::TypeDesc::HALF);
  fs::copy_file(Path("huge.exr"), Path("kept.exr"));
  Check({{"render", "--skip-existing", "in.exr", "kept.exr"},
         0,
         {"kept.exr: is not complete (is damaged: its header declares the attribute"}},
        Denoir({"render", "--skip-existing", "in.exr", "kept.exr"}));
}

// A DPX header's sizes are held as it declares them, in counts that cannot
// wrap: a picture too large is refused with its declared size, never called
// one without pixels nor given a byte count wrapped past 2^64.
TEST_F(Cli, DpxOfAHugeDeclaredSizeIsRefusedWithThatSize) {
  const auto picture = RandomPicture<uint16_t>(8, 4, 3, 9, 65535);
  auto out = OIIO::ImageOutput::create("dpx");
  OIIO::ImageSpec image_spec(8, 4, 3, OIIO::TypeDesc::UINT16);
  image_spec.attribute("oiio:BitsPerSample", 10);
  ASSERT_TRUE(out->open(Path("small.dpx").string(), image_spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT16, picture.samples.data()));
  ASSERT_TRUE(out->close());
  const std::string bytes = ReadAll(Path("small.dpx"));
  const bool big_endian = bytes.compare(0, 4, "SDPX") == 0;
  auto put = [&](std::string& header, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      header[at + static_cast<size_t>(i)] =
          static_cast<char>(v >> (big_endian ? 24 - 8 * i : 8 * i));
    }
  };
  const uint32_t sizes[][2] = {
      {0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {65536, 65536}, {1u << 30, 32}};
  for (const auto& size : sizes) {
    const std::string declared = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    SCOPED_TRACE(declared);
    std::string huge = bytes;
    put(huge, 772, size[0]);
    put(huge, 776, size[1]);
    std::ofstream(Path("huge.dpx"), std::ios::binary | std::ios::trunc) << huge;
    // As an input, and as an output a check finds.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", "huge.dpx", "out.png"},
          std::vector<std::string>{"check", "huge.dpx", "huge.dpx"}}) {
      Check({args,
             1,
             {"denoir: huge.dpx: ",
              "is " + declared + " pixels, more than the 268435456 pixels the tool takes"},
             {},
             {"holds no pixels", "18446744"}},
            Denoir(args));
    }
    EXPECT_FALSE(fs::exists(Path("out.png")));
  }
}

// A MIP-mapped file whose levels past the first were never written (what a
// writer given the texture's description and one level leaves) is not
// complete: the check reads every level the file claims.
TEST_F(Cli, AFileWithoutTheMipLevelsItClaimsIsNotKept) {
  WritePicture(Path("in.exr"), RandomPicture<float>(32, 16, 4, 2, 1.0f), OIIO::TypeDesc::HALF);
  auto out = OIIO::ImageOutput::create("openexr");
  OIIO::ImageSpec image_spec(32, 16, 4, OIIO::TypeDesc::HALF);
  image_spec.tile_width = image_spec.tile_height = 16;
  image_spec.attribute("textureformat", "Plain Texture");  // MIP-mapped
  ASSERT_TRUE(out->open(Path("out.exr").string(), image_spec)) << out->geterror();
  OIIO::ImageSpec held = image_spec;
  held.set_format(OIIO::TypeDesc::FLOAT);
  std::vector<float> pixels(32 * 16 * 4, 0.5f);
  ASSERT_TRUE(OIIO::ImageBuf(held, pixels.data()).write(out.get())) << out->geterror();
  ASSERT_TRUE(out->close()) << out->geterror();
  out.reset();  // OpenEXR finishes the file as its writer goes
  auto in = OIIO::ImageInput::open(Path("out.exr").string());
  ASSERT_TRUE(in && in->seek_subimage(0, 1)) << OIIO::geterror();  // it claims level 1
  const ToolRun r = Denoir({"render", "--skip-existing", "in.exr", "out.exr"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("out.exr: is not complete (the last row of its MIP level 1"),
            std::string::npos)
      << r.err;
}

// A copy of the smart module, with its property list beside it.
void CopyModule(const fs::path& to) {
  fs::copy_file(DENOIR_NATIVE_BIN "/DeNoir_64.so", to, fs::copy_options::overwrite_existing);
  fs::copy_file(DENOIR_NATIVE_BIN "/DeNoir_64.pipl", fs::path(to).replace_extension(".pipl"),
                fs::copy_options::overwrite_existing);
}

// A module cut short is refused from its own headers before the loader
// maps it (which would fault on the missing pages), by info and by render.
TEST_F(Cli, AModuleCutShortIsRefusedBeforeItIsLoaded) {
  CopyModule(Path("m.so"));
  CopyModule(Path("t.so"));
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  ASSERT_EQ(Denoir({"info", "./m.so"}).status, 0);
  const size_t size = fs::file_size(Path("m.so"));
  for (size_t keep : {size_t{10}, size_t{64}, size_t{2000}, size_t{20000}, size / 2, size - 1}) {
    SCOPED_TRACE(keep);
    Cut(Path("m.so"), Path("t.so"), keep);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "./t.so"},
          std::vector<std::string>{"render", "--module", "./t.so", "in.png", "out.png"}}) {
      Check({args, 1, {"denoir: cannot load ./t.so: damaged shared object: its "}}, Denoir(args));
    }
    EXPECT_FALSE(fs::exists(Path("out.png")));
  }
}

// The path of the library that holds OpenImageIO: a shared object nobody
// here wrote.
std::string LibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OIIO::openimageio_version), &info) == 0) return "";
  return info.dli_fname ? info.dli_fname : "";
}

// Libraries of other kinds are named for what they are: the frei0r filter
// is described by its own plug-in information, a library without a property
// list is no effect module, and a debug file is neither.
TEST_F(Cli, InfoNamesTheFrei0rFilterOtherLibrariesAndDebugFiles) {
  const std::string frei0r = DENOIR_NATIVE_BIN "/../lib/frei0r-1/denoir.so";
  CopyModule(Path("m.so"));
  fs::copy_file(DENOIR_NATIVE_BIN "/DeNoir_64.so", Path("bare.so"));
  ASSERT_EQ(RunProgram(dir_, {"objcopy", "--only-keep-debug", "m.so", "m.so.debug"}).status, 0);
  const std::string library = LibraryPath();
  ASSERT_FALSE(library.empty());
  const Expectation cases[] = {
      {{"info", frei0r},
       0,
       {},
       {"frei0r plug-in, for FFmpeg, MLT", "name             \"denoir\"",
        "type             filter (one input)", "colour model     RGBA8888",
        "0  double \"blend\": "},
       {"property list"}},
      {{"render", "--module", frei0r, "in.png", "out.png"},
       1,
       {"it is a frei0r plug-in, for FFmpeg, MLT and the other frei0r hosts, not an effect module "
        "(denoir info describes it)"}},
      {{"info", library}, 1, {"not an effect module (a library without a property list"}},
      {{"info", "./bare.so"}, 1, {"./bare.so: not an effect module"}},
      {{"info", "./m.so.debug"},
       1,
       {"./m.so.debug: a debug file (the debug information split from a module), not a module; "
        "its module is ./m.so"}},
  };
  for (const Expectation& e : cases) Check(e, Denoir(e.args));
  const std::string windows_debug = DENOIR_WIN64_MODULE ".debug";
  if (fs::exists(windows_debug)) {
    Check({{"info", windows_debug},
           1,
           {"a debug file (the debug information split from a module), not a module; its module "
            "is " DENOIR_WIN64_MODULE}},
          Denoir({"info", windows_debug}));
  }
}

// An output folder that is not there is one error for the whole sequence.
TEST_F(Cli, AMissingOutputFolderIsSaidOnce) {
  for (int f = 1; f <= 12; ++f) {
    WritePicture(Path("in_" + std::to_string(f) + ".png"),
                 RandomPicture<uint8_t>(4, 4, 4, static_cast<uint32_t>(f), 255),
                 OIIO::TypeDesc::UINT8);
  }
  const ToolRun r = Denoir({"render", "--frames", "1-12", "in_%d.png", "keyed/k_%d.png"});
  Check({{}, 1, {"denoir: keyed/k_%d.png: its folder keyed does not exist", "nothing rendered"}},
        r);
  EXPECT_EQ(Occurrences(r.err, "does not exist"), 1u) << r.err;
}

// A frame that needs more memory than the process may use (here under an
// address-space limit) is refused from its header, with the figures, before
// its pixels are read: a small file may declare a picture of 16384x16384.
TEST_F(Cli, AFrameLargerThanTheMemoryAllowedIsRefusedBeforeItIsRead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own reservations exceed an address-space limit";
#endif
  auto out = OIIO::ImageOutput::create("openexr");
  OIIO::ImageSpec image_spec(16384, 16384, 1, OIIO::TypeDesc::HALF);
  image_spec.channelnames = {"Y"};
  image_spec.attribute("compression", "zip");
  ASSERT_TRUE(out->open(Path("huge.exr").string(), image_spec)) << out->geterror();
  const std::vector<float> row(16384, 0.5f);
  for (int y = 0; y < 16384; ++y) {
    ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, row.data()));
  }
  ASSERT_TRUE(out->close());
  EXPECT_LT(fs::file_size(Path("huge.exr")), size_t{16} << 20);
  const ToolRun r = RunProgram(dir_, {"bash", "-c", "ulimit -v 8000000 && exec \"$0\" \"$@\"",
                                      DENOIR_TOOL, "render", "huge.exr", "out.exr"});
  Check({{},
         1,
         {"denoir: huge.exr: needs ",
          "GiB of memory for its pixels and the host's two worlds, more than the ",
          "GiB this process may use"}},
        r);
  EXPECT_FALSE(fs::exists(Path("out.exr")));
}

}  // namespace
}  // namespace denoir
