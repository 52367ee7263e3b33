// The Render action: the source and output images fetched and released, read
// as the host lays them out, and the window converted on the host's threads
// through the multithread suite (or on the calling thread alone).
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "ofx/ofx_api.h"
#include "ofx/pixels.h"
#include "ofx/suites.h"

namespace denoir {
namespace ofx {
namespace {

// Rows per thread below which more threads do not pay.
constexpr int kMinRowsPerThread = 16;

// A fetched image, released when the render is done with it.
class FetchedImage {
 public:
  FetchedImage() = default;
  FetchedImage(const FetchedImage&) = delete;
  FetchedImage& operator=(const FetchedImage&) = delete;
  ~FetchedImage() {
    if (props != nullptr) g_effect->clipReleaseImage(props);
  }
  OfxPropertySetHandle props = nullptr;
};

bool Is(const char* value, const char* name) {
  return value != nullptr && strcmp(value, name) == 0;
}

// A string property, or fallback where the image does not have it.
const char* StringOr(OfxPropertySetHandle p, const char* name, const char* fallback) {
  char* v = nullptr;
  return g_prop->propGetString(p, name, 0, &v) == kOfxStatOK && v != nullptr ? v : fallback;
}

// The image's depth; a message and false when it has none the plug-in takes.
bool ReadDepth(OfxImageEffectHandle effect, OfxPropertySetHandle p, Depth* depth) {
  const char* d = StringOr(p, kOfxImageEffectPropPixelDepth, nullptr);
  if (Is(d, kOfxBitDepthByte)) {
    *depth = Depth::kByte;
  } else if (Is(d, kOfxBitDepthShort)) {
    *depth = Depth::kShort;
  } else if (Is(d, kOfxBitDepthFloat)) {
    *depth = Depth::kFloat;
  } else {
    Tell(effect, "an image of a depth other than byte, short and float");
    return false;
  }
  return true;
}

// The image's layout at its depth; a message and false when a property it
// must have is missing or names what the plug-in does not take.
bool ReadLayout(OfxImageEffectHandle effect, OfxPropertySetHandle p, Depth depth, Image* im) {
  void* data = nullptr;
  int row_bytes = 0, bounds[4] = {0, 0, 0, 0};
  if (g_prop->propGetPointer(p, kOfxImagePropData, 0, &data) != kOfxStatOK || data == nullptr ||
      g_prop->propGetInt(p, kOfxImagePropRowBytes, 0, &row_bytes) != kOfxStatOK ||
      g_prop->propGetIntN(p, kOfxImagePropBounds, 4, bounds) != kOfxStatOK) {
    Tell(effect, "an image without its data, row bytes or bounds");
    return false;
  }
  const char* c = StringOr(p, kOfxImageEffectPropComponents, nullptr);
  const int components = Is(c, kOfxImageComponentRGBA) ? 4 : Is(c, kOfxImageComponentRGB) ? 3 : 0;
  const long long width = static_cast<long long>(bounds[2]) - bounds[0];
  const long long need = width * components * static_cast<long long>(SampleBytes(depth));
  if (components == 0 || bounds[2] < bounds[0] || bounds[3] < bounds[1] ||
      (bounds[3] > bounds[1] + 1 && std::llabs(static_cast<long long>(row_bytes)) < need)) {
    Tell(effect, "an image of other components than RGBA and RGB, or rows shorter than its bounds");
    return false;
  }
  *im = Image{
      static_cast<char*>(data), row_bytes, bounds[0], bounds[1], bounds[2], bounds[3], components};
  return true;
}

Alpha SourceAlpha(OfxImageClipHandle clip, OfxPropertySetHandle image, int components) {
  if (components == 3) return Alpha::kOpaque;
  const char* state = StringOr(image, kOfxImageEffectPropPreMultiplication, nullptr);
  OfxPropertySetHandle clip_props = nullptr;
  if (state == nullptr && g_effect->clipGetPropertySet(clip, &clip_props) == kOfxStatOK) {
    state = StringOr(clip_props, kOfxImageEffectPropPreMultiplication, nullptr);
  }
  if (Is(state, kOfxImageOpaque)) return Alpha::kOpaque;
  if (Is(state, kOfxImageUnPreMultiplied)) return Alpha::kStraight;
  return Alpha::kPremultiplied;  // the state of RGBA images where none is said
}

// The bands of one render, out of the processors the renders under way leave
// it, held from Take until the render is done with its images.
class SharedBands {
 public:
  SharedBands() = default;
  SharedBands(const SharedBands&) = delete;
  SharedBands& operator=(const SharedBands&) = delete;
  ~SharedBands() { g_instances.Unshare(count_); }
  // Once a render: the bands it splits into.
  unsigned int Take(unsigned int cpus, unsigned int wanted) {
    return count_ = g_instances.Share(cpus, wanted);
  }

