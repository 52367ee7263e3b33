// One frame through the denoir tool, end to end: the built executable run on
// images the tests write with OpenImageIO, its results read back and held
// against the core's, at each depth, through both modules, and with a module
// that fails.
#include <Imath/half.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace denoir {
namespace {

// Runs the built tool on a picture the test has just written and holds the file it leaves against
// the core's answer for the same samples, computed in this process. A rendering test writes its
// input, calls Denoir with a command line, asserts the exit status with the tool's standard error
// as the message, and then reads the result back. The order matters: a failed run ends the test
// before a file that may not be there is opened. Beside the samples, the tests check the stored
// sample type, the image windows, the channel count and the words of the messages. The fixture at
// the end swaps in a module that fails on request, and its tests look at exit status and message
// instead of pixels.
TEST_F(Cli, SmartEightBitEqualsTheCore) {
  const auto in = RandomPicture<uint8_t>(37, 23, 4, 1, 255);
  WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT8);
  const ToolRun r = Denoir({"render", "in.png", "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<uint8_t>(Path("out.png"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::UINT8);
  ASSERT_EQ(out.channels, 4);
  EXPECT_EQ(out.samples, Core8(in).samples);
}

// The core works on host levels and the file holds file levels, so two mappings are in play:
// Host16 takes the file's samples to the core's input, and File16 takes the core's pixels back
// before they are compared. A tool that used another rounding in either direction would differ
// here even with a correct module.
TEST_F(Cli, SmartSixteenBitEqualsTheCoreThroughTheMapping) {
  const auto in = RandomPicture<uint16_t>(29, 17, 4, 2, 65535);
  WritePicture(Path("in.tif"), in, OIIO::TypeDesc::UINT16);
  const ToolRun r = Denoir({"render", "in.tif", "out.tif"});
  ASSERT_EQ(r.status, 0) << r.err;

  const auto px = Core<PF_Pixel16>(in, PixelFormat16, Host16);
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<uint16_t>(Path("out.tif"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::UINT16);
  ExpectSamples(out, px, File16);
}

TEST_F(Cli, SixteenBitValuesOfHostLevelsComeBackExactly) {
  // File values that are the image of host levels, in pixels the rule leaves
  // as they are (full alpha, a full-scale channel), survive file -> host ->
  // file unchanged.
  Picture<uint16_t> in;
  in.width = 64;
  in.height = 8;
  in.samples.resize(static_cast<size_t>(in.width) * in.height * 4);
  std::mt19937 rng(3);
  for (int i = 0; i < in.width * in.height; ++i) {
    // First sample of pixel i, with four samples to a pixel: pixel 5 starts at 20.
    uint16_t* s = &in.samples[static_cast<size_t>(i) * 4];
    // The remainder runs from 0 to 32768 inclusive, so both ends of the host's range can occur.
    // Going through File16 makes the value one that a host level maps to; an arbitrary 16-bit
    // value could come back as its neighbour.
    for (int c = 0; c < 3; ++c) s[c] = File16(static_cast<uint16_t>(rng() % 32769));
    // Must follow the loop above, which would overwrite it. The full-scale channel moves with the
    // pixel: red for pixel 0, green for pixel 1, blue for pixel 2, then red again.
    s[i % 3] = 65535;
    s[3] = 65535;
  }
  WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT16);
  const ToolRun r = Denoir({"render", "in.png", "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPicture<uint16_t>(Path("out.png")).samples, in.samples);
}

TEST_F(Cli, SmartFloatEqualsTheCoreBitForBit) {
  const auto in = RandomPicture<float>(31, 19, 4, 4, 1.0f);
  WritePicture(Path("in.exr"), in, OIIO::TypeDesc::FLOAT);
  // Straight colour in and out, so that the file holds the module's floats.
  const ToolRun r =
      Denoir({"render", "--input-alpha", "straight", "--straight", "in.exr", "out.exr"});
  ASSERT_EQ(r.status, 0) << r.err;

  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, kSame);
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<float>(Path("out.exr"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::FLOAT);
  ExpectSamples(out, px, kSame);
}

TEST_F(Cli, HalfInputRendersAtFloatAndStaysHalf) {
  auto in = RandomPicture<float>(16, 9, 4, 5, 1.0f);
  // Rounding before the write gives the core below the same numbers the tool reads. With the
  // unrounded floats the two would start from different inputs.
  for (float& s : in.samples) s = static_cast<float>(Imath::half(s));  // what the file holds
  WritePicture(Path("in.exr"), in, OIIO::TypeDesc::HALF);
  const ToolRun r =
      Denoir({"render", "--input-alpha", "straight", "--straight", "in.exr", "out.exr"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("at 32-bit float"), std::string::npos) << r.err;

  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, kSame);
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<float>(Path("out.exr"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::HALF);
  // The render is done in float and the file holds half, so the core's floats are rounded to half
  // once before the comparison.
  ExpectSamples(out, px, [](float v) { return static_cast<float>(Imath::half(v)); });
}

TEST_F(Cli, ExrDataWindowStaysWhereItLay) {
  const auto in = RandomPicture<float>(20, 10, 4, 13, 1.0f);
  {
    auto out = OIIO::ImageOutput::create("exr");
    ASSERT_TRUE(out);
    // The data window is 20 x 10 at (5, 3), inside a display window of 40 x 30 that starts at (-2,
    // 0). The two differ in origin and in size, so a tool that wrote the pixels at the origin, or
    // took one window for the other, is noticed.
    OIIO::ImageSpec image_spec(in.width, in.height, 4, OIIO::TypeDesc::FLOAT);
    image_spec.x = 5;
    image_spec.y = 3;
    image_spec.full_x = -2;
    image_spec.full_y = 0;
    image_spec.full_width = 40;
    image_spec.full_height = 30;
    ASSERT_TRUE(out->open(Path("in.exr").string(), image_spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, in.samples.data()));
    ASSERT_TRUE(out->close());
  }
  const ToolRun r = Denoir({"render", "in.exr", "out.exr"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto result = OIIO::ImageInput::open(Path("out.exr").string());
  ASSERT_TRUE(result);
  // A reference into the open reader, so result has to outlive the checks below.
  const OIIO::ImageSpec& image_spec = result->spec();
  EXPECT_EQ(image_spec.x, 5);
  EXPECT_EQ(image_spec.y, 3);
  EXPECT_EQ(image_spec.full_x, -2);
  EXPECT_EQ(image_spec.full_width, 40);
  EXPECT_EQ(image_spec.full_height, 30);
  EXPECT_EQ(image_spec.width, 20);
  EXPECT_EQ(image_spec.height, 10);
}

TEST_F(Cli, FileWithoutAlphaAndGreyFilesTakeFullAlphaAndStayGrey) {
  auto rgb = RandomPicture<uint8_t>(13, 7, 3, 6, 255);
  auto grey = RandomPicture<uint8_t>(13, 7, 1, 7, 255);
  WritePicture(Path("rgb.png"), rgb, OIIO::TypeDesc::UINT8);
  WritePicture(Path("grey.png"), grey, OIIO::TypeDesc::UINT8);
  ASSERT_EQ(Denoir({"render", "rgb.png", "rgb_out.png"}).status, 0);
  ASSERT_EQ(Denoir({"render", "grey.png", "grey_out.png"}).status, 0);

  // The four-channel pictures the tool is expected to make of its inputs: an alpha of 255 is added
  // to both, and the grey value is repeated as red, green and blue.
  Picture<uint8_t> rgb4, grey4;
  rgb4.width = grey4.width = 13;
  rgb4.height = grey4.height = 7;
  for (int i = 0; i < 13 * 7; ++i) {
    for (int c = 0; c < 3; ++c) rgb4.samples.push_back(rgb.samples[static_cast<size_t>(i) * 3 + c]);
    rgb4.samples.push_back(255);
    for (int c = 0; c < 3; ++c) grey4.samples.push_back(grey.samples[static_cast<size_t>(i)]);
    grey4.samples.push_back(255);
  }
  EXPECT_EQ(ReadPicture<uint8_t>(Path("rgb_out.png")).samples, Core8(rgb4).samples);
  // Grey renders as three equal colours, which come back as the one grey
  // channel beside the new alpha.
  const auto grey_out = ReadPicture<uint8_t>(Path("grey_out.png"));
  const auto grey_core = Core8(grey4);
  ASSERT_EQ(grey_out.channels, 2);
  for (int i = 0; i < 13 * 7; ++i) {
    // The file has two samples to a pixel and the core's picture four. For pixel 3, grey is sample
    // 6 against 12 and alpha is sample 7 against 15.
    EXPECT_EQ(grey_out.samples[i * 2], grey_core.samples[i * 4]) << i;
    EXPECT_EQ(grey_out.samples[i * 2 + 1], grey_core.samples[i * 4 + 3]) << i;
  }
}

// Grey with alpha renders as three equal colours and stays grey; channels
// past RGBA are carried unchanged.
TEST_F(Cli, GreyWithAlphaStaysGreyAndChannelsPastRgbaAreCarried) {
  struct Unusual {
    const char* name;
    int channels;
    std::vector<std::string> names;
  };
  // Two channels put alpha at index 1; five channels put it at index 3 with one more channel
  // behind it. The choices on u.channels == 2 below all follow from this.
  const Unusual unusual[] = {{"grey_alpha.tif", 2, {"Y", "A"}},
                             {"five.tif", 5, {"R", "G", "B", "A", "Z"}}};
  for (const Unusual& u : unusual) {
    SCOPED_TRACE(u.name);
    const auto in = RandomPicture<uint8_t>(9, 5, u.channels, 22, 255);
    auto out = OIIO::ImageOutput::create(Path(u.name).string());
    ASSERT_TRUE(out);
    OIIO::ImageSpec image_spec(in.width, in.height, u.channels, OIIO::TypeDesc::UINT8);
    image_spec.channelnames = u.names;
    image_spec.alpha_channel = u.channels == 2 ? 1 : 3;
    // Marks the colour as not multiplied by alpha. Without it the random samples would be taken as
    // associated colour, and the core's input built below would no longer match the tool's.
    image_spec.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out->open(Path(u.name).string(), image_spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, in.samples.data()));
    ASSERT_TRUE(out->close());

    const std::string result = std::string("out_") + u.name;
    const ToolRun r = Denoir({"render", u.name, result});
    ASSERT_EQ(r.status, 0) << r.err;
    Picture<uint8_t> rgba;
    rgba.width = in.width;
    rgba.height = in.height;
    for (int y = 0; y < in.height; ++y) {
      for (int x = 0; x < in.width; ++x) {
        // For the grey file channel 0 is read three times; for the five-channel file c picks red,
        // green and blue. The fifth channel is left out, as the core is given four.
        for (int c = 0; c < 3; ++c) rgba.samples.push_back(in.at(x, y, u.channels == 2 ? 0 : c));
        rgba.samples.push_back(in.at(x, y, u.channels == 2 ? 1 : 3));
      }
    }
    const Picture<uint8_t> got = ReadPicture<uint8_t>(Path(result));
    ASSERT_EQ(got.channels, u.channels);
    const Picture<uint8_t> core = Core8(rgba);
    for (int y = 0; y < in.height; ++y) {
      for (int x = 0; x < in.width; ++x) {
        // Index of the pixel in row order: x = 2, y = 1 at width 9 gives 11, whose samples in the
        // core's picture start at 44.
        const size_t p = static_cast<size_t>(y) * in.width + x;
        if (u.channels == 2) {
          EXPECT_EQ(got.at(x, y, 0), core.samples[p * 4]);
          EXPECT_EQ(got.at(x, y, 1), core.samples[p * 4 + 3]);
        } else {
          for (int c = 0; c < 4; ++c) EXPECT_EQ(got.at(x, y, c), core.samples[p * 4 + c]);
          EXPECT_EQ(got.at(x, y, 4), in.at(x, y, 4)) << "the fifth channel is carried";
        }
      }
    }
  }
}

TEST_F(Cli, ExplicitDepthRendersAtThatDepthAndKeepsTheFileType) {
  // An 8-bit file at float: v / 255 in, the float rule, rounded back to 8 bits.
  const auto in = RandomPicture<uint8_t>(11, 5, 4, 8, 255);
  WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT8);
  const ToolRun r = Denoir({"render", "--depth", "32", "in.png", "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, [](uint8_t v) { return v / 255.0f; });
  // The test is written as !(v > 0) so that a NaN goes to 0 along with zero and the negatives.
  // Values of 1 and above are caught before the cast, which is undefined for a float too large for
  // an int. In between it rounds to nearest: 0.5 gives 127.5 + 0.5, so 128.
  auto to8 = [](float v) {
    return static_cast<uint8_t>(!(v > 0) ? 0 : v >= 1 ? 255 : static_cast<int>(v * 255.0 + 0.5));
  };
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<uint8_t>(Path("out.png"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::UINT8);
  ExpectSamples(out, px, to8);
}

TEST_F(Cli, FloatResultToAnEightOrSixteenBitFormatTakesItsWidestType) {
  WritePicture(Path("in.exr"), RandomPicture<float>(8, 4, 4, 9, 1.0f), OIIO::TypeDesc::FLOAT);
  const ToolRun r = Denoir({"render", "in.exr", "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("written as uint16"), std::string::npos) << r.err;
  OIIO::TypeDesc stored;
  // The samples are dropped; the call is made for the stored type it reports.
  ReadPicture<uint16_t>(Path("out.png"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::UINT16);
}

// EXR results hold associated colour, as compositors read EXR: laid over a
// plate with OpenImageIO's "over" they give the straight result's colour
// where alpha is 1 and the mix with the plate elsewhere; --straight keeps the
// straight values, and PNG stays straight. The source's colour is given as
// straight colour here.
TEST_F(Cli, ExrResultsArePremultipliedAndCompositeOverAPlate) {
  Picture<float> in;
  in.width = 4;
  in.height = 1;
  // Full red keeps alpha 1; a dimmer colour becomes half transparent; black
  // becomes transparent; a partly transparent source.
  in.samples = {1.0f, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f, 0.1f, 1.0f,
                0.0f, 0.0f, 0.0f,  1.0f, 0.8f, 0.4f,  0.2f, 0.5f};
  WritePicture(Path("in.exr"), in, OIIO::TypeDesc::FLOAT);
  for (const char* how : {"", "--straight", "--premultiply"}) {
    // The third character tells the options apart: 's' for --straight, 'p' for --premultiply. The
    // empty string is tested first, since it has no third character to read.
    const std::string out = *how == 0 ? "assoc.exr" : how[2] == 's' ? "straight.exr" : "asked.exr";
    std::vector<std::string> args = {"render", "--input-alpha", "straight", "in.exr", out};
    // Goes in right after the word render. The empty case adds nothing, because an empty string
    // would reach the tool as an argument of its own.
    if (*how) args.insert(args.begin() + 1, how);
    ASSERT_EQ(Denoir(args).status, 0) << out;
  }

  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, kSame);
  const auto straight = ReadPicture<float>(Path("straight.exr"));
  ExpectSamples(straight, px, kSame);
  // The file sizes are compared here, not the bytes.
  EXPECT_EQ(ReadAll(Path("asked.exr")).size(), ReadAll(Path("assoc.exr")).size());

  const float plate[4] = {0.1f, 0.3f, 0.6f, 1.0f};
  OIIO::ImageBuf fg(Path("assoc.exr").string());
  OIIO::ImageBuf bg(OIIO::ImageSpec(4, 1, 4, OIIO::TypeDesc::FLOAT));
  OIIO::ImageBufAlgo::fill(bg, plate);
  // "over" expects associated colour in the foreground, and so reads the file made without an
  // option. The straight file would add its colour at full strength where alpha is below 1.
  const OIIO::ImageBuf comp = OIIO::ImageBufAlgo::over(fg, bg);
  ASSERT_FALSE(comp.has_error()) << comp.geterror();
  for (int x = 0; x < 4; ++x) {
    const PF_PixelFloat& p = px[static_cast<size_t>(x)];
    const float colour[3] = {p.red, p.green, p.blue};
    for (int c = 0; c < 3; ++c) {
      // Straight colour is weighted by alpha here, which the file has done already. A red of 1 at
      // alpha 0.5 over the plate's 0.1 gives 0.5 + 0.05 = 0.55.
      const float expected = colour[c] * p.alpha + plate[c] * (1 - p.alpha);
      EXPECT_FLOAT_EQ(comp.getchannel(x, 0, 0, c), expected) << x << " " << c;
      if (p.alpha == 1.0f) {
        EXPECT_FLOAT_EQ(comp.getchannel(x, 0, 0, c), colour[c]);
      }
    }
  }
  // Makes sure the check for opaque pixels in the loop ran at least once; with no alpha of exactly
  // 1 it would be passed over in silence.
  EXPECT_EQ(px[0].alpha, 1.0f);  // the first pixel is the opaque case

  WritePicture(Path("in.png"), Picture<uint8_t>{2, 1, 4, {200, 100, 50, 255, 90, 60, 30, 128}},
               OIIO::TypeDesc::UINT8);
  ASSERT_EQ(Denoir({"render", "in.png", "out.png"}).status, 0);
  EXPECT_EQ(ReadPicture<uint8_t>(Path("out.png")).samples,
            Core8(Picture<uint8_t>{2, 1, 4, {200, 100, 50, 255, 90, 60, 30, 128}}).samples);
}

TEST_F(Cli, ClassicBlendZeroEqualsTheCoreAndBlendOneGivesTheSource) {
  const auto in = RandomPicture<uint8_t>(37, 23, 4, 11, 255);
  WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT8);
  ToolRun r = Denoir({"render", "--module", "classic", "in.png", "zero.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  // No --blend was given, so this pins the default to the same result as the explicit 0 below.
  EXPECT_EQ(ReadPicture<uint8_t>(Path("zero.png")).samples, Core8(in).samples);
  r = Denoir({"render", "--module", "classic", "--blend", "0", "in.png", "zero2.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPicture<uint8_t>(Path("zero2.png")).samples, Core8(in).samples);
  r = Denoir({"render", "--module", "classic", "--blend", "1", "in.png", "one.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPicture<uint8_t>(Path("one.png")).samples, in.samples);
}

TEST_F(Cli, ClassicDownsamplingRendersTheFrameAtTheSmallerSize) {
  // Blocks of 2 x 3 pixels of one colour: the host's downsampled copy at 1/2
  // across and 1/3 down holds exactly one pixel per block, whatever weights
  // its filter gives inside a block.
  const int bw = 2, bh = 3, cols = 9, rows = 5;
  const auto blocks = RandomPicture<uint8_t>(cols, rows, 4, 12, 255);
  Picture<uint8_t> in;
  in.width = cols * bw;
  in.height = rows * bh;
  in.samples.resize(static_cast<size_t>(in.width) * in.height * 4);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      // Integer division finds the block: x = 5 lies in column 2 and y = 7 in row 2. The input is
      // 18 x 15 pixels and the expected output 9 x 5.
      for (int c = 0; c < 4; ++c) in.at(x, y, c) = blocks.at(x / bw, y / bh, c);
    }
  }
  WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT8);
  const ToolRun r =
      Denoir({"render", "--module", "classic", "--downsample", "1/2,1/3", "in.png", "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = ReadPicture<uint8_t>(Path("out.png"));
  EXPECT_EQ(out.width, cols);
  EXPECT_EQ(out.height, rows);
  EXPECT_EQ(out.samples, Core8(blocks).samples);
}

TEST_F(Cli, DownsampledSizeIsTheModulesTruncatedCount) {
  // A uniform picture stays uniform at any size; the size is num / den of the
  // full size, truncated, as the module counts its rows and columns.
  struct Case {
    int width, height;
    const char* factors;
    int out_width, out_height;
  };
  // One factor serves both directions, two are across and down. 37 x 23 at 1/2 is 18.5 x 11.5 and
  // becomes 18 x 11; 30 x 40 at 2/3 and 1/3 is 20 x 13.33 and becomes 20 x 13.
  const Case cases[] = {
      {37, 23, "1/2", 18, 11}, {101, 10, "1/2,1/1", 50, 10}, {30, 40, "2/3,1/3", 20, 13}};
  for (const Case& c : cases) {
    Picture<uint8_t> in;
    in.width = c.width;
    in.height = c.height;
    for (int i = 0; i < c.width * c.height; ++i)
      in.samples.insert(in.samples.end(), {200, 100, 50, 128});
    WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT8);
    // The tool refuses to overwrite an output without --force, so the file of the case before has
    // to go first.
    fs::remove(Path("out.png"));
    const ToolRun r =
        Denoir({"render", "--module", "classic", "--downsample", c.factors, "in.png", "out.png"});
    ASSERT_EQ(r.status, 0) << c.factors << ": " << r.err;
    const auto out = ReadPicture<uint8_t>(Path("out.png"));
    EXPECT_EQ(out.width, c.out_width) << c.factors;
    EXPECT_EQ(out.height, c.out_height) << c.factors;
    for (size_t i = 0; i < out.samples.size(); i += 4) {
      // 128, 200, 100, 50 (A, R, G, B) becomes 100, 255, 128, 64.
      ASSERT_EQ(out.samples[i], 255);
      // The numbers fit a scale by the largest channel, 200: 100 * 255 / 200 is 127.5, rounded to
      // 128, and 50 gives 63.75, rounded to 64. Alpha takes up the difference: 128 * 200 / 255 is
      // 100.4, so 100.
      ASSERT_EQ(out.samples[i + 1], 128);
      ASSERT_EQ(out.samples[i + 2], 64);
      ASSERT_EQ(out.samples[i + 3], 100);
    }
  }
}

// Puts a module that can be told to fail into the test's directory, with a small input picture.
// The module behaves as the variable DENOIR_CLI_FAULT asks, so one copy serves all the failures.
class FaultyModule : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    // The fixture module, with a smart module's property list beside it.
    fs::copy_file(DENOIR_FAULT_MODULE, Path("faulty.so"));
    // The list has to share the module's stem, faulty, to be found; a module with no list beside
    // it is refused, as the last test shows.
    fs::copy_file(fs::path(DENOIR_TOOL).parent_path() / "DeNoir_64.pipl", Path("faulty.pipl"));
    WritePicture(Path("in.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  }
};

TEST_F(FaultyModule, ErrorWordsNameTheCommand) {
  struct Case {
    const char* fault;
    int status;
    const char* message;
  };
  // Errors the module returns end with status 1 and name the command that failed. A module that
  // breaks the host's rules, here by leaking a handle, ends with status 3 and is reported as an
  // internal error.
  const Case cases[] = {
      {"global-setup", 1,
       "faulty.so: global setup returned error 512 (PF_Err_INTERNAL_STRUCT_DAMAGED)"},
      {"pre-render", 1, "faulty.so: smart pre-render returned error 4 (PF_Err_OUT_OF_MEMORY)"},
      {"leak", 3, "internal error: faulty.so misused the host: handle"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Denoir({"render", "--module", "./faulty.so", "in.png", "out.png"},
                             {std::string("DENOIR_CLI_FAULT=") + c.fault});
    EXPECT_EQ(r.status, c.status) << c.fault << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Clears the way for the next case, whatever this one left. Removing a file that is not there
    // is no error.
    fs::remove(Path("out.png"));
  }
  // The info command runs global setup as well, so the same fault has to surface there without a
  // render.
  const ToolRun r = Denoir({"info", "./faulty.so"}, {"DENOIR_CLI_FAULT=global-setup"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("global setup returned error 512"), std::string::npos) << r.err;
}

TEST_F(FaultyModule, ModuleWithoutAPropertyListIsRefused) {
  // No fault is asked for in this test, so the refusal comes from the missing list. The output
  // must not exist afterwards, not even as an empty file.
  fs::remove(Path("faulty.pipl"));
  const ToolRun r = Denoir({"render", "--module", "./faulty.so", "in.png", "out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("faulty.so"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

}  // namespace
}  // namespace denoir
