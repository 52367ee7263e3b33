#include "tools/commands/demo.h"

#include <OpenImageIO/imagebufalgo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/formats/image_file.h"
#include "tools/render/render.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  float r = 0, g = 0, b = 0;
  Rgb& operator+=(const Rgb& o) {
    r += o.r;
    g += o.g;
    b += o.b;
    return *this;
  }
};
Rgb operator*(const Rgb& c, float k) { return Rgb{c.r * k, c.g * k, c.b * k}; }

float Gauss(float d, float width) { return std::exp(-(d * d) / (width * width)); }

// A ghost ring of the flare: a thin coloured circle with a faint disc inside.
struct Ring {
  float along;   // position on the line from the light through the centre
  float radius;  // in picture heights
  float width;
  Rgb colour;
};

constexpr Ring kRings[] = {
    {0.55f, 0.070f, 0.006f, {0.25f, 0.85f, 0.35f}},   // green
    {0.95f, 0.040f, 0.004f, {0.85f, 0.25f, 0.75f}},   // magenta
    {1.35f, 0.110f, 0.009f, {0.25f, 0.60f, 0.95f}},   // blue
    {1.75f, 0.055f, 0.005f, {0.95f, 0.55f, 0.15f}},   // orange
    {-0.35f, 0.030f, 0.004f, {0.55f, 0.95f, 0.85f}},  // cyan, behind the light
};

// Background of the contact sheet: a dusk gradient under a checkerboard, so
// that anything transparent shows.
Rgb Background(int x, int y, int height) {
  const float t = static_cast<float>(y) / std::max(1, height - 1);
  Rgb sky{0.10f + 0.35f * t, 0.16f + 0.14f * t, 0.38f - 0.12f * t};
  const bool dark = ((x / 16) + (y / 16)) % 2 == 0;
  return sky * (dark ? 0.8f : 1.0f);
}

// A file image's pixel as straight float RGBA.
void PixelAt(const FileImage& image, int x, int y, float rgba[4]) {
  const size_t i = (static_cast<size_t>(y) * image.width + x) * 4;
  VisitSampleType(image.type, [&](auto type) {
    using T = decltype(type);
    const auto& samples = SamplesOf<StoredSample<T>>(image);
    for (int c = 0; c < 4; ++c) rgba[c] = samples[i + c] / static_cast<float>(T::kFull);
  });
}

// An 8-bit sample of a value at full scale 1, clamped.
constexpr uint32_t kFull8 = SampleTraits<SampleType::kU8>::kFull;
uint8_t Byte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * kFull8));
}

// One row of the sheet from a source and the result rendered from it.
void DrawRow(const FileImage& source, const FileImage& result, int row, FileImage* sheet) {
  auto put = [&](int tile, int x, int y, Rgb c) {
    const int sx = kSheetGutter + tile * (kDemoWidth + kSheetGutter) + x;
    const int sy = kSheetGutter + row * (kDemoHeight + kSheetGutter) + y;
    const size_t i = (static_cast<size_t>(sy) * sheet->width + sx) * 4;
    sheet->u8[i] = Byte(c.r);
    sheet->u8[i + 1] = Byte(c.g);
    sheet->u8[i + 2] = Byte(c.b);
    sheet->u8[i + 3] = kFull8;
  };
  for (int y = 0; y < kDemoHeight; ++y) {
    for (int x = 0; x < kDemoWidth; ++x) {
      const Rgb bg = Background(x, y, kDemoHeight);
      float s[4], r[4];
      PixelAt(source, x, y, s);
      PixelAt(result, x, y, r);
      auto over = [&](const float p[4]) {
        const float a = std::clamp(p[3], 0.0f, 1.0f);
        return Rgb{p[0] * a + bg.r * (1 - a), p[1] * a + bg.g * (1 - a), p[2] * a + bg.b * (1 - a)};
      };
      const float alpha = std::clamp(r[3], 0.0f, 1.0f);
      put(0, x, y, over(s));
      put(1, x, y, over(r));
      put(2, x, y, Rgb{alpha, alpha, alpha});
    }
  }
}

struct DemoRender {
  const char* label;  // the row's caption on the sheet
  const char* module;
  const char* source;  // file name in the folder
  const char* result;
};
constexpr DemoRender kRenders[kSheetRows] = {
    {"DeNoir_64 (smart), 8-bit", "smart", "flare.png", "smart_8bit.png"},
    {"DeNoir_64 (smart), 32-bit float", "smart", "flare.exr", "smart_float.exr"},
    {"DENOIR (classic), 8-bit", "classic", "flare.png", "classic.png"},
};
constexpr const char* kColumnLabels[kSheetColumns] = {"source over background",
                                                      "result over background", "alpha"};
constexpr const char* kSheetName = "contact_sheet.png";

