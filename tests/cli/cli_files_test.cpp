// The denoir tool keeps files as compositors keep them: every part, channel
// and attribute of the input comes back beside the rendered layer, EXR
// results hold associated colour, and what a format cannot hold is named.
#include <OpenImageIO/fmath.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace denoir {
namespace {

// ---------------------------------------------------------------------------
// A table of files as compositors and renderers write them.

struct PartDef {
  std::string name;  // the part's name in a multi-part file, or ""
  std::vector<std::string> channels;
  std::vector<OIIO::TypeDesc> types;  // one per channel
};

// One row of the table. Rows are filled by position, so the order of the fields matters and fields
// left off the end keep their defaults. WriteCase builds the input from it, while ExpectedLayer
// and ExpectKept read from it what the output must hold.
struct FileCase {
  const char* file;
  std::vector<PartDef> parts;
  std::vector<std::string> options;  // beside render IN OUT
  // Index into parts, and also the part's number in the file, since WriteCase writes parts in this
  // order; beauty_second.exr uses 1.
  int layer_part = 0;
  std::string layer;  // the rendered layer's prefix ("" unnamed)
  std::string compression;
  int tile = 0;             // tile size, 0 for scanlines
  bool window = false;      // a data window inside a larger display window
  bool custom = false;      // custom attributes a renderer leaves
  bool associated = false;  // the result holds associated colour
  // Skips the comparison of samples in ExpectKept; channels, windows and attributes are still
  // compared.
  bool lossy = false;       // the compression keeps no pixel exactly
};

const OIIO::TypeDesc kHalf = OIIO::TypeDesc::HALF, kFloat = OIIO::TypeDesc::FLOAT,
                     kU8 = OIIO::TypeDesc::UINT8, kU16 = OIIO::TypeDesc::UINT16;
// Written into each input, so ExpectKept can tell a date that was kept from one that was replaced.
constexpr char kDate[] = "2001:02:03 04:05:06";
// With 8-pixel tiles this makes three whole tiles across but one and a quarter down, so the tiled
// case also has a partly filled last row.
constexpr int kWidth = 24, kHeight = 10;

// Every sample of a part as float, exactly what its channel type holds.
std::vector<float> PartSamples(const PartDef& p, uint32_t seed) {
  // A fixed seed gives the same samples on each run; WriteCase passes a different one per part, so
  // parts that got swapped would not compare equal.
  std::mt19937 rng(seed);
  const size_t n = p.channels.size();
  std::vector<float> s(static_cast<size_t>(kWidth) * kHeight * n);
  for (size_t i = 0; i < s.size(); ++i) {
    // Samples are interleaved by pixel, so the remainder is the channel number.
    const OIIO::TypeDesc t = p.types[i % n];
    if (t == kU8) {
      // Whole steps of 1/255 survive the trip through a byte: 51/255 is 0.2 and is stored as 51
      // again.
      s[i] = static_cast<float>(rng() % 256) / 255.0f;
    } else if (t == kU16) {
      s[i] = static_cast<float>(rng() % 65536) / 65535.0f;
    } else {
      // The range reaches below 0 and above 1, in alpha as well as colour, so a clamp anywhere on
      // the way would show up in the float and half cases.
      const float v = std::uniform_real_distribution<float>(-0.25f, 1.5f)(rng);
      // Rounded to half here, so that writing the sample to a half channel loses nothing more.
      s[i] = t == kHalf ? static_cast<float>(Imath::half(v)) : v;
    }
  }
  return s;
}

OIIO::ImageSpec PartSpec(const FileCase& c, const PartDef& p) {
  const int n = static_cast<int>(p.channels.size());
  OIIO::ImageSpec s(kWidth, kHeight, n, p.types[0]);
  s.channelnames = p.channels;
  s.channelformats = p.types;
  for (OIIO::TypeDesc t : p.types) {
    // A part with mixed types needs one common format that holds them; half colour beside a float
    // Z becomes float, while channelformats keeps the type of each channel.
    if (t != p.types[0]) s.format = kFloat;
  }
  // The constructor marks the fourth of four default channels as alpha, which would be Z in
  // rgb_z.exr, so the mark is cleared and set again by name.
  s.alpha_channel = -1;
  for (int i = 0; i < n; ++i) {
    if (p.channels[i] == "A") s.alpha_channel = i;
  }
  if (!p.name.empty()) s.attribute("name", p.name);
  if (!c.compression.empty()) s.attribute("compression", c.compression);
  if (c.tile) s.tile_width = s.tile_height = c.tile, s.tile_depth = 1;
  // The picture covers x 7 to 30 and y 3 to 12, inside a display window of x -4 to 59 and y 0 to
  // 39. The negative origin and the uneven offsets show up a window that was reset or shifted.
  if (c.window) {
    s.x = 7;
    s.y = 3;
    s.full_x = -4;
    s.full_y = 0;
    s.full_width = 64;
    s.full_height = 40;
  }
  if (c.custom) {
    s.attribute("camera", "shot010_cam_main");
    s.attribute("acesImageContainerFlag", 1);
    s.attribute("framesPerSecond", OIIO::TypeRational, std::vector<int>{24, 1}.data());
  }
  s.attribute("DateTime", kDate);
  // Declares the samples as not premultiplied, so that a PNG or TIFF writer stores them as given;
  // ReadParts asks for the same on the way back.
  s.attribute("oiio:UnassociatedAlpha", 1);
  return s;
}

// Returns void because the ASSERT macros leave the function with a plain return; a failure here
// ends this function, not the calling test.
void WriteCase(const fs::path& path, const FileCase& c) {
  // The specs of all parts are gathered first, because the multi-part open needs every header
  // before any pixels are written.
  std::vector<OIIO::ImageSpec> part_specs;
  for (const PartDef& p : c.parts) part_specs.push_back(PartSpec(c, p));
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->open(path.string(), static_cast<int>(part_specs.size()), part_specs.data()))
      << out->geterror();
  for (size_t k = 0; k < c.parts.size(); ++k) {
    // The open above already stands at part 0; each later part has to be opened in append mode
    // before its pixels.
    if (k > 0) {
      ASSERT_TRUE(out->open(path.string(), part_specs[k], OIIO::ImageOutput::AppendSubimage));
    }
    const std::vector<float> s = PartSamples(c.parts[k], static_cast<uint32_t>(k + 1));
    ASSERT_TRUE(out->write_image(kFloat, s.data())) << out->geterror();
  }
  // Closing can still write data and fail, so its result is checked as well.
  ASSERT_TRUE(out->close());
}