 private:
  unsigned int count_ = 1;
};

// The window's rows in bands, one per thread.
void RenderBand(unsigned int index, unsigned int count, void* arg) {
  const Frame& f = *static_cast<const Frame*>(arg);
  const long long rows = f.y2 - f.y1;
  const int begin = f.y1 + static_cast<int>(rows * index / count);
  const int end = f.y1 + static_cast<int>(rows * (index + 1) / count);
  RenderRows(f, begin, end);
}

OfxStatus RenderEntered(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  OfxTime time = 0.0;
  int window[4];
  if (g_prop->propGetDouble(in, kOfxPropTime, 0, &time) != kOfxStatOK ||
      g_prop->propGetIntN(in, kOfxImageEffectPropRenderWindow, 4, window) != kOfxStatOK) {
    Tell(effect, "a render without its time or render window");
    return kOfxStatFailed;
  }
  int32_t ratio = 0;
  if (!BlendRatio(effect, time, &ratio)) {
    Tell(effect, "a render without the blend parameter's value");
    return kOfxStatFailed;
  }
  OfxImageClipHandle source_clip = nullptr, output_clip = nullptr;
  if (g_effect->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source_clip, nullptr) !=
          kOfxStatOK ||
      g_effect->clipGetHandle(effect, kOfxImageEffectOutputClipName, &output_clip, nullptr) !=
          kOfxStatOK) {
    Tell(effect, "a render without the Source or Output clip");
    return kOfxStatFailed;
  }
  SharedBands bands;  // freed after the images are released
  FetchedImage source, output;
  if (g_effect->clipGetImage(source_clip, time, nullptr, &source.props) != kOfxStatOK ||
      source.props == nullptr) {
    source.props = nullptr;
    Tell(effect, "the host gave no source image");
    return kOfxStatFailed;
  }
  if (g_effect->clipGetImage(output_clip, time, nullptr, &output.props) != kOfxStatOK ||
      output.props == nullptr) {
    output.props = nullptr;
    Tell(effect, "the host gave no output image");
    return kOfxStatFailed;
  }
  // The depths agree before either layout is read at its own depth: a
  // source of another depth than the output is that fault, whatever its rows.
  Frame f{};
  Depth output_depth;
  if (!ReadDepth(effect, source.props, &f.depth) ||
      !ReadDepth(effect, output.props, &output_depth)) {
    return kOfxStatErrImageFormat;
  }
  if (output_depth != f.depth) {
    Tell(effect, "an output image of another depth than the source's");
    return kOfxStatErrImageFormat;
  }
  if (!ReadLayout(effect, source.props, f.depth, &f.source) ||
      !ReadLayout(effect, output.props, f.depth, &f.output)) {
    return kOfxStatErrImageFormat;
  }
  if (f.output.components != 4) {
    Tell(effect, "an output image that is not RGBA");
    return kOfxStatErrImageFormat;
  }
  f.source_alpha = SourceAlpha(source_clip, source.props, f.source.components);
  f.ratio = ratio;
  f.table = g_table;
  // Only the window is written, and only where the output has pixels.
  f.x1 = std::max(window[0], f.output.x1);
  f.y1 = std::max(window[1], f.output.y1);
  f.x2 = std::max(f.x1, std::min(window[2], f.output.x2));
  f.y2 = std::max(f.y1, std::min(window[3], f.output.y2));
  if (f.x1 == f.x2 || f.y1 == f.y2) return kOfxStatOK;

  unsigned int cpus = 1;
  if (g_threads != nullptr && g_threads->multiThreadNumCPUs(&cpus) != kOfxStatOK) cpus = 1;
  const unsigned int wanted =
      std::max(1u, std::min(cpus, static_cast<unsigned int>((f.y2 - f.y1) / kMinRowsPerThread)));
  const unsigned int count = bands.Take(cpus, wanted);
  if (count > 1 && g_threads->multiThread(RenderBand, count, &f) == kOfxStatOK) {
    return kOfxStatOK;
  }
  RenderBand(0, 1, &f);
  return kOfxStatOK;
}

}  // namespace

// Render: refused for an instance that is not live or is being destroyed;
// otherwise the instance cannot be destroyed until it returns.
OfxStatus Render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  if (!g_instances.Enter(effect)) {
    Tell(effect, "a render of an instance that is being destroyed or does not exist");
    return kOfxStatErrBadHandle;
  }
  OfxStatus status;
  try {
    status = RenderEntered(effect, in);
  } catch (...) {
    g_instances.Leave(effect);
    throw;
  }
  g_instances.Leave(effect);
  return status;
}

}  // namespace ofx
}  // namespace denoir