// The captions' font: DejaVu Sans of Debian's fonts-dejavu-core, which the
// build scripts install.
constexpr char kCaptionFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kCaptionSize = 15;        // pixels, the font's nominal height
constexpr int kCaptionBand = 22;        // height of the darkened band under it
constexpr float kCaptionShade = 0.35f;  // what the band leaves of the picture

// Captions every tile of the sheet with its row and column, white on a band
// darkened across the tile's top. Returns false with *error when the font
// cannot be drawn.
bool DrawCaptions(FileImage* sheet, std::string* error) {
  OIIO::ImageBuf buf(OIIO::ImageSpec(sheet->width, sheet->height, 4, OIIO::TypeDesc::UINT8),
                     sheet->u8.data());
  const float white[4] = {1, 1, 1, 1};
  for (int row = 0; row < kSheetRows; ++row) {
    for (int column = 0; column < kSheetColumns; ++column) {
      const int x0 = kSheetGutter + column * (kDemoWidth + kSheetGutter);
      const int y0 = kSheetGutter + row * (kDemoHeight + kSheetGutter);
      for (int y = y0; y < y0 + kCaptionBand; ++y) {
        uint8_t* p = &sheet->u8[(static_cast<size_t>(y) * sheet->width + x0) * 4];
        for (int i = 0; i < kDemoWidth * 4; ++i) {
          if (i % 4 != 3) p[i] = static_cast<uint8_t>(p[i] * kCaptionShade);
        }
      }
      const std::string caption =
          std::string(kRenders[row].label) + "  |  " + kColumnLabels[column];
      if (!OIIO::ImageBufAlgo::render_text(buf, x0 + 6, y0 + kCaptionBand - 6, caption,
                                           kCaptionSize, kCaptionFont, white)) {
        *error = buf.geterror();
        return false;
      }
    }
  }
  return true;
}

// Every file the demo writes, by name.
std::vector<std::string> DemoFiles() {
  std::vector<std::string> names = {"flare.png", "flare.exr"};
  for (const DemoRender& r : kRenders) names.push_back(r.result);
  names.push_back(kSheetName);
  return names;
}

// The folder made when missing and writable; false after printing why not.
bool PrepareFolder(const std::string& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "denoir: demo: %s is a file, not a folder for the demo's pictures\n",
                 dir.c_str());
    return false;
  }
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "denoir: demo: cannot make the folder %s: %s\n", dir.c_str(),
                 ec.message().c_str());
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "denoir: demo: cannot write in the folder %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

FileImage MakeFlare(int width, int height) {
  FileImage image;
  image.Allocate(width, height, SampleType::kFloat);
  const float h = static_cast<float>(height);
  const float lx = 0.30f * width, ly = 0.36f * height;  // the light
  const float cx = 0.5f * width, cy = 0.5f * height;    // the picture's centre
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = (x + 0.5f - lx) / h, v = (y + 0.5f - ly) / h;
      const float r = std::sqrt(u * u + v * v);
      Rgb c;
      c += Rgb{1.0f, 0.95f, 0.85f} * (1.8f * Gauss(r, 0.018f));  // hot core
      c += Rgb{1.0f, 0.62f, 0.30f} * (0.60f * Gauss(r, 0.10f));  // warm glow
      c += Rgb{0.80f, 0.45f, 0.30f} * (0.18f * std::exp(-r / 0.30f));
      // A horizontal anamorphic streak and a faint vertical one.
      c += Rgb{0.45f, 0.65f, 1.0f} *
           (0.95f * std::exp(-std::fabs(v) / 0.0035f) * std::exp(-std::fabs(u) / 0.55f));
      c += Rgb{0.70f, 0.75f, 1.0f} *
           (0.35f * std::exp(-std::fabs(u) / 0.0025f) * std::exp(-std::fabs(v) / 0.18f));
      // Six thin rays.
      const float angle = std::atan2(v, u);
      c += Rgb{0.9f, 0.9f, 1.0f} *
           (0.45f * std::pow(std::fabs(std::cos(3.0f * angle)), 160.0f) * std::exp(-r / 0.16f));
      // A halo whose colours part like a rainbow.
      c += Rgb{0.55f, 0.0f, 0.0f} * Gauss(r - 0.300f, 0.012f);
      c += Rgb{0.0f, 0.45f, 0.0f} * Gauss(r - 0.290f, 0.012f);
      c += Rgb{0.0f, 0.0f, 0.55f} * Gauss(r - 0.280f, 0.012f);
      // Ghost rings along the line through the centre.
      for (const Ring& ring : kRings) {
        const float gx = lx + ring.along * (cx - lx), gy = ly + ring.along * (cy - ly);
        const float d = std::hypot(x + 0.5f - gx, y + 0.5f - gy) / h;
        float k = 0.65f * Gauss(d - ring.radius, ring.width);
        if (d < ring.radius) k += 0.06f * (1.0f - d / ring.radius);
        c += ring.colour * k;
      }
      // Soft tone curve: everything stays below full scale but the core.
      float* p = &image.f32[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = 1.0f - std::exp(-c.r);
      p[1] = 1.0f - std::exp(-c.g);
      p[2] = 1.0f - std::exp(-c.b);
      p[3] = 1.0f;
    }
  }
  return image;
}

