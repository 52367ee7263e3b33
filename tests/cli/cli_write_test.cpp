// What the tool writes, held against what other programs read: files that
// oiiotool made (sRGB PNG, JPEG and TIFF, CMYK TIFF, 10-bit and 12-bit
// samples, integer types) rendered into the formats they carry attributes
// to, each output read back by OpenImageIO and by FFmpeg and held to the
// rule at its depth; a writer whose bytes do not all arrive fails its frame.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace denoir {
namespace {

// The picture with an alpha channel at full scale after its colour, as the
// tool gives a layer without one.
template <typename T>
Picture<T> WithAlpha(const Picture<T>& p, T full) {
  if (p.channels == 4) return p;
  Picture<T> r = p;
  r.channels = 4;
  r.samples.clear();
  for (size_t i = 0; i < p.samples.size() / static_cast<size_t>(p.channels); ++i) {
    for (int c = 0; c < 3; ++c) {
      r.samples.push_back(p.samples[i * p.channels + (p.channels == 1 ? 0 : c)]);
    }
    r.samples.push_back(full);
  }
  return r;
}

// Holds the result at out to the rule at bits (8, 16 or 32, the render's
// depth and the file's type) applied to input, RGBA as stored.
template <typename T>
void ExpectRule(const Picture<T>& input, const fs::path& out) {
  OIIO::TypeDesc stored;
  const Picture<T> result = ReadPicture<T>(out, &stored);
  ASSERT_EQ(result.channels, 4) << out;
  if constexpr (std::is_same_v<T, uint8_t>) {
    EXPECT_EQ(result.samples, Core8(WithAlpha<uint8_t>(input, 255)).samples) << out;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    ExpectSamples(
        result, Core<PF_Pixel16>(WithAlpha<uint16_t>(input, 65535), PixelFormat16, Host16), File16);
  } else {
    ExpectSamples(
        result, Core<PF_PixelFloat>(WithAlpha<float>(input, 1.0f), PixelFormatFloat, kSame), kSame);
  }
}

class CliWrite : public Cli {
 protected:
  void Make(const std::vector<std::string>& oiiotool_args) const {
    std::vector<std::string> argv = {"oiiotool"};
    argv.insert(argv.end(), oiiotool_args.begin(), oiiotool_args.end());
    const ToolRun r = RunProgram(dir_, argv);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The file's RGBA as FFmpeg decodes it, 8 or 16 bits a sample; empty when
  // FFmpeg cannot.
  template <typename T>
  Picture<T> Ffmpeg(const std::string& name, int width, int height) const {
    const ToolRun r = RunProgram(dir_, {"ffmpeg", "-v", "error", "-i", name, "-f", "rawvideo",
                                        "-pix_fmt", sizeof(T) == 1 ? "rgba" : "rgba64le", "-"});
    Picture<T> p;
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    if (r.out.size() != static_cast<size_t>(width) * height * 4 * sizeof(T)) return p;
    p.width = width;
    p.height = height;
    p.samples.resize(r.out.size() / sizeof(T));
    std::memcpy(p.samples.data(), r.out.data(), r.out.size());
    return p;
  }
  // FFmpeg reads what OpenImageIO reads from the result.
  template <typename T>
  void ExpectFfmpegAgrees(const std::string& name) const {
    const Picture<T> ours = ReadPicture<T>(Path(name));
    EXPECT_EQ(Ffmpeg<T>(name, ours.width, ours.height).samples, ours.samples) << name;
  }
  OIIO::ImageSpec HeaderOf(const std::string& name) const {
    auto in = OIIO::ImageInput::open(Path(name).string());
    EXPECT_TRUE(in) << name << ": " << OIIO::geterror();
    return in ? in->spec() : OIIO::ImageSpec();
  }
};

const std::vector<std::string> kRamp = {
    "--pattern",
    "fill:topleft=0,0,0:topright=1,0.5,0.25:bottomleft=0.2,0.4,0.6:bottomright=0.9,1,0", "16x8",
    "3"};

std::vector<std::string> Ramp(std::vector<std::string> more) {
  std::vector<std::string> args = kRamp;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Pictures tagged sRGB (most PNG and JPEG files), and TIFFs with an EXIF
// colour space, written to TIFF: the picture is the file's first directory,
// its tags kept, at every depth.
TEST_F(CliWrite, SrgbPicturesIntoTiffReadBackInOpenImageIOAndFfmpeg) {
  struct Case {
    std::vector<std::string> make;
    std::string input;
    int bits;
  };
  const Case cases[] = {
      {Ramp({"-d", "uint8", "-o", "in.png"}), "in.png", 8},
      {Ramp({"-d", "uint8", "-o", "in.jpg"}), "in.jpg", 8},
      {Ramp({"-d", "uint8", "--attrib", "oiio:ColorSpace", "sRGB", "-o", "in8.tif"}), "in8.tif", 8},
      {Ramp({"-d", "uint16", "--attrib", "oiio:ColorSpace", "sRGB", "-o", "in16.tif"}), "in16.tif",
       16},
      {Ramp({"-d", "float", "--attrib", "oiio:ColorSpace", "sRGB", "-o", "inf.tif"}), "inf.tif",
       32},
      {Ramp({"-d", "uint16", "--attrib", "Exif:ColorSpace", "1", "-o", "exif.tif"}), "exif.tif",
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Make(c.make);
    const std::string out = "out_" + c.input + ".tif";
    Check({{"render", c.input, out}, 0}, Denoir({"render", c.input, out}));
    const OIIO::ImageSpec image_spec = HeaderOf(out);
    EXPECT_EQ(image_spec.width, 16);
    EXPECT_EQ(image_spec.get_int_attribute("Exif:ColorSpace"), 1);
    EXPECT_EQ(image_spec.get_string_attribute("oiio:ColorSpace"), "sRGB");
    if (c.bits == 8) {
      ExpectRule(ReadPicture<uint8_t>(Path(c.input)), Path(out));
      ExpectFfmpegAgrees<uint8_t>(out);
    } else if (c.bits == 16) {
      ExpectRule(ReadPicture<uint16_t>(Path(c.input)), Path(out));
      ExpectFfmpegAgrees<uint16_t>(out);
    } else {
      ExpectRule(ReadPicture<float>(Path(c.input)), Path(out));  // FFmpeg reads no float TIFF
    }
    EXPECT_EQ(Denoir({"check", c.input, out}).status, 0);
  }
}

// A TIFF that the old writer left unreadable is not complete: --skip-existing
// renders it again, and the new one is.
TEST_F(CliWrite, AnUnreadableTiffIsRenderedAgainBySkipExisting) {
  Make(Ramp({"-d", "uint8", "-o", "in.png"}));
  {
    // The fault as OpenImageIO's TIFF writer makes it through a proxy: an
    // sRGB picture's EXIF directory becomes the file's first.
    OIIO::ImageSpec image_spec(16, 8, 4, OIIO::TypeDesc::UINT8);
    image_spec.attribute("oiio:ColorSpace", "sRGB");
    auto out = OIIO::ImageOutput::create("tiff");
    OIIO::Filesystem::IOFile proxy(Path("out.tif").string(), OIIO::Filesystem::IOProxy::Write);
    out->set_ioproxy(&proxy);
    ASSERT_TRUE(out->open(Path("out.tif").string(), image_spec));
    const std::vector<uint8_t> pixels(16 * 8 * 4, 128);
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    out->close();
  }
  ASSERT_FALSE(OIIO::ImageInput::open(Path("out.tif").string())) << "the writer is mended";
  OIIO::geterror();
  Check({{"check", "in.png", "out.tif"}, 1, {"not complete"}},
        Denoir({"check", "in.png", "out.tif"}));
  Check({{"render", "--skip-existing", "in.png", "out.tif"}, 0},
        Denoir({"render", "--skip-existing", "in.png", "out.tif"}));
  ExpectRule(ReadPicture<uint8_t>(Path("in.png")), Path("out.tif"));
  ExpectFfmpegAgrees<uint8_t>("out.tif");
  Check({{"check", "in.png", "out.tif"}, 0}, Denoir({"check", "in.png", "out.tif"}));
}

// A written file that its format's reader cannot open, or whose last row of
// a part or MIP level does not decode, fails its frame: exit 1, a message,
// nothing under the name. The writer is made to fail by a preloaded library
// that drops every byte of the file after the first N while saying it wrote
// them.
TEST_F(CliWrite, AWrittenFileThatDoesNotReadBackFailsTheFrame) {
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(64, 48, 4, 5, 255), OIIO::TypeDesc::UINT8);
  Make({"--pattern", "checker", "64x64", "4", "-d", "half", "-o", "a.exr"});
  Make({"a.exr", "a.exr", "--siappend", "-o", "parts.exr"});
  Make({"a.exr", "-otex", "levels.exr"});
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + options;
  // Cut to nothing, to half, and short of the last chunk (PNG's end chunk,
  // the last tile of the smallest MIP level). A TIFF is written by name, and
  // its writer places what comes next at the file's real end.
  struct Case {
    std::string input, output;
    std::vector<size_t> short_by;  // bytes short of the whole file
    std::string last;              // what the last cut is said to miss
  };
  const Case cases[] = {
      {"in.png", "out.png", {1, 16}, ""},  // through the tool's descriptor
      {"in.png", "out.tif", {}, ""},       // a writer that writes by name
      {"parts.exr", "parts_out.exr", {16}, "its last row in part 1 cannot be read"},
      {"levels.exr", "levels_out.exr", {16}, "the last row of its MIP level 6 cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string whole = "whole_" + c.output;
    ASSERT_EQ(Denoir({"render", c.input, whole}).status, 0);
    if (c.input == "in.png") ExpectRule(ReadPicture<uint8_t>(Path("in.png")), Path(whole));
    const size_t size = fs::file_size(Path(whole));
    std::vector<size_t> kept = {0, size / 2};
    for (size_t n : c.short_by) kept.push_back(size - n);
    for (size_t keep : kept) {
      SCOPED_TRACE(keep);
      const ToolRun r =
          Denoir({"render", c.input, c.output},
                 {"LD_PRELOAD=" DENOIR_WRITE_FAULT, "DENOIR_WRITE_FAULT=" + std::to_string(keep),
                  asan, DamagedPngEnvironment(dir_).front()});
      Check({{"render", c.input, c.output},
             1,
             {"denoir: " + c.output + ": the file written does not read back: "}},
            r);
      if (!c.last.empty() && keep == kept.back()) {
        EXPECT_NE(r.err.find(c.last), std::string::npos) << r.err;
      }
      EXPECT_FALSE(fs::exists(Path(c.output)));
    }
  }
}

// The attributes that say how the input's file stored its pixels are never
// carried into the output, which describes the pixels it holds: each row an
// input whose attribute a writer would take as its own.
TEST_F(CliWrite, EncodingAttributesOfTheInputAreNotCarriedOver) {
  struct Case {
    std::vector<std::string> make;
    std::string input, output;
    int bits;
    std::string attribute, wanted;  // in the output; "" for none
  };
  const Case cases[] = {
      // RGBA stored as the inks C, M, Y, K, with no alpha.
      {Ramp({"-d", "uint8", "--attrib", "tiff:ColorSpace", "CMYK", "-o", "cmyk.tif"}), "cmyk.tif",
       "cmyk_out.tif", 8, "tiff:PhotometricInterpretation", "2"},
      {{}, "cmyk.tif", "cmyk_out.png", 8, "tiff:ColorSpace", ""},
      // 16-bit results in 10 and 12 bits.
      {Ramp({"-d", "uint10", "-o", "ten.dpx"}), "ten.dpx", "ten_out.tif", 16, "oiio:BitsPerSample",
       "16"},
      {{}, "ten.dpx", "ten_out.dpx", 16, "oiio:BitsPerSample", "16"},
      {Ramp({"-d", "uint12", "-o", "twelve.tif"}), "twelve.tif", "twelve_out.dpx", 16,
       "oiio:BitsPerSample", "16"},
      {{}, "twelve.tif", "twelve_out.tif", 16, "oiio:BitsPerSample", "16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    if (!c.make.empty()) Make(c.make);
    Check({{"render", c.input, c.output}, 0}, Denoir({"render", c.input, c.output}));
    const OIIO::ImageSpec image_spec = HeaderOf(c.output);
    const OIIO::ParamValue* found = image_spec.find_attribute(c.attribute);
    if (c.wanted.empty()) {
      EXPECT_FALSE(found) << c.attribute;
    } else {
      EXPECT_EQ(found ? found->get_string() : "", c.wanted) << c.attribute;
    }
    EXPECT_EQ(image_spec.channelnames, (std::vector<std::string>{"R", "G", "B", "A"}));
    if (c.bits == 8) {
      ExpectRule(ReadPicture<uint8_t>(Path(c.input)), Path(c.output));
      ExpectFfmpegAgrees<uint8_t>(c.output);
    } else {
      ExpectRule(ReadPicture<uint16_t>(Path(c.input)), Path(c.output));
      ExpectFfmpegAgrees<uint16_t>(c.output);
    }
  }
}

// 10-bit RGBA DPX of every width is rendered from the pixels FFmpeg reads
// in it, the last column's alpha included (a width of 3n + 1 ends each line
// with a word that holds that alpha alone), in both filled packings.
TEST_F(CliWrite, TenBitRgbaDpxIsRenderedFromThePixelsFfmpegReads) {
  for (int width : {4, 5, 6, 7, 16}) {
    for (const char* packing : {"Filled, method A", "Filled, method B"}) {
      SCOPED_TRACE(std::to_string(width) + " " + packing);
      Make({"--pattern",
            "fill:topleft=0.1,0.2,0.3,0.4:topright=1,0.5,0.25,1:bottomleft=0.2,0.4,0.6,0.8:"
            "bottomright=1,0.9,0,0.5",
            std::to_string(width) + "x3", "4", "-d", "uint10", "--attrib", "dpx:Packing", packing,
            "-o", "in.dpx"});
      const Picture<uint16_t> read = Ffmpeg<uint16_t>("in.dpx", width, 3);
      ASSERT_EQ(read.width, width);
      Check({{"render", "--force", "in.dpx", "out.tif"}, 0},
            Denoir({"render", "--force", "in.dpx", "out.tif"}));
      ExpectRule(read, Path("out.tif"));
      ExpectFfmpegAgrees<uint16_t>("out.tif");
    }
  }
}

// Integer types other than 8-bit and 16-bit unsigned are rendered in float
// and written so, with a note as for every other type a file cannot keep.
TEST_F(CliWrite, IntegerTypesTheToolCannotKeepAreNamedInANote) {
  for (const char* type : {"int8", "int16", "uint32"}) {
    SCOPED_TRACE(type);
    const std::string input = std::string("in_") + type + ".tif";
    Make(Ramp({"-d", type, "-o", input}));
    const std::string out = std::string("out_") + type + ".tif";
    Check({{"render", input, out},
           0,
           {"denoir: note: " + out + ": the tool keeps no " + type + " samples; written as float"}},
          Denoir({"render", input, out}));
    ExpectRule(ReadPicture<float>(Path(input)), Path(out));
  }
}

}  // namespace
}  // namespace denoir
