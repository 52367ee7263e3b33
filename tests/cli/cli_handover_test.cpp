// Files as compositors hand them over: premultiplied EXR and TIFF with
// associated alpha, multi-part EXR into a format without parts, MIP-mapped
// textures, and what an output format cannot hold, each through the built
// tool and read back with OpenImageIO.
#include <Imath/half.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace denoir {
namespace {

// Writes the parts, each a description and its samples as float, as a
// writer that keeps the format's own convention does (no unassociated-alpha
// tag: EXR and TIFF hold associated colour).
void WriteParts(const fs::path& path, std::vector<OIIO::ImageSpec> part_specs,
                const std::vector<std::vector<float>>& samples) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->open(path.string(), static_cast<int>(part_specs.size()), part_specs.data()))
      << out->geterror();
  for (size_t k = 0; k < part_specs.size(); ++k) {
    if (k > 0) {
      ASSERT_TRUE(out->open(path.string(), part_specs[k], OIIO::ImageOutput::AppendSubimage));
    }
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, samples[k].data())) << out->geterror();
  }
  ASSERT_TRUE(out->close());
}

OIIO::ImageSpec Rgba(int width, int height, OIIO::TypeDesc type, const std::string& name = "") {
  OIIO::ImageSpec s(width, height, 4, type);
  if (!name.empty()) s.attribute("name", name);
  return s;
}

// The samples of a part and level as float, and its description.
std::vector<float> Samples(const fs::path& path, int part = 0, int level = 0,
                           OIIO::ImageSpec* image_spec = nullptr) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
  if (!in || !in->seek_subimage(part, level)) return {};
  const OIIO::ImageSpec s = in->spec();
  if (image_spec) *image_spec = s;
  std::vector<float> v(s.image_pixels() * static_cast<size_t>(s.nchannels));
  EXPECT_TRUE(in->read_image(part, level, 0, s.nchannels, OIIO::TypeDesc::FLOAT, v.data()))
      << in->geterror();
  return v;
}

float Half(float v) { return static_cast<float>(Imath::half(v)); }

// The float rule over straight RGBA, as the file's samples.
Picture<float> FloatRule(const std::vector<float>& straight, int width, bool premultiply,
                         float (*stored)(float)) {
  Picture<float> in{width, static_cast<int>(straight.size() / 4 / width), 4, straight};
  const auto px = Core<PF_PixelFloat>(in, PixelFormatFloat, kSame);
  Picture<float> out = in;
  for (size_t i = 0; i < px.size(); ++i) {
    const float k = premultiply ? px[i].alpha : 1.0f;
    const float v[4] = {px[i].red * k, px[i].green * k, px[i].blue * k, px[i].alpha};
    for (int c = 0; c < 4; ++c) out.samples[i * 4 + c] = stored(v[c]);
  }
  return out;
}

// Associated colour as the tool takes it: divided by alpha in float, where
// alpha is neither 0 nor 1.
std::vector<float> Straight(const std::vector<float>& associated) {
  std::vector<float> s = associated;
  for (size_t i = 0; i < s.size(); i += 4) {
    const float a = s[i + 3];
    if (a == 0.0f || a == 1.0f) continue;
    for (int c = 0; c < 3; ++c) s[i + c] /= a;
  }
  return s;
}

// A premultiplied EXR is divided by its alpha before the rule and the result
// is stored premultiplied: (0.4, 0.2, 0.1, alpha 0.5) is straight (0.8, 0.4,
// 0.2), which the rule makes (1, 0.5, 0.25, alpha 0.4), stored (0.4, 0.2,
// 0.1, 0.4). The tool's own result rendered again stays as it is, and a file
// that lies about its colour is read as --input-alpha says.
TEST_F(Cli, PremultipliedInputIsDividedByAlphaAndItsResultIsAFixedPoint) {
  std::vector<float> stored = {0.4f, 0.2f, 0.1f,  0.5f, 0.3f,  0.3f,  0.6f, 1.0f,  0.2f, 0.1f,
                               0.0f, 0.0f, 0.05f, 0.1f, 0.02f, 0.25f, 1.5f, 0.75f, 0.3f, 0.6f};
  for (float& v : stored) v = Half(v);
  WriteParts(Path("in.exr"), {Rgba(5, 1, OIIO::TypeDesc::HALF)}, {stored});
  ASSERT_EQ(Denoir({"render", "in.exr", "out.exr"}).status, 0);
  const std::vector<float> out = Samples(Path("out.exr"));
  EXPECT_EQ(out, FloatRule(Straight(stored), 5, true, Half).samples);
  const float issue[4] = {0.4f, 0.2f, 0.1f, 0.4f};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[static_cast<size_t>(c)], issue[c], 1e-3) << c;

  ASSERT_EQ(Denoir({"render", "out.exr", "again.exr"}).status, 0);
  EXPECT_EQ(Samples(Path("again.exr")), out);

  // Read as straight colour, alpha is taken times the largest colour as stored.
  ASSERT_EQ(Denoir({"render", "--input-alpha", "straight", "in.exr", "lie.exr"}).status, 0);
  EXPECT_EQ(Samples(Path("lie.exr")), FloatRule(stored, 5, true, Half).samples);
  EXPECT_NEAR(Samples(Path("lie.exr"))[3], 0.2f, 1e-3);

  // A straight result (TIFF) of the premultiplied input holds the rule's colour.
  ASSERT_EQ(Denoir({"render", "--type", "float", "in.exr", "out.tif"}).status, 0);
  EXPECT_EQ(Samples(Path("out.tif")), FloatRule(Straight(stored), 5, false, kSame).samples);
  const Expectation refused = {{"render", "--input-alpha", "both", "in.exr", "x.exr"},
                               2,
                               {"--input-alpha must be straight or premultiplied, not \"both\""}};
  Expect(refused);
}