int RunDemo(const std::string& dir, bool force, std::FILE* out) {
  if (!PrepareFolder(dir)) return kExitFailed;
  std::error_code ec;
  if (!fs::is_regular_file(kCaptionFont, ec)) {
    std::fprintf(stderr,
                 "denoir: demo: the contact sheet's font %s is missing (Debian package "
                 "fonts-dejavu-core)\n",
                 kCaptionFont);
    return kExitFailed;
  }
  auto path = [&](const std::string& name) { return (fs::path(dir) / name).string(); };
  if (!force) {
    int existing = 0;
    for (const std::string& name : DemoFiles()) {
      if (fs::exists(fs::symlink_status(path(name), ec))) {
        std::fprintf(stderr, "denoir: demo: %s already exists\n", path(name).c_str());
        ++existing;
      }
    }
    if (existing) {
      std::fprintf(stderr, "denoir: demo: nothing written; --force writes over the demo's files\n");
      return kExitFailed;
    }
  }

  // The flare, as an 8-bit picture without alpha and as a half-float EXR.
  const FileImage flare = MakeFlare(kDemoWidth, kDemoHeight);
  FileImage flare8;
  flare8.Allocate(kDemoWidth, kDemoHeight, SampleType::kU8);
  for (size_t i = 0; i < flare.f32.size(); ++i) {
    flare8.u8[i] = Byte(flare.f32[i]);
  }
  FileImage flare_half = flare;
  flare_half.type = SampleType::kHalf;
  WriteOptions colour_only;
  colour_only.overwrite = force;
  colour_only.channels = 3;
  std::string error;
  for (const auto& [name, image] : {std::pair{"flare.png", &flare8}, {"flare.exr", &flare_half}}) {
    if (!WriteImageFile(path(name), *image, colour_only, &error)) {
      std::fprintf(stderr, "denoir: demo: %s: %s\n", path(name).c_str(), error.c_str());
      return kExitFailed;
    }
  }

  FileImage sheet;
  sheet.Allocate(kSheetWidth, kSheetHeight, SampleType::kU8);
  for (size_t i = 0; i < sheet.u8.size(); ++i) sheet.u8[i] = (i % 4 == 3) ? kFull8 : 24;

  for (int row = 0; row < kSheetRows; ++row) {
    const DemoRender& r = kRenders[row];
    RenderOptions options;
    options.input = path(r.source);
    options.output = path(r.result);
    options.module = r.module;
    options.force = force;
    options.quiet = true;
    options.bar = false;
    const int status = RunRender(options);
    if (status != kExitOk) {
      std::fprintf(stderr, "denoir: demo: rendering %s through the %s module failed\n", r.source,
                   r.module);
      return status;
    }
    FileImage source, result;
    if (!ReadImageFile(options.input, &source, &error) ||
        !ReadImageFile(options.output, &result, &error)) {
      std::fprintf(stderr, "denoir: demo: %s\n", error.c_str());
      return kExitFailed;
    }
    DrawRow(source, result, row, &sheet);
  }
  if (!DrawCaptions(&sheet, &error)) {
    std::fprintf(stderr, "denoir: demo: the contact sheet's captions (font %s): %s\n", kCaptionFont,
                 error.c_str());
    return kExitFailed;
  }
  if (!WriteImageFile(path(kSheetName), sheet, colour_only, &error)) {
    std::fprintf(stderr, "denoir: demo: %s: %s\n", path(kSheetName).c_str(), error.c_str());
    return kExitFailed;
  }

  std::fprintf(out, "demo pictures in %s\n", dir.c_str());
  std::fprintf(out, "  %-32s %s, %s\n", "source (over black)", path("flare.png").c_str(),
               path("flare.exr").c_str());
  for (const DemoRender& r : kRenders) {
    std::fprintf(out, "  %-32s %s\n", r.label, path(r.result).c_str());
  }
  std::fprintf(out, "  %-32s %s (%dx%d)\n", "contact sheet", path(kSheetName).c_str(), kSheetWidth,
               kSheetHeight);
  std::fprintf(out,
               "    rows: smart 8-bit, smart float, classic; columns: the source over a "
               "background, the result over it with its alpha, the alpha as grey; each tile "
               "captioned\n");
  return kExitOk;
}

}  // namespace denoir::cli
