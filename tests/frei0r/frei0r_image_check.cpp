// denoir-frei0r-check: what the tests in FFmpeg and MLT hold their pictures
// against, read through OpenImageIO as straight 8-bit RGBA (a file without
// alpha gets full alpha).
//   size PICTURE                prints its width and height
//   same EXPECTED ACTUAL        every byte of every pixel equal
//   overlay FLARE PLATE COMP    COMP is FLARE keyed over PLATE: where FLARE is
//                               black COMP is PLATE exactly, where FLARE's
//                               largest channel is full COMP is FLARE's colour
// Exit status 0 when the check holds, 1 when not, 2 on a bad call or file.
#include <OpenImageIO/imagebuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* At(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * width + x) * 4];
  }
};

Picture Read(const std::string& path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  OIIO::ImageBuf buf(path, 0, 0, nullptr, &config);
  if (!buf.read(0, 0, true, OIIO::TypeDesc::UINT8)) {
    std::fprintf(stderr, "denoir-frei0r-check: %s: %s\n", path.c_str(), buf.geterror().c_str());
    std::exit(2);
  }
  const OIIO::ImageSpec& image_spec = buf.spec();
  Picture p;
  p.width = image_spec.width;
  p.height = image_spec.height;
  p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 255);
  const int channels = std::min(image_spec.nchannels, 4);
  if (channels < 3) {
    std::fprintf(stderr, "denoir-frei0r-check: %s: not an RGB picture\n", path.c_str());
    std::exit(2);
  }
  std::vector<unsigned char> all(static_cast<size_t>(p.width) * p.height * image_spec.nchannels);
  buf.get_pixels(buf.roi(), OIIO::TypeDesc::UINT8, all.data());
  for (size_t i = 0; i < static_cast<size_t>(p.width) * p.height; ++i) {
    for (int c = 0; c < channels; ++c) p.rgba[i * 4 + c] = all[i * image_spec.nchannels + c];
  }
  return p;
}

bool SameSize(const Picture& a, const Picture& b, const char* what) {
  if (a.width == b.width && a.height == b.height) return true;
  std::printf("%s: %dx%d against %dx%d\n", what, b.width, b.height, a.width, a.height);
  return false;
}

int Same(const Picture& want, const Picture& got) {
  if (!SameSize(want, got, "size")) return 1;
  size_t differ = 0;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const unsigned char* w = want.At(x, y);
      const unsigned char* g = got.At(x, y);
      if (std::equal(w, w + 4, g)) continue;
      if (differ++ == 0) {
        std::printf("first difference at %d,%d: RGBA %d,%d,%d,%d, expected %d,%d,%d,%d\n", x, y,
                    g[0], g[1], g[2], g[3], w[0], w[1], w[2], w[3]);
      }
    }
  }
  std::printf("%dx%d: %zu of %zu pixels differ\n", want.width, want.height, differ,
              static_cast<size_t>(want.width) * want.height);
  return differ == 0 ? 0 : 1;
}

int Overlay(const Picture& flare, const Picture& plate, const Picture& comp) {
  if (!SameSize(flare, plate, "plate") || !SameSize(flare, comp, "composite")) return 1;
  size_t black = 0, black_wrong = 0, full = 0, full_wrong = 0;
  for (int y = 0; y < flare.height; ++y) {
    for (int x = 0; x < flare.width; ++x) {
      const unsigned char* f = flare.At(x, y);
      const unsigned char* p = plate.At(x, y);
      const unsigned char* c = comp.At(x, y);
      const int m = std::max({f[0], f[1], f[2]});
      if (m == 0) {
        ++black;
        if (!std::equal(p, p + 3, c)) black_wrong++;
      } else if (m == 255 && f[3] == 255) {
        // Alpha 254 of 255: the plate may show through by one step.
        ++full;
        for (int k = 0; k < 3; ++k) {
          if (std::abs(c[k] - f[k]) > 2) {
            full_wrong++;
            break;
          }
        }
      }
    }
  }
  std::printf("black: %zu pixels, %zu not the plate; full: %zu pixels, %zu not the flare\n", black,
              black_wrong, full, full_wrong);
  if (black == 0 || full == 0) {
    std::printf("the flare has no black or no full-strength pixels to judge by\n");
    return 1;
  }
  return black_wrong == 0 && full_wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "size" && argc == 3) {
    const Picture p = Read(argv[2]);
    std::printf("%d %d\n", p.width, p.height);
    return 0;
  }
  if (mode == "same" && argc == 4) return Same(Read(argv[2]), Read(argv[3]));
  if (mode == "overlay" && argc == 5) return Overlay(Read(argv[2]), Read(argv[3]), Read(argv[4]));
  std::fprintf(stderr,
               "usage: denoir-frei0r-check size PICTURE\n"
               "       denoir-frei0r-check same EXPECTED ACTUAL\n"
               "       denoir-frei0r-check overlay FLARE PLATE COMPOSITE\n");
  return 2;
}