// A TIFF with associated alpha (what most writers make) is divided by its
// alpha too, in float and rounded to the render's 8 bits; one tagged
// unassociated is taken as it is stored.
TEST_F(Cli, TiffTakesItsColourAsItsExtraSamplesTagSays) {
  Picture<uint8_t> stored = RandomPicture<uint8_t>(17, 5, 4, 3, 255);
  for (size_t i = 0; i < stored.samples.size(); i += 4) {
    uint8_t* p = &stored.samples[i];
    for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);  // associated colour
  }
  std::vector<float> as_float(stored.samples.begin(), stored.samples.end());
  for (float& v : as_float) v /= 255.0f;
  WriteParts(Path("assoc.tif"), {Rgba(17, 5, OIIO::TypeDesc::UINT8)}, {as_float});
  WritePicture(Path("straight.tif"), stored, OIIO::TypeDesc::UINT8);

  Picture<uint8_t> straight = stored;
  for (size_t i = 0; i < straight.samples.size(); i += 4) {
    uint8_t* p = &straight.samples[i];
    const float a = p[3] / 255.0f;
    if (p[3] == 0 || p[3] == 255) continue;
    for (int c = 0; c < 3; ++c) {
      const double v = (p[c] / 255.0f) / a;
      p[c] = static_cast<uint8_t>(v >= 1.0 ? 255 : static_cast<uint32_t>(v * 255 + 0.5));
    }
  }
  ASSERT_EQ(Denoir({"render", "assoc.tif", "assoc.png"}).status, 0);
  EXPECT_EQ(ReadPicture<uint8_t>(Path("assoc.png")).samples, Core8(straight).samples);
  ASSERT_EQ(Denoir({"render", "straight.tif", "straight.png"}).status, 0);
  EXPECT_EQ(ReadPicture<uint8_t>(Path("straight.png")).samples, Core8(stored).samples);
}

// Multi-part files are EXR's: into TIFF (which has pages, but no parts) and PNG the
// rendered part is written alone, wherever it lies in the file, and the
// others are named.
TEST_F(Cli, AMultiPartExrIntoAnotherFormatHoldsTheRenderedPart) {
  std::vector<float> rgba = RandomPicture<float>(8, 6, 4, 9, 1.0f).samples;
  for (float& v : rgba) v = Half(v);
  OIIO::ImageSpec depth(8, 6, 1, OIIO::TypeDesc::FLOAT);
  depth.channelnames = {"Z"};
  depth.attribute("name", "depth");
  const std::vector<float> z(48, 7.5f);
  WriteParts(Path("first.exr"), {Rgba(8, 6, OIIO::TypeDesc::HALF, "beauty"), depth}, {rgba, z});
  WriteParts(Path("second.exr"), {depth, Rgba(8, 6, OIIO::TypeDesc::HALF, "beauty")}, {z, rgba});
  const std::vector<float> keyed = FloatRule(Straight(rgba), 8, false, kSame).samples;
  for (const char* in : {"first.exr", "second.exr"}) {
    for (const char* out : {"out.tif", "out.png"}) {
      SCOPED_TRACE(std::string(in) + " to " + out);
      const ToolRun r = Denoir({"render", "--force", "--type", "float", in, out});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("parts dropped: depth"), std::string::npos) << r.err;
      OIIO::ImageSpec image_spec;
      const std::vector<float> got = Samples(Path(out), 0, 0, &image_spec);
      ASSERT_EQ(image_spec.nchannels, 4);
      EXPECT_FALSE(OIIO::ImageInput::open(Path(out).string())->seek_subimage(1, 0));
      if (std::string(out) == "out.tif") {
        EXPECT_EQ(got, keyed);
      } else {
        for (size_t i = 0; i < got.size(); ++i) {
          EXPECT_NEAR(got[i], std::clamp(keyed[i], 0.0f, 1.0f), 0.5 / 65535) << i;  // 16-bit
        }
      }
    }
  }
}

