// Writing a frame back: its parts, channels, MIP levels and attributes as the
// output's format can hold them, and a note for each thing it cannot.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <ctime>

#include "tools/base/library_messages.h"
#include "tools/base/version.h"
#include "tools/formats/frame_file.h"
#include "tools/pixels/sample_type.h"

namespace denoir::cli {
namespace {

std::string ChannelList(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  char text[32];
  if (!localtime_r(&now, &local) ||
      std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) == 0) {
    return "";
  }
  return text;
}

// The description of the given channels of a picture, everything else kept.
OIIO::ImageSpec Channels(const OIIO::ImageSpec& s, const std::vector<int>& kept) {
  OIIO::ImageSpec r = s;
  r.nchannels = static_cast<int>(kept.size());
  r.channelnames.clear();
  r.channelformats.clear();
  r.alpha_channel = r.z_channel = -1;
  for (int c : kept) {
    if (c == s.alpha_channel) r.alpha_channel = static_cast<int>(r.channelnames.size());
    r.channelnames.push_back(s.channelnames[c]);
    if (!s.channelformats.empty()) r.channelformats.push_back(s.channelformats[c]);
  }
  return r;
}

// Attributes that describe how the input's file stored its pixels, or the
// pixels as they were, and never the output's: each writer would store the
// new pixels as they say (RGBA as the inks of a CMYK TIFF, 16-bit results in
// 10 or 12 bits) or the file would say what is no longer so. Each writer
// settles its own from the description it is given.
struct Encoding {
  const char* format;     // the readers that report it, and the writers that take it
  const char* attribute;  // as OpenImageIO names it
};
constexpr Encoding kEncoding[] = {
    {"any", "oiio:BitsPerSample"},  // TIFF, DPX, PNG and Targa writers store that many bits
    {"any", "oiio:AverageColor"},   // the old pixels' statistics, as the texture maker records
    {"any", "oiio:ConstantColor"},
    {"any", "oiio:SHA-1"},
    {"tiff", "tiff:PhotometricInterpretation"},  // RGB, grey, inks, Lab, YCbCr, a palette
    {"tiff", "tiff:ColorSpace"},                 // CMYK and the other colour models by name
    {"tiff", "tiff:Compression"},                // the number of the old compression
    {"tiff", "tiff:PlanarConfiguration"},        // the number ("planarconfig" is the writer's)
    {"dpx", "dpx:ImageDescriptor"},              // RGB, RGBA, luma, ... as the file held them
    {"dpx", "dpx:Packing"},
    {"dpx", "dpx:EndOfLinePadding"},
    {"dpx", "dpx:EndOfImagePadding"},
    {"targa", "targa:alpha_type"},  // none, straight or premultiplied: oiio:UnassociatedAlpha says
    {"jpeg", "jpeg:subsampling"},   // the chroma subsampling of YCbCr
};

// The description without the attributes of kEncoding, and without an ICC
// profile of inks (a CMYK or Lab file's), which describes no RGB written.
void DropEncoding(OIIO::ImageSpec& s) {
  const std::string model = s.get_string_attribute("tiff:ColorSpace");
  if (model == "CMYK" || model == "color separated" || model == "CIELAB" ||
      s.get_int_attribute("tiff:PhotometricInterpretation", 2) == 5 ||
      s.get_string_attribute("jpeg:ColorSpace") == "CMYK") {
    s.erase_attribute("ICCProfile");
  }
  for (const Encoding& e : kEncoding) s.erase_attribute(e.attribute);
}

SampleType Wider(SampleType a, SampleType b) {
  return SampleTypeOf(WiderType(TypeOf(a), TypeOf(b)));
}

std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// The MIP levels below the first, appended to the part just written, as the
// library's texture maker makes them with its default (box) filter: each
// level from the one above it, a pixel the bilinear sample at its centre
// (the mean of four pixels where the size halves exactly), sizes rounded as
// the file rounds them (down unless it says up).
bool WriteLevels(OIIO::ImageOutput& out, const std::string& temporary,
                 const OIIO::ImageSpec& image_spec, OIIO::ImageBuf above) {
  const bool up = image_spec.get_int_attribute("openexr:roundingmode", 0) == 1;
  int w = image_spec.width, h = image_spec.height;
  while (w > 1 || h > 1) {
    w = std::max(1, up ? (w + 1) / 2 : w / 2);
    h = std::max(1, up ? (h + 1) / 2 : h / 2);
    OIIO::ImageSpec level = image_spec;
    level.width = level.full_width = w;
    level.height = level.full_height = h;
    level.x = level.y = level.full_x = level.full_y = 0;
    if (!out.open(temporary, level, OIIO::ImageOutput::AppendMIPLevel)) return false;
    OIIO::ImageSpec held = above.spec();
    held.width = held.full_width = w;
    held.height = held.full_height = h;
    held.x = held.y = held.full_x = held.full_y = 0;
    OIIO::ImageBuf next(held);
    if (!OIIO::ImageBufAlgo::resample(next, above, true) || !next.write(&out)) return false;
    above = std::move(next);
  }
  return true;
}

// The file just written, read back by its format's reader: false with
// *error when it does not open or its last row of a part or level does not
// decode (a writer that wrote what no reader reads). Else a note for what the
// format kept otherwise than it was given: a data window or display window
// it moved or dropped, channel names it did not keep.
bool ReadBack(const std::string& path, const std::string& temporary, const std::string& format,
              const std::vector<OIIO::ImageSpec>& written, std::vector<std::string>* notes,
              FileError* error) {
  std::string why;
  std::unique_ptr<OIIO::ImageInput> in;
  if (!CompleteImage(temporary, &why, format, &in)) {
    // The reader names the file by the temporary name, which goes with it.
    for (size_t at = why.find(temporary); at != std::string::npos;
         at = why.find(temporary, at + path.size())) {
      why.replace(at, temporary.size(), path);
    }
    *error = {"the file written does not read back: " + why, 0};
    return false;
  }
  for (int k = 0; k < static_cast<int>(written.size()) && in->seek_subimage(k, 0); ++k) {
    const OIIO::ImageSpec& w = written[static_cast<size_t>(k)];
    const OIIO::ImageSpec& r = in->spec();
    const std::string the = "the " + format + " format ";
    const bool own_display =
        w.full_x != w.x || w.full_y != w.y || w.full_width != w.width || w.full_height != w.height;
    if (own_display && (r.full_x != w.full_x || r.full_y != w.full_y ||
                        r.full_width != w.full_width || r.full_height != w.full_height)) {
      notes->push_back(the + "keeps no display window: the input's " +
                       std::to_string(w.full_width) + "x" + std::to_string(w.full_height) + " at " +
                       At(w.full_x, w.full_y) + " is dropped");
    }
    if (r.x != w.x || r.y != w.y) {
      notes->push_back(the + "keeps no data window: the pixels that lay at " + At(w.x, w.y) +
                       " lie at " + At(r.x, r.y));
    }
    std::vector<std::string> renamed;
    for (int c = 0; c < w.nchannels && c < r.nchannels; ++c) {
      if (r.channelnames[c] != w.channelnames[c]) {
        renamed.push_back(w.channelnames[c] + " as " + r.channelnames[c]);
      }
    }
    if (!renamed.empty()) {
      notes->push_back(the + "keeps no channel names; read back: " + ChannelList(renamed));
    }
  }
  in->geterror();
  return true;
}

}  // namespace