// A file's parts: descriptions and samples as float.
struct FileParts {
  std::vector<OIIO::ImageSpec> part_specs;
  std::vector<std::vector<float>> samples;
};

// Used on both input and output, so the two are compared after the same conversion to float and
// not against the numbers that were generated.
FileParts ReadParts(const fs::path& path) {
  FileParts f;
  OIIO::ImageSpec config;
  // Without this hint the reader would multiply unassociated colour by alpha, and the samples
  // would no longer be those stored in the file.
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  EXPECT_TRUE(in) << OIIO::geterror();
  // A function that returns a value cannot use ASSERT, so a file that fails to open is recorded as
  // a failure and yields no parts.
  if (!in) return f;
  // Seeking past the last part returns false, which ends the loop without knowing the number of
  // parts.
  for (int s = 0; in->seek_subimage(s, 0); ++s) {
    f.part_specs.push_back(in->spec());
    f.samples.emplace_back(in->spec().image_pixels() * in->spec().nchannels);
    EXPECT_TRUE(in->read_image(s, 0, 0, in->spec().nchannels, kFloat, f.samples.back().data()));
  }
  return f;
}

// Position of the channel with exactly this name, or -1. Callers use the -1 to recognise a layer
// without alpha.
int Index(const OIIO::ImageSpec& s, const std::string& name) {
  for (int c = 0; c < s.nchannels; ++c) {
    if (s.channelnames[c] == name) return c;
  }
  return -1;
}

