// The denoir tool with sequences and movies as the other tools write them:
// frames below zero as printf, oiiotool and FFmpeg name them, '@' padding,
// and a movie's frames taken as the frames of a sequence.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace denoir {
namespace {

// Runs a program the test needs to make its files; fails the test if it fails.
void Make(const fs::path& dir, const std::vector<std::string>& argv) {
  const ToolRun r = RunProgram(dir, argv);
  ASSERT_EQ(r.status, 0) << CommandLine(argv) << "\n" << r.err;
}

// The 8-bit RGBA the render is given for a picture of the file: its colour,
// and full alpha where it has none.
Picture<uint8_t> Rgba(const OIIO::ImageSpec& s, const std::vector<uint8_t>& samples) {
  Picture<uint8_t> p;
  p.width = s.width;
  p.height = s.height;
  p.samples.resize(static_cast<size_t>(p.width) * p.height * 4, 255);
  for (size_t i = 0; i < p.samples.size() / 4; ++i) {
    for (int c = 0; c < std::min(s.nchannels, 4); ++c) {
      p.samples[i * 4 + c] = samples[i * s.nchannels + c];
    }
  }
  return p;
}

// Subimage of a file as OpenImageIO's reader gives it.
Picture<uint8_t> ReadSubimage(const fs::path& path, int subimage) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
  if (!in || !in->seek_subimage(subimage, 0)) {
    ADD_FAILURE() << path << " has no subimage " << subimage;
    return {};
  }
  const OIIO::ImageSpec s = in->spec();
  std::vector<uint8_t> samples(s.image_pixels() * s.nchannels);
  EXPECT_TRUE(in->read_image(subimage, 0, 0, s.nchannels, OIIO::TypeDesc::UINT8, samples.data()))
      << in->geterror();
  return Rgba(s, samples);
}

// The rule's 8-bit result for the picture at path (its first subimage).
Picture<uint8_t> Keyed(const fs::path& path, int subimage = 0) {
  return Core8(ReadSubimage(path, subimage));
}

void ExpectPicture(const fs::path& path, const Picture<uint8_t>& expected) {
  const Picture<uint8_t> got = ReadPicture<uint8_t>(path);
  EXPECT_EQ(got.width, expected.width) << path;
  EXPECT_EQ(got.channels, 4) << path;
  EXPECT_EQ(got.samples, expected.samples) << path;
}

// Frames below zero are named as printf's %04d names them, the minus sign
// counted in the width: oiiotool's sequence -3 to 1 of o_%04d.png is
// o_-003.png ... o_0001.png; the tool reads it, writes its own outputs under
// the same names, and oiiotool reads those back. Names the tool gave such
// frames before (the sign in front of the full width, -0002) are still read.
TEST_F(Cli, FramesBelowZeroAreNamedAsTheOtherToolsNameThem) {
  Make(dir_,
       {"oiiotool", "--frames", "-3-1", "--pattern", "constant:color={(FRAME_NUMBER+4)/8},0.5,0.25",
        "6x4", "3", "-d", "uint8", "-o", "o_%04d.png"});
  const std::vector<std::string> written = {"-003", "-002", "-001", "0000", "0001"};
  for (const std::string& n : written) ASSERT_TRUE(fs::exists(Path("o_" + n + ".png"))) << n;

  const Expectation cases[] = {
      {{"render", "o_####.png", "k_####.png"},
       0,
       {"frame -3: o_-003.png -> k_-003.png", "5 of 5 frames rendered"},
       {},
       {"missing", "-0003"}},
      {{"render", "--frames=-3--1", "o_%04d.png", "p_%04d.png"},
       0,
       {"frame -1: o_-001.png -> p_-001.png", "3 of 3 frames rendered"}},
  };
  for (const Expectation& e : cases) Expect(e);
  for (const std::string& n : written) {
    ExpectPicture(Path("k_" + n + ".png"), Keyed(Path("o_" + n + ".png")));
  }
  EXPECT_TRUE(fs::exists(Path("p_-003.png")));
  EXPECT_FALSE(fs::exists(Path("k_-0003.png")));
  // oiiotool finds every output by its own names.
  Make(dir_, {"oiiotool", "--frames", "-3-1", "k_%04d.png", "--ch", "A", "-o", "a_%04d.tif"});
  for (const std::string& n : written) EXPECT_TRUE(fs::exists(Path("a_" + n + ".tif"))) << n;

  // The tool's older names, found on disk and by --frames; where both names
  // of a frame are there, the one the other tools give it is read.
  uint32_t seed = 1;
  for (const char* name : {"l_-0002.png", "l_-0001.png", "l_0000.png"}) {
    WritePicture(Path(name), RandomPicture<uint8_t>(5, 3, 4, seed++, 255), OIIO::TypeDesc::UINT8);
  }
  Expect({{"render", "l_####.png", "m_####.png"},
          0,
          {"frame -2: l_-0002.png -> m_-002.png", "3 of 3 frames rendered"},
          {},
          {"missing"}});
  ExpectPicture(Path("m_-001.png"), Keyed(Path("l_-0001.png")));
  WritePicture(Path("l_-002.png"), RandomPicture<uint8_t>(5, 3, 4, 99, 255), OIIO::TypeDesc::UINT8);
  Expect({{"render", "--frames=-2-0", "l_####.png", "n_####.png"},
          0,
          {"frame -2: l_-002.png -> n_-002.png", "3 of 3 frames rendered"}});
  ExpectPicture(Path("n_-002.png"), Keyed(Path("l_-002.png")));
}

