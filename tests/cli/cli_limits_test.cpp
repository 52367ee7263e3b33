// The denoir tool at the edges of a frame: alpha outside 0..1 is counted and
// clamped on request, one 4K frame stays within its memory bound, and frames
// under a limit of the address space are sized before they are read.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"

namespace denoir {
namespace {

TEST_F(Cli, AlphaOutsideTheRangeIsCountedAndClampedOnRequest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Super-white, all negative, NaN in red, and an ordinary pixel.
  const Picture<float> in{4,
                          1,
                          4,
                          {2.0f, 1.0f, 0.5f, 1.0f, -0.5f, -0.25f, -1.0f, 1.0f, nan, 0.5f, 0.25f,
                           1.0f, 0.5f, 0.25f, 0.0f, 1.0f}};
  WritePicture(Path("in.exr"), in, OIIO::TypeDesc::FLOAT);
  const ToolRun plain = Denoir({"render", "in.exr", "plain.exr"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.err.find("3 pixels (1 above 1, 1 below 0, 1 NaN) have alpha outside 0..1"),
            std::string::npos)
      << plain.err;
  const auto kept = ReadPicture<float>(Path("plain.exr"));
  EXPECT_EQ(kept.at(0, 0, 3), 2.0f);
  EXPECT_EQ(kept.at(1, 0, 3), -0.25f);

  const ToolRun clamped = Denoir({"render", "--clamp-alpha", "in.exr", "clamped.exr"});
  ASSERT_EQ(clamped.status, 0) << clamped.err;
  EXPECT_NE(clamped.err.find("clamped to 0..1"), std::string::npos) << clamped.err;
  const ToolRun straight =
      Denoir({"render", "--clamp-alpha", "--straight", "in.exr", "straight.exr"});
  ASSERT_EQ(straight.status, 0) << straight.err;

  // Associated colour stays colour × the module's alpha; alpha is clamped,
  // NaN stays NaN. Straight colour stays the module's.
  const auto a = ReadPicture<float>(Path("clamped.exr"));
  const auto s = ReadPicture<float>(Path("straight.exr"));
  const float premultiplied[4][4] = {{2.0f, 1.0f, 0.5f, 1.0f},
                                     {0.0f, 0.0f, 0.0f, 0.0f},
                                     {nan, nan, nan, nan},  // 0 × NaN
                                     {0.5f, 0.25f, 0.0f, 0.5f}};
  const float straight_values[4][4] = {{1.0f, 0.5f, 0.25f, 1.0f},
                                       {0.0f, 0.0f, 0.0f, 0.0f},
                                       {0.0f, 0.0f, 0.0f, nan},
                                       {1.0f, 0.5f, 0.0f, 0.5f}};
  for (int x = 0; x < 4; ++x) {
    for (int c = 0; c < 4; ++c) {
      const float want_a = premultiplied[x][c], want_s = straight_values[x][c];
      EXPECT_TRUE(std::isnan(want_a) ? std::isnan(a.at(x, 0, c)) : a.at(x, 0, c) == want_a)
          << x << " " << c << ": " << a.at(x, 0, c);
      EXPECT_TRUE(std::isnan(want_s) ? std::isnan(s.at(x, 0, c)) : s.at(x, 0, c) == want_s)
          << x << " " << c << ": " << s.at(x, 0, c);
    }
  }

  // A sequence says it once, in its summary.
  fs::create_directories(Path("seq"));
  for (int f = 1; f <= 3; ++f) {
    WritePicture(Path("seq/in_000" + std::to_string(f) + ".exr"), in, OIIO::TypeDesc::FLOAT);
  }
  const ToolRun seq = Denoir({"render", "seq/in_####.exr", "seq/out_####.exr"});
  ASSERT_EQ(seq.status, 0) << seq.err;
  EXPECT_NE(seq.err.find("3 of 3 frames: 9 pixels (3 above 1, 3 below 0, 3 NaN)"),
            std::string::npos)
      << seq.err;
  EXPECT_EQ(seq.err.find("alpha outside"), seq.err.rfind("alpha outside")) << seq.err;
}

// ---------------------------------------------------------------------------
// Memory of one frame.

// The peak resident memory of the tool rendering in to out, in bytes, from
// the child's own accounting.
size_t PeakOfRender(const fs::path& dir, const std::string& in, const std::string& out,
                    const char* jobs = "1") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "w", stderr)) _exit(126);
    execl(DENOIR_TOOL, DENOIR_TOOL, "render", "--force", "--quiet", "--jobs", jobs, in.c_str(),
          out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << in;
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

TEST_F(Cli, OneUhdHalfFrameCostsItsPixelsAndTwoHostWorlds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers keep memory of their own";
#endif
  constexpr int w = 3840, h = 2160;
  {
    // A flare-like ramp over black with a little noise, half float, zip.
    std::vector<float> px(static_cast<size_t>(w) * h * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        const float d = std::hypot(x - w / 2.0f, y - h / 2.0f) / h;
        const float glow = std::exp(-6 * d) + (rng() % 64) / 4096.0f;
        p[0] = glow;
        p[1] = glow * 0.6f;
        p[2] = glow * 0.3f;
        p[3] = 1.0f;
      }
    }
    auto out = OIIO::ImageOutput::create("exr");
    OIIO::ImageSpec image_spec(w, h, 4, OIIO::TypeDesc::HALF);
    ASSERT_TRUE(out->open(Path("uhd.exr").string(), image_spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
    ASSERT_TRUE(out->close());
    WritePicture(Path("tiny.exr"), Picture<float>{2, 2, 4, std::vector<float>(16, 0.5f)},
                 OIIO::TypeDesc::HALF);
  }
  // The process itself (libraries, threads) is what a tiny frame costs.
  const size_t base = PeakOfRender(dir_, "tiny.exr", "tiny_out.exr");
  const size_t peak = PeakOfRender(dir_, "uhd.exr", "uhd_out.exr");
  const size_t decoded = static_cast<size_t>(w) * h * 4 * 2;
  const size_t world = static_cast<size_t>(w) * h * sizeof(PF_PixelFloat);
  // The frame's own buffers, and the codec's working memory on top: OpenEXR
  // keeps line buffers for each of its threads, about 3 MiB each at this
  // width.
  const size_t bound = decoded + 2 * world;
  const size_t codec = size_t{4} << 20;
  const size_t threads = std::max(1u, std::thread::hardware_concurrency());
  RecordProperty("frame_mib", std::to_string((peak - base) >> 20));
  RecordProperty("bound_mib", std::to_string(bound >> 20));
  EXPECT_LE(peak - base, bound + threads * codec)
      << "frame " << ((peak - base) >> 20) << " MiB, bound " << (bound >> 20) << " MiB";

  // A job's memory stays flat from frame to frame: three frames in a row
  // cost what one does (nothing of a frame is kept past it but the reused
  // buffers).
  for (int f = 1; f <= 3; ++f)
    fs::create_symlink("uhd.exr", Path("seq_000" + std::to_string(f) + ".exr"));
  const size_t sequence = PeakOfRender(dir_, "seq_####.exr", "out_####.exr");
  EXPECT_LE(sequence, peak + (peak - base) / 8)
      << "three frames " << (sequence >> 20) << " MiB, one " << (peak >> 20) << " MiB";
}

// ---------------------------------------------------------------------------
// Frames under a limit of the address space (ulimit -v), as farm nodes and
// shared machines set it. The files are small (one colour, compressed); the
// pixels they declare are not.

// A picture of one colour, written a row at a time.
void WriteFlat(const fs::path& path, int width, int height, OIIO::TypeDesc type) {
  auto out = OIIO::ImageOutput::create("openexr");
  OIIO::ImageSpec image_spec(width, height, 4, type);
  image_spec.attribute("compression", "zip");
  ASSERT_TRUE(out->open(path.string(), image_spec)) << out->geterror();
  std::vector<float> row(static_cast<size_t>(width) * 4);
  for (size_t i = 0; i < row.size(); ++i) row[i] = i % 4 == 3 ? 1.0f : 0.25f;
  for (int y = 0; y < height; ++y) {
    ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, row.data()));
  }
  ASSERT_TRUE(out->close());
}

// The tool with args in dir under ulimit -v kib.
ToolRun UnderAddressLimit(const fs::path& dir, size_t kib, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      "bash", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", DENOIR_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(dir, argv);
}

// A small first frame and 4K frames after it, half and float: the default
// number of jobs is sized for the largest frame of the plan, not the first,
// and frames that do not fit beside the ones under way wait for them (also
// at a --jobs that asks for more at once than fit) rather than fail.
TEST_F(Cli, JobsAreSizedForTheLargestFrameAndWaitForMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own reservations exceed an address-space limit";
#endif
  WriteFlat(Path("f_1.exr"), 64, 64, OIIO::TypeDesc::HALF);
  WriteFlat(Path("f_2.exr"), 3840, 2160, OIIO::TypeDesc::HALF);
  WriteFlat(Path("f_3.exr"), 3840, 2160, OIIO::TypeDesc::FLOAT);
  for (int f = 4; f <= 12; ++f) {
    fs::copy_file(Path(f % 3 == 0   ? "f_3.exr"
                       : f % 3 == 1 ? "f_1.exr"
                                    : "f_2.exr"),
                  Path("f_" + std::to_string(f) + ".exr"));
  }
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "12"}}) {
    std::vector<std::string> args = {"render", "--force"};
    args.insert(args.end(), jobs.begin(), jobs.end());
    args.insert(args.end(), {"f_#.exr", "o_#.exr"});
    const ToolRun r = UnderAddressLimit(dir_, 3500000, args);
    Check({args, 0, {"12 of 12 frames rendered"}, {}, {"memory", "failed"}}, r);
  }
}

// A 4K float frame under address-space limits from too little for it to
// plenty: each is rendered, or refused from its header with the figures;
// none passes the check and then runs out of memory.
TEST_F(Cli, TheEstimateHoldsUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own reservations exceed an address-space limit";
#endif
  WriteFlat(Path("float.exr"), 3840, 2160, OIIO::TypeDesc::FLOAT);
  const std::string refused =
      " MiB of memory for its pixels and the host's two worlds, more than the ";
  int rendered = 0;
  for (size_t kib = 1250000; kib <= 2000000; kib += 75000) {
    SCOPED_TRACE(kib);
    const ToolRun r = UnderAddressLimit(dir_, kib, {"render", "--force", "float.exr", "out.exr"});
    if (r.status == 0) {
      ++rendered;
      continue;
    }
    Check({{"render", "float.exr", "out.exr"},
           1,
           {"denoir: float.exr: needs ", refused, " this process may use\n"}},
          r);
    EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
  }
  // The issue's own limit has room for it.
  EXPECT_EQ(UnderAddressLimit(dir_, 2000000, {"render", "--force", "float.exr", "out.exr"}).status,
            0);
  EXPECT_GT(rendered, 0);
}

}  // namespace
}  // namespace denoir