// The layer's result as the file should hold it, from the core's rule at the
// depth the file's type renders at.
std::vector<float> ExpectedLayer(const FileCase& c, const FileParts& in) {
  const OIIO::ImageSpec& s = in.part_specs[c.layer_part];
  const std::vector<float>& v = in.samples[c.layer_part];
  const std::string pre = c.layer.empty() ? "" : c.layer + ".";
  const int r = Index(s, pre + "R"), g = Index(s, pre + "G"), b = Index(s, pre + "B");
  const int a = Index(s, pre + "A");
  // The type of the red channel picks the depth at which the whole layer is computed.
  const OIIO::TypeDesc type = s.channelformat(r);
  const size_t n = static_cast<size_t>(s.nchannels), pixels = s.image_pixels();
  std::vector<float> result(pixels * 4);
  // A missing channel reads as 1, so a layer without alpha is rendered as opaque.
  auto pick = [&](size_t p, int ch) { return ch < 0 ? 1.0f : v[p * n + ch]; };
  if (type == kU8) {
    Picture<uint8_t> pic{kWidth, kHeight, 4, {}};
    for (size_t p = 0; p < pixels; ++p) {
      // Rounding undoes the division by 255 from reading, and the fixed order hands the core R, G,
      // B, A whatever order the file uses.
      for (int ch : {r, g, b, a}) pic.samples.push_back(std::lround(pick(p, ch) * 255));
    }
    const Picture<uint8_t> out = Core8(pic);
    for (size_t i = 0; i < result.size(); ++i) {
      // The same conversion the library applies when reading bytes as float, so ExpectKept can
      // compare for exact equality.
      result[i] = OIIO::convert_type<uint8_t, float>(out.samples[i]);
    }
  } else if (type == kU16) {
    Picture<uint16_t> pic{kWidth, kHeight, 4, {}};
    for (size_t p = 0; p < pixels; ++p) {
      for (int ch : {r, g, b, a}) pic.samples.push_back(std::lround(pick(p, ch) * 65535));
    }
    const auto px = Core<PF_Pixel16>(pic, PixelFormat16, Host16);
    for (size_t p = 0; p < pixels; ++p) {
      // File16 takes the core's 16-bit values to those a file holds, before they become float.
      const uint16_t out[4] = {File16(px[p].red), File16(px[p].green), File16(px[p].blue),
                               File16(px[p].alpha)};
      for (int k = 0; k < 4; ++k) result[p * 4 + k] = OIIO::convert_type<uint16_t, float>(out[k]);
    }
  } else {
    // An EXR holds its colour premultiplied, which the render divides by
    // alpha first (alpha 0 and 1 keep their colour).
    const bool premultiplied = a >= 0 && fs::path(c.file).extension() == ".exr";
    Picture<float> pic{kWidth, kHeight, 4, {}};
    for (size_t p = 0; p < pixels; ++p) {
      const float alpha = pick(p, a);
      // A stored red of 0.3 at alpha 0.5 enters the core as 0.6. Alpha 0 has to be left out, as it
      // would divide by zero; a negative alpha does divide.
      const bool divide = premultiplied && alpha != 0.0f && alpha != 1.0f;
      for (int ch : {r, g, b}) pic.samples.push_back(divide ? pick(p, ch) / alpha : pick(p, ch));
      pic.samples.push_back(alpha);
    }
    const auto px = Core<PF_PixelFloat>(pic, PixelFormatFloat, kSame);
    // Rounds as a half channel does on writing; float channels pass unchanged.
    auto stored = [&](float x) { return type == kHalf ? static_cast<float>(Imath::half(x)) : x; };
    for (size_t p = 0; p < pixels; ++p) {
      // Colour is multiplied by the core's unrounded alpha and rounded once afterwards. Rounding
      // alpha first could change the last bit and break the exact comparison.
      const float k = c.associated ? px[p].alpha : 1.0f;
      result[p * 4 + 0] = stored(px[p].red * k);
      result[p * 4 + 1] = stored(px[p].green * k);
      result[p * 4 + 2] = stored(px[p].blue * k);
      result[p * 4 + 3] = stored(px[p].alpha);
    }
  }
  return result;
}