// '@' pads one digit each, as oiiotool writes it (flare.@@@@.png is
// flare.0001.png); a file that is there under a name with '@' (logo@2x.png)
// is that one image, and into a single image '@' is part of OUT's name.
TEST_F(Cli, AtSignsPadOneDigitEach) {
  Make(dir_,
       {"oiiotool", "--frames", "8-11", "--pattern", "constant:color={FRAME_NUMBER/12},0.25,0.5",
        "5x3", "3", "-d", "uint8", "-o", "flare.@@@@.png"});
  ASSERT_TRUE(fs::exists(Path("flare.0008.png")));
  const Expectation cases[] = {
      {{"render", "flare.@@@@.png", "keyed.@@@.png"},
       0,
       {"frame 10: flare.0010.png -> keyed.010.png", "4 of 4 frames rendered"}},
      {{"render", "--frames", "9-10", "flare.@@@@.png", "k_%02d.png"},
       0,
       {"2 of 2 frames rendered"}},
      {{"render", "flare.@@@@.png", "single.png"}, 2, {"OUT needs one too"}},
  };
  for (const Expectation& e : cases) Expect(e);
  for (int f = 8; f <= 11; ++f) {
    char in[32], out[32];
    std::snprintf(in, sizeof in, "flare.%04d.png", f);
    std::snprintf(out, sizeof out, "keyed.%03d.png", f);
    ExpectPicture(Path(out), Keyed(Path(in)));
  }
  EXPECT_TRUE(fs::exists(Path("k_09.png")));

  fs::copy_file(Path("flare.0008.png"), Path("logo@2x.png"));
  Expect({{"render", "logo@2x.png", "keyed@2x.png"}, 0, {"logo@2x.png -> keyed@2x.png"}});
  ExpectPicture(Path("keyed@2x.png"), Keyed(Path("flare.0008.png")));
}

// The environment of a run that opens a movie: OpenImageIO 2.4's FFmpeg
// reader leaks its codec context at each open; under LeakSanitizer that leak
// is set aside, found by a full stack.
std::vector<std::string> MovieEnvironment(const fs::path& dir) {
  const fs::path file = dir / ".lsan-movie.supp";
  std::ofstream(file) << "leak:OpenImageIO_v2_4::FFmpegInput::open\n";
  return {"LSAN_OPTIONS=suppressions=" + file.string() +
          ":fast_unwind_on_malloc=0:print_suppressions=0"};
}

// The rule's 8-bit result for frame (from 1) of a movie, as oiiotool reads
// it: the same reader, in a program of its own.
Picture<uint8_t> KeyedMovieFrame(const fs::path& dir, const std::string& movie, int frame) {
  const std::string name = ".frame-" + std::to_string(frame) + ".png";
  Make(dir, {"oiiotool", "--no-autopremult", movie, "--subimage", std::to_string(frame - 1), "-o",
             name});
  return Keyed(dir / name);
}

