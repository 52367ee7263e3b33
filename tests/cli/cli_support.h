// What the denoir tool's end-to-end suites share: running the built tool (as
// another user too), a table's expectations of what it prints and returns,
// pictures written and read with OpenImageIO, the core's result for them,
// and a fixture with a folder per test.
#ifndef DENOIR_TESTS_CLI_SUPPORT_H
#define DENOIR_TESTS_CLI_SUPPORT_H

#include <Imath/half.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/denoir_core.h"

namespace denoir {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Running the tool.

struct ToolRun {
  int status = -1;
  std::string out, err;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The user id of "nobody", under which a test run as root meets the
// permissions a user meets.
constexpr uid_t kNobody = 65534;
constexpr uid_t kSameUser = static_cast<uid_t>(-1);

// The user a permission case runs as: nobody when the tests run as root (as
// root every folder is writable), else the user running them.
inline uid_t PermissionUser() { return geteuid() == 0 ? kNobody : kSameUser; }

// Runs the program with argv (its path first) in dir; env entries are
// NAME=VALUE; as the user uid when one is given (the test must then run as
// root).
inline ToolRun RunProgram(const fs::path& dir, const std::vector<std::string>& argv_text,
                          const std::vector<std::string>& env = {}, uid_t uid = kSameUser) {
  const fs::path out = dir / ".stdout", err = dir / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    if (uid != kSameUser && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(125);
    std::vector<char*> argv;
    for (const std::string& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  ToolRun r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// Runs the tool with args in dir, as RunProgram does.
inline ToolRun RunTool(const fs::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, uid_t uid = kSameUser) {
  std::vector<std::string> argv = {DENOIR_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(dir, argv, env, uid);
}

// One command line and what it must print and return: every text of err on
// standard error, of out on standard output; none of absent on either.
struct Expectation {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> err = {};
  std::vector<std::string> out = {};
  std::vector<std::string> absent = {};
};

inline std::string CommandLine(const std::vector<std::string>& args) {
  std::string line = "denoir";
  for (const std::string& a : args) line += " " + a;
  return line;
}

inline void Check(const Expectation& e, const ToolRun& r) {
  const std::string line = CommandLine(e.args);
  EXPECT_EQ(r.status, e.status) << line << "\n" << r.err;
  for (const std::string& text : e.err) {
    EXPECT_NE(r.err.find(text), std::string::npos)
        << line << ": wanted \"" << text << "\" on standard error:\n"
        << r.err;
  }
  for (const std::string& text : e.out) {
    EXPECT_NE(r.out.find(text), std::string::npos)
        << line << ": wanted \"" << text << "\" on standard output:\n"
        << r.out;
  }
  for (const std::string& text : e.absent) {
    EXPECT_EQ((r.err + r.out).find(text), std::string::npos)
        << line << ": \"" << text << "\" printed:\n"
        << r.err << r.out;
  }
}

// The environment of a run that reads a damaged PNG: OpenImageIO's PNG
// reader leaks its error text when libpng gives up on a file (it leaves by
// longjmp); under LeakSanitizer that one leak is set aside, found by a full
// stack, and the sanitizer says nothing of it.
inline std::vector<std::string> DamagedPngEnvironment(const fs::path& dir) {
  const fs::path file = dir / ".lsan.supp";
  std::ofstream(file) << "leak:OpenImageIO_v2_4::PNGInput::PngReadCallback\n";
  return {"LSAN_OPTIONS=suppressions=" + file.string() +
          ":fast_unwind_on_malloc=0:print_suppressions=0"};
}

// How often text occurs in s.
inline size_t Occurrences(const std::string& s, const std::string& text) {
  size_t n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Images.

// Pixels as a file holds them: RGBA (or fewer channels) of one sample type.
template <typename T>
struct Picture {
  int width = 0, height = 0, channels = 4;
  std::vector<T> samples;
  T& at(int x, int y, int c) {
    return samples[(static_cast<size_t>(y) * width + x) * channels + c];
  }
  T at(int x, int y, int c) const {
    return samples[(static_cast<size_t>(y) * width + x) * channels + c];
  }
};

template <typename T>
void WritePicture(const fs::path& path, const Picture<T>& p, OIIO::TypeDesc file_type) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out) << OIIO::geterror();
  OIIO::ImageSpec image_spec(p.width, p.height, p.channels, file_type);
  if (p.channels == 4) image_spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(out->open(path.string(), image_spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc(OIIO::BaseTypeFromC<T>::value), p.samples.data()))
      << out->geterror();
  ASSERT_TRUE(out->close());
}

// Reads a result as it is stored, straight, with its stored type.
template <typename T>
Picture<T> ReadPicture(const fs::path& path, OIIO::TypeDesc* stored = nullptr) {
  Picture<T> p;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
  if (!in) return p;
  const OIIO::ImageSpec& image_spec = in->spec();
  if (stored) *stored = image_spec.format;
  p.width = image_spec.width;
  p.height = image_spec.height;
  p.channels = image_spec.nchannels;
  p.samples.resize(static_cast<size_t>(p.width) * p.height * p.channels);
  EXPECT_TRUE(in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc(OIIO::BaseTypeFromC<T>::value),
                             p.samples.data()))
      << in->geterror();
  return p;
}

template <typename T>
Picture<T> RandomPicture(int width, int height, int channels, uint32_t seed, T max_value) {
  Picture<T> p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.samples.resize(static_cast<size_t>(width) * height * channels);
  std::mt19937 rng(seed);
  for (T& s : p.samples) {
    if constexpr (std::is_floating_point_v<T>) {
      s = static_cast<T>(std::uniform_real_distribution<double>(-0.25, 1.5)(rng));
    } else {
      s = static_cast<T>(rng() % (static_cast<uint32_t>(max_value) + 1));
    }
  }
  // Corners the rules treat apart: black, and black with zero alpha.
  if (channels == 4) {
    for (int c = 0; c < 4; ++c) p.at(0, 0, c) = 0;
    for (int c = 0; c < 3; ++c) p.at(1, 0, c) = 0;
  }
  return p;
}

// ---------------------------------------------------------------------------
// What the core makes of pixels: a host world over ARGB pixels built from the
// file's RGBA, converted in place.

template <typename Pixel>
void CoreInPlace(std::vector<Pixel>& pixels, int width, int height, PixelFormatCode format) {
  std::vector<uint8_t> table(kDivisionTableSize);
  BuildDivisionTable(table.data());
  PF_EffectWorld world{};
  world.data = pixels.data();
  world.width = width;
  world.height = height;
  world.rowbytes = static_cast<A_long>(width * sizeof(Pixel));
  RemoveBlackInPlace(&world, table.data(), format);
}

// The 16-bit file mapping, written out here from its definition.
inline uint16_t Host16(uint16_t v) {
  return static_cast<uint16_t>((uint32_t{v} * 32768 + 32767) / 65535);
}
inline uint16_t File16(uint16_t h) {
  return static_cast<uint16_t>((uint32_t{h} * 65535 + 16384) / 32768);
}

// A sample taken as it is.
inline constexpr auto kSame = [](auto v) { return v; };

// The core's result for an RGBA picture: each sample taken into a host ARGB
// pixel by to_host, the pixels then converted in place.
template <typename Pixel, typename Sample, typename ToHost>
std::vector<Pixel> Core(const Picture<Sample>& in, PixelFormatCode format, ToHost to_host) {
  std::vector<Pixel> px(static_cast<size_t>(in.width) * in.height);
  for (size_t i = 0; i < px.size(); ++i) {
    const Sample* s = &in.samples[i * 4];
    px[i] = Pixel{to_host(s[3]), to_host(s[0]), to_host(s[1]), to_host(s[2])};
  }
  CoreInPlace(px, in.width, in.height, format);
  return px;
}

// Holds a result's RGBA samples, bit for bit, against host pixels taken back
// into samples by to_file.
template <typename Sample, typename Pixel, typename ToFile>
void ExpectSamples(const Picture<Sample>& out, const std::vector<Pixel>& px, ToFile to_file) {
  ASSERT_EQ(out.samples.size(), px.size() * 4);
  for (size_t i = 0; i < px.size(); ++i) {
    const Sample expected[4] = {to_file(px[i].red), to_file(px[i].green), to_file(px[i].blue),
                                to_file(px[i].alpha)};
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(std::memcmp(&out.samples[i * 4 + c], &expected[c], sizeof(Sample)), 0)
          << "pixel " << i << " channel " << c << ": " << +out.samples[i * 4 + c] << " for "
          << +expected[c];
    }
  }
}

// The core's 8-bit result for an RGBA picture, as RGBA.
inline Picture<uint8_t> Core8(const Picture<uint8_t>& in) {
  const auto px = Core<PF_Pixel>(in, PixelFormat8, kSame);
  Picture<uint8_t> out = in;
  for (size_t i = 0; i < px.size(); ++i) {
    uint8_t* d = &out.samples[i * 4];
    d[0] = px[i].red;
    d[1] = px[i].green;
    d[2] = px[i].blue;
    d[3] = px[i].alpha;
  }
  return out;
}

// ---------------------------------------------------------------------------
// A folder per test, open to every user so that a run as nobody can reach
// it; no temporary file of the tool may be left in it.

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("denoir-cli-" + std::to_string(getpid()) + "-" +
                                        info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::all);
  }
  void TearDown() override {
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << "temporary files left behind";
    std::error_code ec;
    // Folders a test made read-only must be writable again to go.
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
    }
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }
  ToolRun Denoir(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 uid_t uid = kSameUser) const {
    return RunTool(dir_, args, env, uid);
  }
  ToolRun Denoir(const std::vector<std::string>& args, uid_t uid) const {
    return RunTool(dir_, args, {}, uid);
  }
  void Expect(const Expectation& e, uid_t uid = kSameUser) const {
    Check(e, Denoir(e.args, {}, uid));
  }

  // Files that the tool's temporary-file naming would give, anywhere below.
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.find(".denoir-partial-") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  fs::path dir_;
};

}  // namespace denoir

#endif
