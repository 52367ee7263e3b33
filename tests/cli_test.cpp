// The denoir tool end to end: the built executable run on images the tests
// write with OpenImageIO, its results read back and held against the core's.
#include <Imath/half.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/denoir_core.h"
#include "tests/cli_support.h"

namespace denoir {
namespace {

// ---------------------------------------------------------------------------
// Each depth through the smart module.

TEST_F(Cli, SmartEightBitEqualsTheCore) {
  // The odd 37 x 23 size gives rows of 148 bytes, no multiple of a usual alignment, so a mistake
  // in row stride or padding would shift the samples and show in the comparison.
  const auto in = RandomPicture<uint8_t>(37, 23, 4, 1, 255);
  WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT8);
  const ToolRun r = Denoir({"render", "in.png", "out.png"});
  // A failed run ends the test here with the tool's stderr as the message, because the checks
  // below would otherwise read an output that may not exist.
  ASSERT_EQ(r.status, 0) << r.err;
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<uint8_t>(Path("out.png"), &stored);
  // ReadPicture hands back the requested sample type whatever the file holds, as the half test
  // below shows by reading floats, so the type on disk is checked separately through stored.
  EXPECT_EQ(stored, OIIO::TypeDesc::UINT8);
  ASSERT_EQ(out.channels, 4);
  EXPECT_EQ(out.samples, Core8(in).samples);
}

TEST_F(Cli, SmartSixteenBitEqualsTheCoreThroughTheMapping) {
  const auto in = RandomPicture<uint16_t>(29, 17, 4, 2, 65535);
  WritePicture(Path("in.tif"), in, OIIO::TypeDesc::UINT16);
  const ToolRun r = Denoir({"render", "in.tif", "out.tif"});
  ASSERT_EQ(r.status, 0) << r.err;

  // The expected pixels stay at host levels: Host16 maps each file sample into the core's range
  // before the rule runs, and File16 maps the results back to file values in ExpectSamples. The
  // test therefore covers both mappings as well as the rule.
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
  // std::mt19937 gives the same sequence for a given seed on every platform, so a failure can be
  // repeated.
  std::mt19937 rng(3);
  for (int i = 0; i < in.width * in.height; ++i) {
    uint16_t* s = &in.samples[static_cast<size_t>(i) * 4];
    // The remainder by 32769 gives 0 to 32768 inclusive, the whole range of host levels. File
    // values are built from these levels because 65536 file values cannot all survive a trip
    // through 32769 levels; an arbitrary one could come back changed.
    for (int c = 0; c < 3; ++c) s[c] = File16(static_cast<uint16_t>(rng() % 32769));
    // The full-scale channel moves with the pixel index: pixel 0 has red at 65535, pixel 1 green,
    // pixel 2 blue, pixel 3 red again. It replaces the random value just written, so this line has
    // to follow the loop above.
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
  // Without --straight an EXR result is multiplied by its alpha, and the samples could not be
  // compared with the core's straight pixels.
  const ToolRun r = Denoir({"render", "--straight", "in.exr", "out.exr"});
  ASSERT_EQ(r.status, 0) << r.err;

  // kSame is used on the way in and on the way out, so no scaling or rounding stands between the
  // file and the core, and a difference in the samples comes from the tool's own path.
  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, kSame);
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<float>(Path("out.exr"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::FLOAT);
  ExpectSamples(out, px, kSame);
}

TEST_F(Cli, HalfInputRendersAtFloatAndStaysHalf) {
  auto in = RandomPicture<float>(16, 9, 4, 5, 1.0f);
  // The values are rounded to half before the core sees them. A half keeps 11 significant bits, so
  // the core would otherwise be fed floats that the tool never reads from the file, and the
  // results would drift apart.
  for (float& s : in.samples) s = static_cast<float>(Imath::half(s));  // what the file holds
  WritePicture(Path("in.exr"), in, OIIO::TypeDesc::HALF);
  const ToolRun r = Denoir({"render", "--straight", "in.exr", "out.exr"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The tool has to say on stderr which depth it renders at, since that differs from the depth of
  // the file.
  EXPECT_NE(r.err.find("at 32-bit float"), std::string::npos) << r.err;

  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, kSame);
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<float>(Path("out.exr"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::HALF);
  // The core's float results are rounded to half once more before the comparison, because the
  // output file stores halves and reading them as floats does not bring the lost bits back.
  ExpectSamples(out, px, [](float v) { return static_cast<float>(Imath::half(v)); });
}

TEST_F(Cli, ExrDataWindowStaysWhereItLay) {
  const auto in = RandomPicture<float>(20, 10, 4, 13, 1.0f);
  {
    // The file is written through OpenImageIO directly because this test has to set the position
    // of the data window and the display window in the spec.
    auto out = OIIO::ImageOutput::create("exr");
    ASSERT_TRUE(out);
    OIIO::ImageSpec image_spec(in.width, in.height, 4, OIIO::TypeDesc::FLOAT);
    // The 20 x 10 data window starts at (5, 3) and so covers x 5 to 24 and y 3 to 12. The display
    // window covers x -2 to 37 and y 0 to 29. Origins that differ from each other and from zero
    // reveal a tool that resets one or mixes them up.
    image_spec.x = 5;
    image_spec.y = 3;
    image_spec.full_x = -2;
    image_spec.full_y = 0;
    image_spec.full_width = 40;
    image_spec.full_height = 30;
    ASSERT_TRUE(out->open(Path("in.exr").string(), image_spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, in.samples.data()));
    // The file has to be closed before the tool is started, since the EXR is complete on disk only
    // after that.
    ASSERT_TRUE(out->close());
  }
  const ToolRun r = Denoir({"render", "in.exr", "out.exr"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto result = OIIO::ImageInput::open(Path("out.exr").string());
  ASSERT_TRUE(result);
  // The reference points into the open ImageInput, so result must outlive the checks that use it.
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

  // These are the four-channel pictures the core is expected to see: the RGB samples with an alpha
  // of 255 added, and the grey sample repeated for red, green and blue with the same alpha.
  Picture<uint8_t> rgb4, grey4;
  rgb4.width = grey4.width = 13;
  rgb4.height = grey4.height = 7;
  for (int i = 0; i < 13 * 7; ++i) {
    for (int c = 0; c < 3; ++c) rgb4.samples.push_back(rgb.samples[static_cast<size_t>(i) * 3 + c]);
    rgb4.samples.push_back(255);
    for (int c = 0; c < 3; ++c) grey4.samples.push_back(grey.samples[static_cast<size_t>(i)]);
    grey4.samples.push_back(255);
  }
  // Comparing the whole sample vectors also checks the channel count: a three-channel output would
  // hold 273 samples for the 91 pixels instead of 364.
  EXPECT_EQ(ReadPicture<uint8_t>(Path("rgb_out.png")).samples, Core8(rgb4).samples);
  // Grey renders as three equal colours, which come back as the one grey
  // channel beside the new alpha.
  const auto grey_out = ReadPicture<uint8_t>(Path("grey_out.png"));
  const auto grey_core = Core8(grey4);
  // The loop below steps through the output two samples at a time, so a different channel count
  // has to stop the test first.
  ASSERT_EQ(grey_out.channels, 2);
  for (int i = 0; i < 13 * 7; ++i) {
    // The two pictures have different strides. Pixel 5 has its grey at index 10 and its alpha at
    // 11 in the output, against red at 20 and alpha at 23 in the core's result.
    EXPECT_EQ(grey_out.samples[i * 2], grey_core.samples[i * 4]) << i;
    EXPECT_EQ(grey_out.samples[i * 2 + 1], grey_core.samples[i * 4 + 3]) << i;
  }
}

// Files that are damaged or hostile are refused with the reason, or, where
// they are merely unusual, read the way a compositor expects; nothing is left
// half written and no input is written over.
TEST_F(Cli, HostileAndUnusualFilesAreRefusedOrReadCleanly) {
  // Netpbm headers are plain text, so any size can be claimed in a few bytes.
  std::ofstream(Path("zero.ppm"), std::ios::binary) << "P6\n0 0\n255\n";
  // The header claims 1000000 x 1000000 pixels of three bytes, three terabytes, with three bytes
  // of data behind it. The tool has to refuse on the claimed size, before it tries to allocate the
  // picture.
  std::ofstream(Path("terabytes.ppm"), std::ios::binary)
      << "P6\n1000000 1000000\n255\n\x01\x02\x03";
  // Each side is 2^32 - 1, which does not fit a signed 32-bit int, and the product with the
  // channel count does not fit 64 bits unsigned. The expected message below pins down the file
  // name and leaves the reason open.
  std::ofstream(Path("overflow.ppm"), std::ios::binary) << "P6\n4294967295 4294967295\n255\n\x01";
  // The claimed size is modest, 64 * 64 * 3 = 12288 bytes, so this file gets past a size limit and
  // fails later, when the pixels run out after four bytes.
  std::ofstream(Path("short.ppm"), std::ios::binary) << "P6\n64 64\n255\n\x01\x02\x03\x04";
  std::ofstream(Path("empty.png"), std::ios::binary);
  WritePicture(Path("ok.png"), RandomPicture<uint8_t>(6, 4, 4, 21, 255), OIIO::TypeDesc::UINT8);
  // The bytes are kept so that the case which names ok.png as both input and output can be shown
  // to leave it untouched even under --force.
  const std::string ok = ReadAll(Path("ok.png"));

  struct Refused {
    std::vector<std::string> args;
    const char* message;
  };
  // The cases share out.png as their target and none may create it, so they do not depend on each
  // other's order. The /proc target fails for any user, root included, because procfs lets nobody
  // create files there.
  const Refused refused[] = {
      {{"zero.ppm", "out.png"}, "zero.ppm: holds no pixels"},
      {{"terabytes.ppm", "out.png"}, "terabytes.ppm: is larger than"},
      {{"overflow.ppm", "out.png"}, "overflow.ppm:"},
      {{"short.ppm", "out.png"}, "short.ppm: cannot read its pixels"},
      {{"empty.png", "out.png"}, "empty.png:"},
      {{"ok.png", "/proc/denoir-out.png"}, "/proc/denoir-out.png: cannot write it"},
      {{"ok.png", "ok.png", "--force"}, "the tool never writes over an input"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = Denoir(args);
    EXPECT_EQ(r.status, 1) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png"))) << c.message;
    // A refusal must also clean up after itself: a result that was begun under a temporary name
    // may not stay behind in the folder.
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << c.message;
  }
  EXPECT_EQ(ReadAll(Path("ok.png")), ok);
  EXPECT_FALSE(fs::exists("/proc/denoir-out.png"));

  // Grey with alpha renders as three equal colours and stays grey; channels
  // past RGBA are carried unchanged.
  struct Unusual {
    // The extension of the name selects the TIFF writer when the output is created, and the same
    // name is reused for the result with out_ in front.
    const char* name;
    int channels;
    std::vector<std::string> names;
  };
  const Unusual unusual[] = {{"grey_alpha.tif", 2, {"Y", "A"}},
                             {"five.tif", 5, {"R", "G", "B", "A", "Z"}}};
  for (const Unusual& u : unusual) {
    SCOPED_TRACE(u.name);
    const auto in = RandomPicture<uint8_t>(9, 5, u.channels, 22, 255);
    auto out = OIIO::ImageOutput::create(Path(u.name).string());
    ASSERT_TRUE(out);
    OIIO::ImageSpec image_spec(in.width, in.height, u.channels, OIIO::TypeDesc::UINT8);
    image_spec.channelnames = u.names;
    // The alpha index has to be given explicitly because it depends on the layout: channel 1 in
    // grey with alpha, channel 3 in the five-channel file, where the last channel is not the
    // alpha.
    image_spec.alpha_channel = u.channels == 2 ? 1 : 3;
    // This marks the colours as not multiplied by alpha. Without the mark a reader would take the
    // random samples for associated colour, and they would no longer be the straight values the
    // core is given below.
    image_spec.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out->open(Path(u.name).string(), image_spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, in.samples.data()));
    ASSERT_TRUE(out->close());

    const std::string result = std::string("out_") + u.name;
    const ToolRun r = Denoir({"render", u.name, result});
    ASSERT_EQ(r.status, 0) << r.err;
    // The core works on RGBA, so the expected input is built from the file's channels: grey is
    // read three times from channel 0 with alpha from channel 1, while the five-channel file gives
    // its first four channels and leaves out the fifth.
    Picture<uint8_t> rgba;
    rgba.width = in.width;
    rgba.height = in.height;
    for (int y = 0; y < in.height; ++y) {
      for (int x = 0; x < in.width; ++x) {
        for (int c = 0; c < 3; ++c) rgba.samples.push_back(in.at(x, y, u.channels == 2 ? 0 : c));
        rgba.samples.push_back(in.at(x, y, u.channels == 2 ? 1 : 3));
      }
    }
    const Picture<uint8_t> got = ReadPicture<uint8_t>(Path(result));
    // The channel count is asserted first because the loops below index the result with the
    // input's layout.
    ASSERT_EQ(got.channels, u.channels);
    const Picture<uint8_t> core = Core8(rgba);
    for (int y = 0; y < in.height; ++y) {
      for (int x = 0; x < in.width; ++x) {
        const size_t p = static_cast<size_t>(y) * in.width + x;
        if (u.channels == 2) {
          EXPECT_EQ(got.at(x, y, 0), core.samples[p * 4]);
          EXPECT_EQ(got.at(x, y, 1), core.samples[p * 4 + 3]);
        } else {
          for (int c = 0; c < 4; ++c) EXPECT_EQ(got.at(x, y, c), core.samples[p * 4 + c]);
          // The fifth channel is compared with the input and not with the core's result, since the
          // core never saw it.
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
  // The core is fed the same floats the tool should make of the file: 0 becomes 0, 255 becomes
  // exactly 1, and 128 about 0.50196.
  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, [](uint8_t v) { return v / 255.0f; });
  // The test is written as !(v > 0) so that a NaN goes to 0 together with zero and negative
  // values, and the cast to int never sees it. Values from 1 upward are clamped to 255. In between
  // the value is rounded: 0.5 gives 127.5 + 0.5 = 128.
  auto to8 = [](float v) {
    return static_cast<uint8_t>(!(v > 0) ? 0 : v >= 1 ? 255 : static_cast<int>(v * 255.0 + 0.5));
  };
  OIIO::TypeDesc stored;
  const auto out = ReadPicture<uint8_t>(Path("out.png"), &stored);
  // The depth option changes the arithmetic of the render and not the type of the output, which
  // still follows the input file.
  EXPECT_EQ(stored, OIIO::TypeDesc::UINT8);
  ExpectSamples(out, px, to8);
}

TEST_F(Cli, FloatResultToAnEightOrSixteenBitFormatTakesItsWidestType) {
  WritePicture(Path("in.exr"), RandomPicture<float>(8, 4, 4, 9, 1.0f), OIIO::TypeDesc::FLOAT);
  // PNG has no float samples and its widest type is 16-bit integer, so the float result has to be
  // converted, and the tool must announce it on stderr.
  const ToolRun r = Denoir({"render", "in.exr", "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("written as uint16"), std::string::npos) << r.err;
  OIIO::TypeDesc stored;
  // The samples are not needed here; the call is made for the stored type it reports.
  ReadPicture<uint16_t>(Path("out.png"), &stored);
  EXPECT_EQ(stored, OIIO::TypeDesc::UINT16);
}

// EXR results hold associated colour, as compositors read EXR: laid over a
// plate with OpenImageIO's "over" they give the straight result's colour
// where alpha is 1 and the mix with the plate elsewhere; --straight keeps the
// straight values, and PNG stays straight.
TEST_F(Cli, ExrResultsArePremultipliedAndCompositeOverAPlate) {
  Picture<float> in;
  in.width = 4;
  in.height = 1;
  // Full red keeps alpha 1; a dimmer colour becomes half transparent; black
  // becomes transparent; a partly transparent source.
  in.samples = {1.0f, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f, 0.1f, 1.0f,
                0.0f, 0.0f, 0.0f,  1.0f, 0.8f, 0.4f,  0.2f, 0.5f};
  WritePicture(Path("in.exr"), in, OIIO::TypeDesc::FLOAT);
  ASSERT_EQ(Denoir({"render", "in.exr", "assoc.exr"}).status, 0);
  ASSERT_EQ(Denoir({"render", "--straight", "in.exr", "straight.exr"}).status, 0);
  ASSERT_EQ(Denoir({"render", "--premultiply", "in.exr", "asked.exr"}).status, 0);

  // These straight pixels serve twice: they are compared with the --straight file, and further
  // down they give the colour and alpha from which the composite is predicted.
  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, kSame);
  const auto straight = ReadPicture<float>(Path("straight.exr"));
  ExpectSamples(straight, px, kSame);
  EXPECT_EQ(ReadAll(Path("asked.exr")).size(), ReadAll(Path("assoc.exr")).size());

  // The plate is opaque and its three colours differ, so a swapped channel or a plate weighted by
  // the wrong alpha changes the composite.
  const float plate[4] = {0.1f, 0.3f, 0.6f, 1.0f};
  OIIO::ImageBuf fg(Path("assoc.exr").string());
  OIIO::ImageBuf bg(OIIO::ImageSpec(4, 1, 4, OIIO::TypeDesc::FLOAT));
  OIIO::ImageBufAlgo::fill(bg, plate);
  // OpenImageIO's over computes foreground + background * (1 - foreground alpha), which gives the
  // right mix only when the foreground is already multiplied by its alpha. Straight colour in
  // assoc.exr would come out too bright wherever alpha lies between 0 and 1.
  const OIIO::ImageBuf comp = OIIO::ImageBufAlgo::over(fg, bg);
  ASSERT_FALSE(comp.has_error()) << comp.geterror();
  for (int x = 0; x < 4; ++x) {
    const PF_PixelFloat& p = px[static_cast<size_t>(x)];
    const float colour[3] = {p.red, p.green, p.blue};
    for (int c = 0; c < 3; ++c) {
      // The multiplication by alpha is done here because px is straight. A red of 1 at alpha 0.5
      // over the plate's 0.1 is expected as 1 * 0.5 + 0.1 * 0.5 = 0.55.
      const float expected = colour[c] * p.alpha + plate[c] * (1 - p.alpha);
      // The comparison allows 4 units in the last place, since the tool and OpenImageIO round
      // after each of their steps and this formula rounds in a different order.
      EXPECT_FLOAT_EQ(comp.getchannel(x, 0, 0, c), expected) << x << " " << c;
      if (p.alpha == 1.0f) {
        EXPECT_FLOAT_EQ(comp.getchannel(x, 0, 0, c), colour[c]);
      }
    }
  }
  // This also proves that the branch for alpha 1 in the loop above was entered at least once.
  EXPECT_EQ(px[0].alpha, 1.0f);  // the first pixel is the opaque case

  // The second pixel has an alpha of 128, so colours multiplied by alpha would differ from the
  // straight ones; fully opaque pixels alone could not tell the two apart.
  WritePicture(Path("in.png"), Picture<uint8_t>{2, 1, 4, {200, 100, 50, 255, 90, 60, 30, 128}},
               OIIO::TypeDesc::UINT8);
  ASSERT_EQ(Denoir({"render", "in.png", "out.png"}).status, 0);
  EXPECT_EQ(ReadPicture<uint8_t>(Path("out.png")).samples,
            Core8(Picture<uint8_t>{2, 1, 4, {200, 100, 50, 255, 90, 60, 30, 128}}).samples);
}

// ---------------------------------------------------------------------------
// The classic module.

TEST_F(Cli, ClassicBlendZeroEqualsTheCoreAndBlendOneGivesTheSource) {
  const auto in = RandomPicture<uint8_t>(37, 23, 4, 11, 255);
  WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT8);
  // No blend is given in this run and 0 is given in the next. Both must match the core, which
  // fixes the default at 0.
  ToolRun r = Denoir({"render", "--module", "classic", "in.png", "zero.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPicture<uint8_t>(Path("zero.png")).samples, Core8(in).samples);
  r = Denoir({"render", "--module", "classic", "--blend", "0", "in.png", "zero2.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPicture<uint8_t>(Path("zero2.png")).samples, Core8(in).samples);
  // At a blend of 1 the original must come back byte for byte, so mixing may not add a rounding
  // error of its own.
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
      // Integer division finds the block of a pixel: x 5 and y 7 give block column 5 / 2 = 2 and
      // block row 7 / 3 = 2.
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
  // The reference is the core's result for the small picture, so the module has to work on the
  // downsampled copy. Rendering the full frame and shrinking it afterwards would not give these
  // bytes in general.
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
  // One factor counts for both directions: at 1/2, 37 x 23 gives 18.5 and 11.5, truncated to 18 x
  // 11. With 2/3,1/3 the 30 columns become exactly 20 and the 40 rows 13.33, truncated to 13.
  // Rounding to nearest would fail the first case.
  const Case cases[] = {
      {37, 23, "1/2", 18, 11}, {101, 10, "1/2,1/1", 50, 10}, {30, 40, "2/3,1/3", 20, 13}};
  for (const Case& c : cases) {
    Picture<uint8_t> in;
    in.width = c.width;
    in.height = c.height;
    for (int i = 0; i < c.width * c.height; ++i)
      in.samples.insert(in.samples.end(), {200, 100, 50, 128});
    WritePicture(Path("in.png"), in, OIIO::TypeDesc::UINT8);
    // The result of the previous case has to go, because without --force the tool refuses to write
    // over an existing output. On the first pass there is nothing to remove, which is no error for
    // fs::remove.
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
      // The expected numbers fit a division by the largest colour, 200: green is 100 * 255 / 200 =
      // 127.5, rounded to 128, blue is 50 * 255 / 200 = 63.75, rounded to 64, and alpha is 128 *
      // 200 / 255 = 100.4, rounded to 100.
      ASSERT_EQ(out.samples[i + 1], 128);
      ASSERT_EQ(out.samples[i + 2], 64);
      ASSERT_EQ(out.samples[i + 3], 100);
    }
  }
}

// ---------------------------------------------------------------------------
// Sequences.

TEST_F(Cli, SequenceBytesDoNotDependOnTheNumberOfJobs) {
  fs::create_directories(Path("in"));
  for (int f = 1; f <= 12; ++f) {
    char name[64];
    std::snprintf(name, sizeof name, "in/shot_%04d.tif", f);
    // Each frame gets random content of its own, so a frame written under another frame's number
    // by a parallel run cannot go unnoticed.
    WritePicture(Path(name), RandomPicture<uint16_t>(20, 12, 4, 100 + f, 65535),
                 OIIO::TypeDesc::UINT16);
    std::snprintf(name, sizeof name, "in/shot_%04d.png", f);
    WritePicture(Path(name), RandomPicture<uint8_t>(20, 12, 4, 200 + f, 255),
                 OIIO::TypeDesc::UINT8);
  }
  struct Case {
    const char* module;
    const char* in;
    const char* ext;
  };
  // The classic module takes 8 bits only, so it gets the PNG sequence and the smart module the
  // 16-bit TIFFs. The two cases also cover both ways to write a frame number, # signs and a printf
  // field.
  for (const Case& c :
       {Case{"smart", "in/shot_####.tif", ".tif"}, Case{"classic", "in/shot_%04d.png", ".png"}}) {
    std::vector<std::string> one, eight;
    for (const char* jobs : {"1", "8"}) {
      // The module and the job count are part of the output name, so the four runs write to
      // separate files and none meets an existing output. The pattern uses # signs even where the
      // input uses %04d, so the two forms may be mixed.
      const std::string out = std::string(c.module) + "_j" + jobs + "_####" + c.ext;
      const ToolRun r = Denoir({"render", "--module", c.module, "--jobs", jobs, "--frames", "1-12",
                                "--keep-date", c.in, out});
      ASSERT_EQ(r.status, 0) << r.err;
      // One line per frame, in frame order.
      size_t at = 0;
      for (int f = 1; f <= 12; ++f) {
        // The search starts at the previous frame's line, so a line that comes too early is not
        // found and the test fails. The colon keeps "frame 1:" from matching the line of frame 10,
        // 11 or 12.
        const size_t found = r.err.find("frame " + std::to_string(f) + ":", at);
        ASSERT_NE(found, std::string::npos) << "frame " << f << " out of order:\n" << r.err;
        at = found;
      }
      for (int f = 1; f <= 12; ++f) {
        char name[64];
        // This spells out the name the tool should have made of the pattern, with #### as four
        // digits padded with zeros. The content then goes to the list of its job count.
        std::snprintf(name, sizeof name, "%s_j%s_%04d%s", c.module, jobs, f, c.ext);
        (jobs[0] == '1' ? one : eight).push_back(ReadAll(Path(name)));
      }
    }
    for (int f = 0; f < 12; ++f) {
      // Two empty contents would compare equal, so the files are first shown to hold something.
      ASSERT_FALSE(one[f].empty());
      EXPECT_EQ(one[f], eight[f]) << c.module << " frame " << f + 1;
    }
  }
}

TEST_F(Cli, SequenceReportsBadFramesByNumberAndRendersTheRest) {
  // Frame 3 is left out entirely and frame 5 gets text in place of a picture below, which gives
  // one missing and one unreadable input between good ones.
  for (int f : {1, 2, 4, 6}) {
    char name[32];
    std::snprintf(name, sizeof name, "in_%03d.png", f);
    WritePicture(Path(name), RandomPicture<uint8_t>(8, 8, 4, f, 255), OIIO::TypeDesc::UINT8);
  }
  std::ofstream(Path("in_005.png")) << "not a picture";
  const ToolRun r = Denoir({"render", "--frames", "1-6", "in_%03d.png", "out_%03d.png"});
  // The exit status is 1 although four frames were rendered: one failed frame is enough to fail
  // the run, while the other frames still get their files.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("frame 3: in_003.png: no such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame 5: in_005.png: not an image"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("4 of 6 frames rendered"), std::string::npos) << r.err;
  for (int f : {1, 2, 4, 6}) {
    char name[32];
    std::snprintf(name, sizeof name, "out_%03d.png", f);
    EXPECT_TRUE(fs::exists(Path(name))) << name;
  }
  EXPECT_FALSE(fs::exists(Path("out_003.png")));
  EXPECT_FALSE(fs::exists(Path("out_005.png")));
}

TEST_F(Cli, SequenceWithoutFramesTakesTheFramesOnDisk) {
  for (int f : {7, 9, 10}) {
    char name[32];
    std::snprintf(name, sizeof name, "a.%04d.png", f);
    WritePicture(Path(name), RandomPicture<uint8_t>(4, 4, 4, f, 255), OIIO::TypeDesc::UINT8);
  }
  // This file has two digits where the pattern asks for four, so it must not be picked up as frame
  // 12.
  WritePicture(Path("a.12.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  const ToolRun r = Denoir({"render", "a.####.png", "b.####.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Path("b.0007.png")));
  EXPECT_TRUE(fs::exists(Path("b.0009.png")));
  EXPECT_TRUE(fs::exists(Path("b.0010.png")));
  EXPECT_FALSE(fs::exists(Path("b.0012.png")));  // a.12.png is no name of the pattern
  // Frame 8 is absent from disk and does not count as a failure here. With frames taken from disk
  // the total is 3, whereas a missing frame inside an explicit --frames range is reported as an
  // error.
  EXPECT_NE(r.err.find("3 of 3 frames"), std::string::npos) << r.err;
}

TEST_F(Cli, ProgressBarOnATerminalAndPlainLinesOtherwise) {
  for (int f = 1; f <= 4; ++f) {
    WritePicture(Path("s_" + std::to_string(f) + ".png"), RandomPicture<uint8_t>(6, 6, 4, f, 255),
                 OIIO::TypeDesc::UINT8);
  }
  // Through a pseudo-terminal.
  int master = -1;
  // forkpty makes the pseudo-terminal the child's stdin, stdout and stderr, so the tool finds a
  // terminal there; everything it prints arrives at master.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // The child has to leave through execl or _exit. If it returned from here, a second copy of the
  // test program would carry on with the remaining tests.
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    // The argument list is variadic, so its end needs a null of pointer type; a bare 0 or NULL
    // might be passed as an int.
    execl(DENOIR_TOOL, DENOIR_TOOL, "render", "--frames", "1-4", "s_%d.png", "tty_%d.png",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  // The output is drained before the wait, because the child would block once the terminal's
  // buffer was full and waitpid would never return. On Linux read fails with EIO when the child
  // has closed its side, so a negative result ends the loop just as zero does.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only for a process that exited by itself, so this is asserted before
  // the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  EXPECT_NE(screen.find("/4 frames"), std::string::npos) << screen;
  EXPECT_NE(screen.find("left"), std::string::npos) << screen;
  EXPECT_NE(screen.find('\r'), std::string::npos) << screen;
  // On a terminal the bar takes the place of the line per frame, which the run without a terminal
  // must print.
  EXPECT_EQ(screen.find("frame 1: s_1.png"), std::string::npos) << screen;

  const ToolRun plain = Denoir({"render", "--frames", "1-4", "s_%d.png", "plain_%d.png"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos);
  EXPECT_NE(plain.err.find("frame 1: s_1.png -> plain_1.png"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("4 of 4 frames rendered"), std::string::npos) << plain.err;

  const ToolRun quiet =
      Denoir({"render", "--quiet", "--frames", "1-4", "s_%d.png", "quiet_%d.png"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  // With --quiet a successful run writes nothing at all to stderr, not even the closing count.
  EXPECT_EQ(quiet.err, "");
}

TEST_F(Cli, InterruptStopsBetweenFramesAndLeavesOnlyWholeFiles) {
  // The sequence is long so that many frames are still waiting when the signal arrives after the
  // first one.
  const int frames = 400;
  WritePicture(Path("src.png"), RandomPicture<uint8_t>(96, 64, 4, 1, 255), OIIO::TypeDesc::UINT8);
  for (int f = 1; f <= frames; ++f) {
    // Copying one encoded picture is much cheaper than encoding 400 of them, and the content of
    // the frames does not matter here.
    fs::copy_file(Path("src.png"), Path("in_" + std::to_string(f) + ".png"));
  }
  // The tool is started by hand because the test needs its process id while it is still running.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    // The file name is relative, so the redirection has to come after chdir. Stderr goes to a
    // file, which cannot fill up and stall the tool as an unread pipe could.
    if (!freopen(".stderr", "w", stderr)) _exit(126);
    execl(DENOIR_TOOL, DENOIR_TOOL, "render", "--jobs", "2", "--frames",
          ("1-" + std::to_string(frames)).c_str(), "in_%d.png", "out_%d.png",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Interrupt once the first frame is out.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The 60-second limit keeps the test from hanging when the tool fails before it writes the first
  // frame; the checks below then report what happened.
  while (!fs::exists(Path("out_1.png")) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Even if the tool has already finished, its process id stays reserved until waitpid collects
  // it, so the signal cannot reach another process.
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  // The tool has to catch the interrupt and exit in its own way. Death by SIGINT would make
  // WIFEXITED false and fail here.
  ASSERT_TRUE(WIFEXITED(status));
  const std::string err = ReadAll(Path(".stderr"));
  fs::remove(Path(".stderr"));
  int written = 0;
  for (int f = 1; f <= frames; ++f) {
    const fs::path out = Path("out_" + std::to_string(f) + ".png");
    // Gaps are allowed, because two jobs run side by side and the frames finished before the
    // interrupt need not be the first ones in order.
    if (!fs::exists(out)) continue;
    ++written;
    // Every output that exists must decode at the full 96 x 64, which a file cut off in the middle
    // of writing would not do.
    const auto p = ReadPicture<uint8_t>(out);
    ASSERT_EQ(p.width, 96) << out;
    ASSERT_EQ(p.height, 64) << out;
  }
  // 130 is the shell's convention for an end by interrupt, 128 plus SIGINT's number 2. Both
  // outcomes are accepted, since the signal may arrive after the last frame.
  if (WEXITSTATUS(status) == 130) {
    // The count in the message is checked against the files found on disk, so a frame may be
    // neither announced without a file nor written without being counted.
    EXPECT_NE(err.find("interrupted: " + std::to_string(written) + " of 400 frames written"),
              std::string::npos)
        << err;
    EXPECT_LT(written, frames);
  } else {
    // The render outran the signal.
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(written, frames);
  }
}

// ---------------------------------------------------------------------------
// Bad input.

TEST_F(Cli, BadInputNamesTheFileAndTheReasonAndWritesNothing) {
  WritePicture(Path("good.png"), RandomPicture<uint8_t>(16, 16, 4, 1, 255), OIIO::TypeDesc::UINT8);
  WritePicture(Path("wide.tif"), RandomPicture<uint16_t>(8, 8, 4, 1, 65535),
               OIIO::TypeDesc::UINT16);
  // The exact quotient 49 / 49 is 1, but in double arithmetic 49 * (1.0 / 49) comes out just below
  // 1 and truncates to 0. That fits the message expected below, which says no pixels are left.
  WritePicture(Path("narrow.png"), RandomPicture<uint8_t>(49, 49, 4, 1, 255),
               OIIO::TypeDesc::UINT8);
  const std::string png = ReadAll(Path("good.png"));
  // Half of a real PNG still has its signature and header, so the file opens as an image and fails
  // only when its pixels are read. The text files below fail earlier, when the format is looked
  // for.
  std::ofstream(Path("truncated.png"), std::ios::binary) << png.substr(0, png.size() / 2);
  std::ofstream(Path("text.png")) << "this is no picture\n";
  std::ofstream(Path("data.xyz")) << "nor this\n";
  // A folder with a picture's name is used once as input and once as output, so both directions
  // must notice that it is not a file.
  fs::create_directories(Path("folder.png"));

  // OpenImageIO's PNG reader leaks its error text when libpng gives up on a
  // truncated file (it leaves by longjmp); under LeakSanitizer that one leak
  // is set aside, found by a full stack.
  std::ofstream(Path(".lsan.supp")) << "leak:OpenImageIO_v2_4::PNGInput::PngReadCallback\n";
  const std::string png_leak =
      "LSAN_OPTIONS=suppressions=" + Path(".lsan.supp").string() + ":fast_unwind_on_malloc=0";

  struct Case {
    std::vector<std::string> args;
    const char* message;
    // The default lets a case leave out the environment; the truncated PNG is the one that passes
    // a setting.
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
    // Whatever stage a case fails at, from loading the module to opening the output, no temporary
    // file may be left.
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << c.message;
  }
  EXPECT_EQ(ReadAll(Path("good.png")), png);
}

TEST_F(Cli, ExistingOutputIsKeptUnlessForcedAndAnInputNeverWrittenOver) {
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(16, 16, 4, 1, 255), OIIO::TypeDesc::UINT8);
  std::ofstream(Path("out.png")) << "keep me";
  // Without --force an existing file is left as it is even though it holds no picture; the tool
  // does not judge its content.
  ToolRun r = Denoir({"render", "in.png", "out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.png: already exists (--force overwrites it)"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadAll(Path("out.png")), "keep me");

  r = Denoir({"render", "--force", "in.png", "out.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPicture<uint8_t>(Path("out.png")).width, 16);

  const std::string input = ReadAll(Path("in.png"));
  // A hard link is a second name for the same file, and ./in.png below is another spelling of the
  // same path. Comparing the names as text would miss both, so the tool has to recognise the file
  // itself.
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
  // Input and output patterns are the same here, so each frame would be written over its own
  // source.
  r = Denoir({"render", "--force", "--frames", "1,11", "s%d.png", "s%d.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("frame 1: s1.png: is the input s1.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing rendered"), std::string::npos) << r.err;
  // Here the clash crosses frames: frame 1 would write s1 followed by 1, s11.png, which is the
  // input of frame 11. A check of each frame against its own input alone would let that pass.
  r = Denoir({"render", "--force", "--frames", "1,11", "s%d.png", "s1%d.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("frame 1: s11.png: is the input s11.png"), std::string::npos) << r.err;
  // Frame 11 would have gone to s111.png, which is nobody's input. It is missing all the same,
  // because one clash stops the whole sequence before any frame is rendered.
  EXPECT_FALSE(fs::exists(Path("s111.png")));
  EXPECT_EQ(ReadAll(Path("s1.png")), s1);
  EXPECT_EQ(ReadAll(Path("s11.png")), s11);
  EXPECT_EQ(ReadAll(Path("in.png")), input);
}

TEST_F(Cli, UsageErrorsExitTwoWithTheUsageLine) {
  // The input exists and is readable, so a case that names it fails because of its arguments and
  // not because of the file.
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  // These mistakes can be told from the command line alone: missing or unknown words, values out
  // of range, options the chosen module does not take, and a frame pattern on one side only. They
  // end with status 2, apart from the 1 that failures with files and modules give.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"render"},
      {"render", "in.png"},
      {"render", "--bogus", "in.png", "out.png"},
      {"render", "--depth", "12", "in.png", "out.png"},
      {"render", "--blend", "1.5", "--module", "classic", "in.png", "out.png"},
      {"render", "--jobs", "0", "in.png", "out.png"},
      {"render", "--module", "classic", "--depth", "16", "in.png", "out.png"},
      {"render", "--module", "classic", "--depth", "32", "in.png", "out.png"},
      {"render", "--blend", "0.5", "in.png", "out.png"},
      {"render", "--downsample", "1/2", "in.png", "out.png"},
      {"render", "--module", "classic", "--downsample", "3/2", "in.png", "out.png"},
      {"render", "--module", "classic", "--downsample", "half", "in.png", "out.png"},
      {"render", "--frames", "1-3", "in.png", "out.png"},
      {"render", "--frames", "3-1", "in_####.png", "out_####.png"},
      {"render", "in_####.png", "out.png"},
      {"render", "in.png", "out_####.png"},
      {"render", "--premultiply", "in.png", "out.png"},
      {"info"},
  };
  for (const auto& args : cases) {
    std::string line;
    // The arguments are joined into one line so that a failure message shows which command was
    // run.
    for (const std::string& a : args) line += a + " ";
    const ToolRun r = Denoir(args);
    EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
    EXPECT_NE(r.err.find("usage: denoir"), std::string::npos) << line << "\n" << r.err;
    EXPECT_FALSE(fs::exists(Path("out.png"))) << line;
  }
  // The classic refusal says why.
  const ToolRun r = Denoir({"render", "--module", "classic", "--depth", "16", "in.png", "out.png"});
  EXPECT_NE(r.err.find("renders 8 bits only"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// A module that fails.

class FaultyModule : public Cli {
 protected:
  void SetUp() override {
    // The base class has to go first, as the copies below are placed in the test folder that Path
    // points into.
    Cli::SetUp();
    // The fixture module, with a smart module's property list beside it.
    fs::copy_file(DENOIR_FAULT_MODULE, Path("faulty.so"));
    // The list has the module's name with the extension .pipl, which is where the tool looks for
    // it. The last test of this fixture removes it to show that a module without one is refused.
    fs::copy_file(fs::path(DENOIR_TOOL).parent_path() / "DeNoir_64.pipl", Path("faulty.pipl"));
    WritePicture(Path("in.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  }
};

TEST_F(FaultyModule, ErrorWordsNameTheCommand) {
  struct Case {
    // The fault is chosen per run through the environment variable DENOIR_CLI_FAULT, so one module
    // file serves all the cases.
    const char* fault;
    // Errors the module returns end with 1 like other failures, while misuse of the host by the
    // module has a status of its own, 3.
    int status;
    const char* message;
  };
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
    // A case that still wrote its result must not make the next one fail on an existing output.
    fs::remove(Path("out.png"));
  }
  // info runs the module's global setup as well, so it reports the same error as render does.
  const ToolRun r = Denoir({"info", "./faulty.so"}, {"DENOIR_CLI_FAULT=global-setup"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("global setup returned error 512"), std::string::npos) << r.err;
}

TEST_F(FaultyModule, ModuleWithoutAPropertyListIsRefused) {
  fs::remove(Path("faulty.pipl"));
  const ToolRun r = Denoir({"render", "--module", "./faulty.so", "in.png", "out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("faulty.so"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

// ---------------------------------------------------------------------------
// info and demo.

TEST_F(Cli, InfoShowsTheListTheAboutTextTheParametersAndTheDisagreements) {
  struct Case {
    const char* module;
    std::vector<const char*> expected;
  };
  // The version number packs its parts into bits: 1.1.1 release, build 1 is 0x80000 + 0x8000 +
  // 0x800 + 0x600 + 1 = 0x88E01. The two out flags words differ by 0x00800001: bit 0x00800000 is
  // set only in the list and bit 0x1 only at run time, which gives the two names reported as
  // disagreements.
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
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected texts are looked for one by one, so their order and whatever else is printed
    // between them are left open.
    for (const char* e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
  }
  const ToolRun r = Denoir({"info", "nowhere.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot load nowhere.so: no such file"), std::string::npos) << r.err;
}

TEST_F(Cli, DemoWritesBothModulesResultsAndTheContactSheet) {
  const ToolRun r = Denoir({"demo", "pictures"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"flare.png", "flare.exr", "smart_8bit.png", "smart_float.exr",
                           "classic.png", "contact_sheet.png"}) {
    EXPECT_TRUE(fs::exists(Path("pictures") / name)) << name;
    // The tool lists each file on stdout by the relative path it was asked for, not by an absolute
    // one.
    EXPECT_NE(r.out.find((fs::path("pictures") / name).string()), std::string::npos) << r.out;
  }
  const auto flare = ReadPicture<uint8_t>(Path("pictures/flare.png"));
  // The sizes of the contact sheet below are worked out from this width, so an empty picture has
  // to be ruled out first.
  ASSERT_GT(flare.width, 0);
  // Three rows (smart 8-bit, smart float, classic) of three tiles with an
  // 8-pixel gutter around each.
  const auto sheet = ReadPicture<uint8_t>(Path("pictures/contact_sheet.png"));
  // Three tiles side by side have four gutters, one at each end and two between, so the sheet is 3
  // * width + 32 pixels wide; the height follows the same sum.
  EXPECT_EQ(sheet.width, 3 * flare.width + 4 * 8);
  EXPECT_EQ(sheet.height, 3 * flare.height + 4 * 8);

  // The black is gone and the light stays.
  for (const char* name : {"smart_8bit.png", "classic.png"}) {
    const auto result = ReadPicture<uint8_t>(Path("pictures") / name);
    ASSERT_EQ(result.width, flare.width);
    // Channel 3 is alpha. The bottom right corner lies in the dark background, which must have
    // become almost fully transparent.
    EXPECT_LT(result.at(result.width - 1, result.height - 1, 3), 8) << name;
    int brightest = 0;
    for (size_t i = 3; i < result.samples.size(); i += 4) {
      // The template argument is needed because one operand is an int and the other a uint8_t,
      // from which std::max could not deduce a single type.
      brightest = std::max<int>(brightest, result.samples[i]);
    }
    // Somewhere in the picture the light must stay nearly opaque; a result that was made
    // transparent everywhere would pass the corner check above.
    EXPECT_GT(brightest, 240) << name;
  }
}

}  // namespace
}  // namespace denoir