// A MIP-mapped texture keeps its levels, made again from the result as the
// library's texture maker makes them, and every level reads; the level 0 is
// the render of the file's level 0.
TEST_F(Cli, MipMappedTexturesKeepEveryLevelMadeFromTheResult) {
  OIIO::ImageBuf source(Rgba(64, 48, OIIO::TypeDesc::HALF));
  const std::vector<float> noise = RandomPicture<float>(64, 48, 4, 5, 1.0f).samples;
  source.set_pixels(source.roi(), OIIO::TypeDesc::FLOAT, noise.data());
  OIIO::ImageSpec config;
  config.attribute("maketx:filtername", "box");
  ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, source,
                                               Path("tex.exr").string(), config))
      << OIIO::geterror();
  ASSERT_EQ(Denoir({"render", "tex.exr", "keyed.exr"}).status, 0);

  OIIO::ImageSpec level0;
  const std::vector<float> top = Samples(Path("keyed.exr"), 0, 0, &level0);
  EXPECT_EQ(top, FloatRule(Straight(Samples(Path("tex.exr"))), 64, true, Half).samples);
  EXPECT_EQ(level0.get_string_attribute("oiio:AverageColor"), "");  // the old pixels' average
  EXPECT_EQ(level0.get_string_attribute("oiio:SHA-1"), "");
  // The reference: the texture maker's levels of the result's first level.
  OIIO::ImageBuf result(Path("keyed.exr").string());
  ASSERT_TRUE(result.read(0, 0, true, OIIO::TypeDesc::FLOAT));
  ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, result,
                                               Path("reference.exr").string(), config));
  int levels = 0;
  for (; levels < 10; ++levels) {
    OIIO::ImageSpec ours, theirs;
    const std::vector<float> a = Samples(Path("keyed.exr"), 0, levels, &ours);
    const std::vector<float> b = Samples(Path("reference.exr"), 0, levels, &theirs);
    if (b.empty()) break;
    SCOPED_TRACE("level " + std::to_string(levels));
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 2e-3) << i;
  }
  EXPECT_EQ(levels, 7);  // 64x48 down to 1x1
  EXPECT_TRUE(Samples(Path("keyed.exr"), 0, 7).empty());

  // Into PNG, one level and a note.
  const ToolRun r = Denoir({"render", "tex.exr", "keyed.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the png format holds one MIP level; part 0: levels 1 to 6 dropped"),
            std::string::npos)
      << r.err;
}

// What a format cannot hold is named, found by reading the file back; what
// it can hold is kept: alpha of its own type, and no statistics of the old
// pixels.
TEST_F(Cli, WhatAnOutputFormatCannotHoldIsNamedAndTheRestKept) {
  OIIO::ImageSpec window = Rgba(8, 4, OIIO::TypeDesc::HALF);
  window.x = 7;
  window.y = 3;
  window.full_x = -4;
  window.full_y = 0;
  window.full_width = 100;
  window.full_height = 80;
  const std::vector<float> rgba = RandomPicture<float>(8, 4, 4, 2, 1.0f).samples;
  WriteParts(Path("window.exr"), {window}, {rgba});
  OIIO::ImageSpec mixed(8, 4, 5, OIIO::TypeDesc::HALF);
  mixed.channelnames = {"R", "G", "B", "A", "Z"};
  mixed.channelformats = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF,
                          OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::FLOAT};
  mixed.alpha_channel = 3;
  mixed.attribute("oiio:AverageColor", "0.5,0.5,0.5,1");
  mixed.attribute("camera", "shot010_cam_main");
  std::vector<float> five(8 * 4 * 5, 0.5f);
  WriteParts(Path("mixed.exr"), {mixed}, {five});

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> notes, absent = {};
  };
  const Case cases[] = {
      {{"window.exr", "window.png"},
       {"window.png: the png format keeps no display window: the input's 100x80 at -4,0 is "
        "dropped"},
       {"data window"}},
      {{"window.exr", "window.tga"},
       {"the targa format keeps no display window",
        "window.tga: the targa format keeps no data window: the pixels that lay at 7,3 lie at "
        "0,0"}},
      {{"window.exr", "window.exr.exr"}, {}, {"keeps no", "holds no"}},
      {{"mixed.exr", "mixed.tif"},
       {"mixed.tif: the tiff format keeps no channel names; read back: Z as channel4"}},
      {{"mixed.exr", "mixed_out.exr"}, {}, {"keeps no", "holds no"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Check({args, 0, c.notes, {}, c.absent}, Denoir(args));
  }
  OIIO::ImageSpec out;
  Samples(Path("mixed_out.exr"), 0, 0, &out);
  EXPECT_EQ(out.channelformat(0), OIIO::TypeDesc::HALF);
  EXPECT_EQ(out.channelformat(3), OIIO::TypeDesc::FLOAT);  // alpha keeps its own type
  EXPECT_EQ(out.channelformat(4), OIIO::TypeDesc::FLOAT);
  EXPECT_EQ(out.find_attribute("oiio:AverageColor"), nullptr);
  EXPECT_EQ(out.get_string_attribute("camera"), "shot010_cam_main");
  OIIO::ImageSpec kept;
  Samples(Path("window.exr.exr"), 0, 0, &kept);
  EXPECT_EQ(std::vector<int>({kept.x, kept.y, kept.full_x, kept.full_width}),
            std::vector<int>({7, 3, -4, 100}));
}

}  // namespace
}  // namespace denoir