// Attributes the tool sets or that readers make up.
bool Own(const std::string& name) {
  // Software and DateTime get checks of their own in ExpectKept; the others are left out of the
  // comparison altogether.
  return name == "Software" || name == "DateTime" || name == "oiio:subimages" ||
         name == "oiio:UnassociatedAlpha" || name == "openexr:chunkCount" ||
         name == "tiff:RowsPerStrip";
}

// Compares a whole output file with its input, both as ReadParts returned them; the table row says
// which part was rendered and which options were given.
void ExpectKept(const FileCase& c, const FileParts& in, const FileParts& out) {
  // Has to stop here on a mismatch, since the loop below indexes both files by the same part
  // number.
  ASSERT_EQ(out.part_specs.size(), in.part_specs.size());
  const std::vector<float> layer = ExpectedLayer(c, in);
  for (size_t k = 0; k < in.part_specs.size(); ++k) {
    SCOPED_TRACE("part " + std::to_string(k));
    const OIIO::ImageSpec& i = in.part_specs[k];
    const OIIO::ImageSpec& o = out.part_specs[k];
    const bool rendered = static_cast<int>(k) == c.layer_part;
    const std::string pre = c.layer.empty() ? "" : c.layer + ".";
    const bool added = rendered && Index(i, pre + "A") < 0;
    // Channels: the input's, in order, with their types; a layer without
    // alpha gets one of its colour's type, right after its colour.
    std::vector<std::string> names = i.channelnames;
    std::vector<OIIO::TypeDesc> types;
    for (int ch = 0; ch < i.nchannels; ++ch) types.push_back(i.channelformat(ch));
    if (added) {
      // For channels R, G, B, Z the highest colour index is 2, so A goes in at 3 and Z moves to 4.
      // Taking the highest of the three also works when colour is stored as B, G, R.
      const int at = std::max({Index(i, pre + "R"), Index(i, pre + "G"), Index(i, pre + "B")}) + 1;
      names.insert(names.begin() + at, pre + "A");
      types.insert(types.begin() + at, i.channelformat(Index(i, pre + "R")));
    }
    // Stops on a mismatch because the loops below use names and types by output channel number.
    ASSERT_EQ(o.channelnames, names);
    for (int ch = 0; ch < o.nchannels; ++ch) {
      EXPECT_EQ(o.channelformat(ch), types[static_cast<size_t>(ch)]) << names[ch];
    }
    // Compared with what the input file reports and not with the table, so rows that name no
    // compression are covered too.
    EXPECT_EQ(o.get_string_attribute("compression"), i.get_string_attribute("compression"));
    EXPECT_EQ(o.tile_width, i.tile_width);
    EXPECT_EQ(o.tile_height, i.tile_height);
    EXPECT_EQ(std::vector<int>(
                  {o.x, o.y, o.width, o.height, o.full_x, o.full_y, o.full_width, o.full_height}),
              std::vector<int>(
                  {i.x, i.y, i.width, i.height, i.full_x, i.full_y, i.full_width, i.full_height}));
    // Walks the input's attributes, so one that is lost or changed fails, while extra ones in the
    // output are accepted.
    for (const OIIO::ParamValue& p : i.extra_attribs) {
      if (Own(p.name().string())) continue;
      const OIIO::ParamValue* kept = o.find_attribute(p.name());
      ASSERT_TRUE(kept) << p.name();
      EXPECT_EQ(o.metadata_val(*kept), i.metadata_val(p)) << p.name();
    }
    EXPECT_EQ(o.get_string_attribute("Software"), "denoir " DENOIR_VERSION);
    const bool keep_date = std::count(c.options.begin(), c.options.end(), "--keep-date") > 0;
    if (keep_date) {
      EXPECT_EQ(o.get_string_attribute("DateTime"), kDate);
    } else {
      // A missing attribute reads as an empty string, which also differs from kDate; hence the
      // second check that a date is there.
      EXPECT_NE(o.get_string_attribute("DateTime"), kDate);
      EXPECT_FALSE(o.get_string_attribute("DateTime").empty());
    }

    // Pixels: the layer holds the core's result, every other channel its own.
    if (c.lossy) continue;
    // The two counts differ by one when alpha was added, so each file needs its own stride.
    const size_t ni = static_cast<size_t>(i.nchannels), no = static_cast<size_t>(o.nchannels);
    // Looked up in the output, where an added alpha already has its place; the order matches the
    // four values per pixel from ExpectedLayer.
    const int at[4] = {Index(o, pre + "R"), Index(o, pre + "G"), Index(o, pre + "B"),
                       Index(o, pre + "A")};
    for (size_t p = 0; p < i.image_pixels(); ++p) {
      for (int ch = 0; ch < o.nchannels; ++ch) {
        // The end pointer at + 4 means the channel is not part of the rendered layer, which holds
        // for each channel of a part that was not rendered.
        const int* slot = rendered ? std::find(at, at + 4, ch) : at + 4;
        // Other channels are found in the input by name, since an added alpha may have shifted
        // their numbers.
        const float want = slot != at + 4
                               ? layer[p * 4 + static_cast<size_t>(slot - at)]
                               : in.samples[k][p * ni + static_cast<size_t>(Index(i, names[ch]))];
        const float got = out.samples[k][p * no + static_cast<size_t>(ch)];
        // Equality is exact, with two NaNs counted as equal because NaN never equals itself. The
        // first wrong sample ends the check, which keeps one fault from printing a message per
        // pixel.
        ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
            << "pixel " << p << " " << names[ch] << ": " << got << " for " << want;
      }
    }
  }
}