// A movie FFmpeg writes, each frame unlike the others.
void WriteMovie(const fs::path& dir, const std::string& name, const std::vector<std::string>& codec,
                int frames) {
  std::vector<std::string> argv = {
      "ffmpeg",
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "nullsrc=s=32x16:r=10,geq=r='mod(X*10+N*37\\,256)':g='mod(Y*15+N*11\\,256)':"
      "b='mod((X+Y)*5+N*90\\,256)'",
      "-frames:v",
      std::to_string(frames)};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.push_back(name);
  Make(dir, argv);
}

std::string FrameName(const char* pattern, int frame) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, frame);
  return name;
}

// A movie's frames are a sequence, numbered from 1 as FFmpeg numbers them
// when it writes them out as images: each frame is rendered into its own
// file of OUT's pattern, as the same frame of FFmpeg's images would be.
TEST_F(Cli, MovieFramesRenderAsASequence) {
  struct Movie {
    std::string name;
    std::vector<std::string> codec;
  };
  // Codecs that hold no frame back, 32 pixels wide: OpenImageIO 2.4's
  // FFmpeg reader gives wrong last frames of a stream with B-frames (it does
  // not drain the decoder; such movies are refused, below), and at some
  // widths that are no multiple of 16 it corrupts its own memory.
  const Movie movies[] = {
      {"clip.mov", {"-c:v", "qtrle", "-pix_fmt", "rgb24"}},
      {"clip.avi", {"-c:v", "png", "-pix_fmt", "rgb24"}},
      {"clip.gif", {}},
  };
  constexpr int kFrames = 6;
  const std::vector<std::string> env = MovieEnvironment(dir_);
  auto expect = [&](const Expectation& e) { Check(e, Denoir(e.args, env)); };
  for (const Movie& m : movies) {
    SCOPED_TRACE(m.name);
    WriteMovie(dir_, m.name, m.codec, kFrames);
    const std::string out = "k_" + m.name.substr(5) + "_####.png";
    expect({{"render", "--jobs", "3", m.name, out},
            0,
            {"frame 1: " + m.name + " -> k_" + m.name.substr(5) + "_0001.png",
             "6 of 6 frames rendered"},
            {},
            {"parts"}});
    for (int f = 1; f <= kFrames; ++f) {
      ExpectPicture(Path(FrameName(("k_" + m.name.substr(5) + "_%04d.png").c_str(), f)),
                    KeyedMovieFrame(dir_, m.name, f));
    }
    EXPECT_FALSE(fs::exists(Path("k_" + m.name.substr(5) + "_0000.png")));
    EXPECT_FALSE(fs::exists(Path("k_" + m.name.substr(5) + "_0007.png")));
  }

  // The lossless movie's frame f is FFmpeg's image f.
  Make(dir_, {"ffmpeg", "-v", "error", "-i", "clip.mov", "ff_%04d.png"});
  ASSERT_EQ(Denoir({"render", "ff_####.png", "kff_####.png"}).status, 0);
  for (int f = 1; f <= kFrames; ++f) {
    EXPECT_EQ(ReadPicture<uint8_t>(Path(FrameName("kff_%04d.png", f))).samples,
              ReadPicture<uint8_t>(Path(FrameName("k_mov_%04d.png", f))).samples)
        << "frame " << f;
  }

  // Into one file a movie is refused, with the way to a movie out.
  const Expectation cases[] = {
      {{"render", "clip.mov", "k.exr"},
       2,
       {"clip.mov: is a movie of 6 frames", "frame pattern", "frei0r/README.md"}},
      {{"render", "clip.gif", "k.png"}, 2, {"clip.gif: is a movie of 6 frames"}},
      {{"render", "--frames", "2-3,9", "clip.mov", "f_%02d.exr"},
       1,
       {"2 of 3 frames rendered", "frame 9: clip.mov: has no frame 9 (a movie of frames 1 to 6)"}},
      // Frames past its ends are said as a sequence's frames with no file:
      // the first few, then how many more, not a line each.
      {{"render", "--frames", "0-100000", "clip.mov", "m_%06d.png"},
       1,
       {"frame 0: clip.mov: has no frame 0 (a movie of frames 1 to 6)",
        "frame 10: clip.mov: has no frame 10",
        "denoir: ... and 99990 more that the movie does not hold (frames 0,7-100000)\n",
        "6 of 100001 frames rendered"},
       {},
       {"has no frame 11 "}},
      {{"render", "--frames", "50-60", "clip.mov", "n_%02d.png"},
       1,
       {"denoir: clip.mov: has none of the 11 frames --frames names (50-60; a movie of frames 1 "
        "to 6)\n"}},
      // H.264 with B-frames (FFmpeg's default), whose last frames the reader
      // gives wrong, and even without them (the reader cannot tell): refused.
      {{"render", "clip_bf.mp4", "bf_####.png"},
       1,
       {"clip_bf.mp4: is a movie in H.264", "last frames", "`ffmpeg -i clip_bf.mp4 f_%04d.png`"}},
      {{"render", "clip_nobf.mp4", "bf_####.png"}, 1, {"clip_nobf.mp4: is a movie in H.264"}},
      // A sequence of movies: each frame is a movie, not a picture.
      {{"render", "clip_####.mov", "s_####.png"}, 1, {"clip_0001.mov: is a movie of 6 frames"}},
  };
  fs::copy_file(Path("clip.mov"), Path("clip_0001.mov"));
  WriteMovie(dir_, "clip_bf.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, kFrames);
  WriteMovie(dir_, "clip_nobf.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0"},
             kFrames);
  for (const Expectation& e : cases) expect(e);
  EXPECT_FALSE(fs::exists(Path("bf_0001.png")));
  EXPECT_FALSE(fs::exists(Path("k.exr")));
  EXPECT_FALSE(fs::exists(Path("k.png")));
  EXPECT_TRUE(fs::exists(Path("f_03.exr")));
  EXPECT_FALSE(fs::exists(Path("f_01.exr")));
  EXPECT_FALSE(fs::exists(Path("s_0001.png")));
}