bool AssociatedFormat(const std::string& path) {
  auto out = OIIO::ImageOutput::create(path);
  return out && std::string(out->format_name()) == "openexr";
}

bool WriteFrame(const std::string& path, const Frame& frame, const FrameWriteOptions& options,
                FileError* error, std::vector<std::string>* notes, OIIO::TypeDesc* layer_type) {
  auto out = OIIO::ImageOutput::create(path);
  if (!out) {
    *error = {NoWriterReason(path), 0};
    return false;
  }
  const std::string format = out->format_name();
  const FrameLayer& layer = frame.layer;
  OutputFile file(path);
  const std::string& temporary = file.temporary();

  // Multi-part files are EXR's: a file of another format holds the rendered part alone
  // (a TIFF's further pages are no parts to the programs that read it).
  std::vector<int> parts;
  for (int p = 0; p < static_cast<int>(frame.parts.size()); ++p) parts.push_back(p);
  if (parts.size() > 1 && format != "openexr") {
    std::vector<std::string> dropped;
    for (int p : parts) {
      if (p != layer.part) dropped.push_back(PartName(frame.parts[p].image_spec, p));
    }
    notes->push_back("the " + format +
                     (out->supports("multiimage") ? " format holds no parts as EXR does"
                                                  : " format holds one image") +
                     "; parts dropped: " + ChannelList(dropped));
    parts = {layer.part};
  }
  const bool levels = out->supports("mipmap");
  for (int p : parts) {
    if (frame.parts[p].levels > 1 && !levels) {
      notes->push_back("the " + format + " format holds one MIP level; " +
                       PartName(frame.parts[p].image_spec, p) + ": levels 1 to " +
                       std::to_string(frame.parts[p].levels - 1) + " dropped");
    }
  }

  const std::string date = options.keep_date ? frame.date_time : Now();
  auto finish = [&](OIIO::ImageSpec& s) {
    DropEncoding(s);
    s.erase_attribute("oiio:subimages");
    s.erase_attribute("openexr:chunkCount");
    if (format != frame.format) s.erase_attribute("compression");
    s.attribute("Software", SoftwareName());
    if (!date.empty()) s.attribute("DateTime", date);
    if (!out->supports("tiles")) s.tile_width = s.tile_height = s.tile_depth = 0;
    if (!out->supports("channelformats")) s.channelformats.clear();  // all in s.format
  };

  // The layer's part: its channels (all that the format holds) and types.
  const FramePart& lp = frame.parts[layer.part];
  OIIO::ImageSpec layer_spec = lp.image_spec;
  DropEncoding(layer_spec);
  std::vector<int> kept;  // empty: every channel
  // Colour keeps its type and alpha its own (a layer given alpha takes the
  // colour's), or both take the one --type asks for.
  const SampleType colour_type = options.type.value_or(layer.type);
  const SampleType alpha_type = options.type ? *options.type
                                : layer.added_alpha
                                    ? layer.type
                                    : SampleTypeOf(lp.image_spec.channelformat(layer.alpha));
  OIIO::TypeDesc settled = SettledType(path, temporary, layer_spec, colour_type);
  if (settled == OIIO::TypeDesc::UNKNOWN && layer_spec.nchannels > 4) {
    kept = LayerChannels(layer);
    std::vector<std::string> dropped;
    for (int c = 0; c < lp.image_spec.nchannels; ++c) {
      if (!std::count(kept.begin(), kept.end(), c))
        dropped.push_back(lp.image_spec.channelnames[c]);
    }
    notes->push_back("the " + format + " format holds no channels beyond the picture's; dropped: " +
                     ChannelList(dropped));
    layer_spec = Channels(lp.image_spec, kept);
  }
  // The layer's channels in the settled types, the others in their own where
  // the format keeps a type per channel; else all in one type wide enough for
  // colour and alpha.
  const std::vector<int> own = LayerChannels(layer);
  const bool per_channel =
      kept.empty() && out->supports("channelformats") &&
      (layer_spec.nchannels > static_cast<int>(own.size()) || alpha_type != colour_type);
  const SampleType wanted = per_channel ? colour_type : Wider(colour_type, alpha_type);
  if (!kept.empty() || wanted != colour_type) {
    settled = SettledType(path, temporary, layer_spec, wanted);
  }
  if (settled == OIIO::TypeDesc::UNKNOWN) settled = TypeOf(wanted);  // the open says why
  OIIO::TypeDesc alpha_settled = settled;
  if (per_channel && alpha_type != colour_type) {
    alpha_settled = SettledType(path, temporary, layer_spec, alpha_type);
    if (alpha_settled == OIIO::TypeDesc::UNKNOWN) alpha_settled = settled;
  }
  if (layer_type) *layer_type = alpha_settled;
  if (const OIIO::TypeDesc file_type = lp.image_spec.channelformat(layer.red);
      !options.type && HeldType(file_type) != file_type) {
    // Integer types other than 8 and 16 bits unsigned are rendered as float.
    const std::string name = file_type == OIIO::TypeDesc::UINT32  ? "uint32"
                             : file_type == OIIO::TypeDesc::INT32 ? "int32"
                                                                  : file_type.c_str();
    notes->push_back("the tool keeps no " + name + " samples; written as " + settled.c_str());
  } else if (SampleTypeOf(settled) != wanted) {
    notes->push_back(std::string("its format holds no ") + SampleTypeName(wanted) +
                     " samples; written as " + settled.c_str());
  }
  if (per_channel) {
    if (layer_spec.channelformats.empty()) {
      layer_spec.channelformats.assign(static_cast<size_t>(layer_spec.nchannels),
                                       layer_spec.format);
    }
    for (int c : own) layer_spec.channelformats[static_cast<size_t>(c)] = settled;
    layer_spec.channelformats[static_cast<size_t>(layer.alpha)] = alpha_settled;
    OIIO::TypeDesc widest = OIIO::TypeDesc::UNKNOWN;
    for (OIIO::TypeDesc t : layer_spec.channelformats) widest = WiderType(widest, t);
    layer_spec.format = widest;
  } else {
    layer_spec.set_format(settled);
    layer_spec.channelformats.clear();
  }
  if (options.associated) {
    layer_spec.erase_attribute("oiio:UnassociatedAlpha");
  } else {
    layer_spec.attribute("oiio:UnassociatedAlpha", 1);
  }

  std::vector<OIIO::ImageSpec> part_specs;
  for (int p : parts)
    part_specs.push_back(p == layer.part ? layer_spec : frame.parts[p].image_spec);
  for (OIIO::ImageSpec& s : part_specs) finish(s);

  // The writer goes before the file it writes through.
  auto discard = [&] {
    file.WriteFailed(out->geterror(), error);
    out.reset();
    return false;
  };
  if (!file.Create(*out, error)) return false;
  if (!out->open(temporary, static_cast<int>(part_specs.size()), part_specs.data()))
    return discard();
  for (size_t k = 0; k < parts.size(); ++k) {
    const FramePart& part = frame.parts[parts[k]];
    if (k > 0 && !out->open(temporary, part_specs[k], OIIO::ImageOutput::AppendSubimage)) {
      return discard();
    }
    OIIO::ImageSpec held = part.image_spec;
    held.set_format(part.memory);
    held.channelformats.clear();
    OIIO::ImageBuf pixels(held, part.pixels);
    OIIO::ImageBuf picture;
    if (parts[k] == layer.part && !kept.empty()) {
      picture = OIIO::ImageBufAlgo::channels(pixels, static_cast<int>(kept.size()), kept);
    } else {
      picture = OIIO::ImageBuf(held, part.pixels);
    }
    if (!picture.write(out.get()) || file.write_error()) return discard();
    if (part.levels > 1 && levels) {
      // The levels are made from the data window as a picture of its own.
      OIIO::ImageSpec top = picture.spec();
      top.full_x = top.x;
      top.full_y = top.y;
      top.full_width = top.width;
      top.full_height = top.height;
      if (!WriteLevels(*out, temporary, part_specs[k],
                       OIIO::ImageBuf(top, picture.localpixels())) ||
          file.write_error()) {
        return discard();
      }
    }
  }
  if (!out->close() || file.write_error()) return discard();
  out.reset();
  if (!ReadBack(path, temporary, format, part_specs, notes, error)) return false;
  return file.Place(options.overwrite, error);
}

}  // namespace denoir::cli