TEST(FileCases, EveryPartChannelAndAttributeComesBackBesideTheRenderedLayer) {
  const std::vector<std::string> rgba = {"R", "G", "B", "A"};
  const std::vector<OIIO::TypeDesc> h4(4, kHalf), f4(4, kFloat);
  // The rows vary one file layout each: extra channels, named layers, several parts, colour
  // without alpha, compressions, tiles with windows, and integer or float formats. Those marked
  // associated expect colour multiplied by alpha; dwaa.exr passes --straight and does not.
  const FileCase cases[] = {
      {"z.exr",
       {{"", {"R", "G", "B", "A", "Z"}, {kHalf, kHalf, kHalf, kHalf, kFloat}}},
       {},
       0,
       "",
       "zip",
       0,
       false,
       false,
       true},
      {"layers.exr",
       {{"",
         {"Z", "diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A", "specular.B", "specular.G",
          "specular.R"},
         {kFloat, kHalf, kHalf, kHalf, kHalf, kHalf, kHalf, kHalf}}},
       {"--layer", "specular"},
       0,
       "specular",
       "zip",
       0,
       false,
       false,
       true},
      {"parts.exr",
       {{"beauty", rgba, h4}, {"depth", {"Z"}, {kFloat}}},
       {},
       0,
       "",
       "zip",
       0,
       false,
       true,
       true},
      {"beauty_second.exr",
       {{"depth", {"Z"}, {kFloat}}, {"beauty", rgba, h4}},
       {},
       1,
       "",
       "zip",
       0,
       false,
       false,
       true},
      {"rgb_z.exr",
       {{"", {"R", "G", "B", "Z"}, {kHalf, kHalf, kHalf, kFloat}}},
       {},
       0,
       "",
       "zip",
       0,
       false,
       false,
       true},
      {"piz.exr", {{"", rgba, h4}}, {}, 0, "", "piz", 0, false, true, true},
      {"dwaa.exr",
       {{"", rgba, f4}},
       {"--straight"},
       0,
       "",
       "dwaa:45",
       0,
       false,
       false,
       false,
       true},
      {"tiled.exr", {{"", rgba, h4}}, {}, 0, "", "zip", 8, true, true, true},
      {"flare8.png",
       {{"", rgba, std::vector<OIIO::TypeDesc>(4, kU8)}},
       {},
       0,
       "",
       "",
       0,
       false,
       false,
       false},
      {"flare16.png",
       {{"", rgba, std::vector<OIIO::TypeDesc>(4, kU16)}},
       {},
       0,
       "",
       "",
       0,
       false,
       false,
       false},
      {"float.tif", {{"", rgba, f4}}, {"--keep-date"}, 0, "", "lzw", 0, false, false, false},
  };
  // The process id keeps test processes that run at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("denoir-files-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    WriteCase(dir / c.file, c);
    // The prefix leaves the extension alone, so the output has the input's format.
    const std::string out = std::string("out_") + c.file;
    std::vector<std::string> args = {"render", "--force", c.file, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = RunTool(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Input and output share a format, so nothing should have to be reported as lost.
    EXPECT_EQ(r.err.find("dropped"), std::string::npos) << r.err;
    ExpectKept(c, ReadParts(dir / c.file), ReadParts(dir / out));
  }
  // After a failure the folder stays, with the inputs and outputs that led to it.
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// What cannot be done with a file is refused, and what a format cannot hold
// is named once.
TEST_F(Cli, MissingLayersAreRefusedAndWhatAFormatCannotHoldIsNamed) {
  const FileCase z = {
      "z.exr", {{"", {"R", "G", "B", "A", "Z"}, {kHalf, kHalf, kHalf, kHalf, kFloat}}}, {}, 0, "",
      "zip"};
  const FileCase depth_only = {"depth.exr", {{"", {"Z"}, {kFloat}}}, {}, 0, "", "zip"};
  const FileCase parts = {"parts.exr",
                          {{"beauty", {"R", "G", "B", "A"}, std::vector<OIIO::TypeDesc>(4, kHalf)},
                           {"depth", {"Z"}, {kFloat}}},
                          {},
                          0,
                          "",
                          "zip"};
  for (const FileCase* c : {&z, &depth_only, &parts}) WriteCase(Path(c->file), *c);

  // Arguments that must end with status 1, and a piece of text the error output must contain.
  struct Refused {
    std::vector<std::string> args;
    const char* message;
  };
  const Refused refused[] = {
      {{"--layer", "diffuse", "z.exr", "out.exr"},
       "z.exr: has no layer \"diffuse\" with colour (diffuse.R, .G, .B or .Y); its layers: "
       "(unnamed)"},
      {{"depth.exr", "out.exr"}, "depth.exr: has no colour channels (R, G, B or Y)"},
      {{"--module", "classic", "--depth", "8", "--downsample", "1/2", "z.exr", "out.exr"},
       "z.exr: holds channels beside the picture (Z), which a downsampled frame cannot carry"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = Denoir(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused run must leave no output behind; the rows share this name, so a file left by one
    // would also fail those after it.
    EXPECT_FALSE(fs::exists(Path("out.exr")));
  }

  // PNG holds one image of at most four channels; the rest is named.
  const ToolRun r = Denoir({"render", "parts.exr", "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("out.png: the png format holds one image; parts dropped: depth"),
            std::string::npos)
      << r.err;
  // Here the loss is a channel within the one part, not a whole part, and it gets its own message;
  // the run still succeeds.
  const ToolRun rz = Denoir({"render", "z.exr", "z.png"});
  ASSERT_EQ(rz.status, 0) << rz.err;
  EXPECT_NE(rz.err.find("z.png: the png format holds no channels beyond the picture's; dropped: Z"),
            std::string::npos)
      << rz.err;
  // Four channels show that alpha was kept while Z was dropped.
  EXPECT_EQ(ReadPicture<uint16_t>(Path("z.png")).channels, 4);
}

}  // namespace
}  // namespace denoir