// A movie's render resumes and is checked and submitted as a sequence's:
// its outputs are the frames of OUT's pattern.
TEST_F(Cli, MovieRendersResumeAndAreCheckedAsSequences) {
  WriteMovie(dir_, "clip.mov", {"-c:v", "qtrle", "-pix_fmt", "rgb24"}, 5);
  const std::vector<std::string> env = MovieEnvironment(dir_);
  ASSERT_EQ(Denoir({"render", "--jobs", "1", "clip.mov", "one_####.exr"}, env).status, 0);
  const std::string whole3 = ReadAll(Path("one_0003.exr"));
  fs::remove(Path("one_0003.exr"));
  std::ofstream(Path("one_0005.exr"), std::ios::binary) << whole3.substr(0, whole3.size() / 2);
  const Expectation cases[] = {
      {{"check", "clip.mov", "one_####.exr"},
       1,
       {"one_0005.exr: not complete"},
       {"2 of 5 outputs of one_####.exr are not there or not complete: frames 3,5"}},
      {{"render", "--skip-existing", "clip.mov", "one_####.exr"},
       0,
       {"2 of 2 frames rendered", "3 kept (--skip-existing)"}},
      {{"check", "clip.mov", "one_####.exr"},
       0,
       {},
       {"5 of 5 outputs of one_####.exr are there and complete"}},
      {{"render", "--skip-existing", "clip.mov", "one_####.exr"}, 0, {"nothing to render"}},
      {{"submit", "--dry-run", "--chunk", "2", "clip.mov", "two_####.exr"},
       0,
       {},
       {"  1-2\n  3-4\n  5\n", "--frames=\"$frames\" -- clip.mov 'two_####.exr'",
        "check -- clip.mov 'two_####.exr'"}},
  };
  for (const Expectation& e : cases) Check(e, Denoir(e.args, env));
  // The files do not depend on how many frames render at once.
  ASSERT_EQ(Denoir({"render", "--jobs", "5", "clip.mov", "five_####.exr"}, env).status, 0);
  for (int f = 1; f <= 5; ++f) {
    EXPECT_EQ(ReadPicture<float>(Path(FrameName("five_%04d.exr", f))).samples,
              ReadPicture<float>(Path(FrameName("one_%04d.exr", f))).samples)
        << "frame " << f;
  }
}

}  // namespace
}  // namespace denoir
