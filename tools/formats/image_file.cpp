/*
 * Moves one picture between disk and a FileImage, whose pixels always have four interleaved
 * samples in a single type. Reading checks the header first, then loads the pixels, orders them as
 * RGBA and divides out the alpha where it was multiplied in. Writing goes the other way: it
 * describes the picture, settles the sample type, fills a temporary file, reads that back and only
 * then gives it the final name. The path check creates no file, so it can run before any
 * rendering; the write still takes its own overwrite flag for the final step.
 */
#include "tools/formats/image_file.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/base/version.h"
#include "tools/pixels/file_header.h"
#include "tools/pixels/sample_type.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

// The type in which a FileImage of the sample type is kept in memory.
OIIO::TypeDesc MemoryTypeOf(SampleType type) { return TypeOf(StoredType(type)); }

}  // namespace

// Opens the file twice: first for the header alone, to refuse a picture and find its layer before
// any pixels are loaded, then through an ImageBuf for the pixels. *image is not touched until the
// pixels have been read.
bool ReadImageFile(const std::string& path, FileImage* image, std::string* error) {
  auto in = OpenInput(path, error);
  if (!in) return false;
  // A copy, because the reader is destroyed below while the size, windows and attributes are still
  // needed.
  const OIIO::ImageSpec image_spec = in->spec();
  if (std::string why = CheckPicture(image_spec); !why.empty()) {
    *error = why;
    return false;
  }
  FrameLayer layer;
  if (!FindLayer({image_spec}, in->format_name(), std::nullopt, &layer, error)) return false;
  in.reset();

  const SampleType type = SampleTypeOf(image_spec.format);
  const OIIO::ImageSpec config = InputConfig();
  OIIO::ImageBuf file(path, 0, 0, nullptr, &config);
  if (!file.read(0, 0, true, MemoryTypeOf(type))) {
    *error = "cannot read its pixels: " + Reason(file.geterror(), "the reader gave no reason");
    return false;
  }
  // The layer as RGBA, full alpha where it has none.
  const int order[4] = {layer.red, layer.green, layer.blue, layer.alpha};
  // Used only where the order holds a negative index: a layer without alpha gets 1.0 in the fourth
  // channel.
  const float fill[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  OIIO::ImageBuf rgba = OIIO::ImageBufAlgo::channels(file, 4, order, fill);
  // unpremult finds alpha through this index and changes nothing when it is unset.
  rgba.specmod().alpha_channel = 3;
  if (layer.alpha >= 0 && image_spec.get_int_attribute("oiio:UnassociatedAlpha") == 0) {
    OIIO::ImageBufAlgo::unpremult(rgba, rgba);  // associated colour (EXR's convention)
  }
  image->Allocate(image_spec.width, image_spec.height, type);
  if (!rgba.get_pixels(OIIO::ROI::All(), MemoryTypeOf(type), image->Data())) {
    *error = "cannot read its pixels: " + Reason(rgba.geterror(), "the reader gave no reason");
    return false;
  }
  // Data window origin, then display window; WriteImageFile puts the same six numbers back.
  image->window = {image_spec.x,      image_spec.y,          image_spec.full_x,
                   image_spec.full_y, image_spec.full_width, image_spec.full_height};
  image->date_time = FileDate(path, image_spec);
  return true;
}

bool CheckOutputPath(const std::string& path, bool overwrite, std::string* error) {
  std::error_code ec;
  const std::string folder = FolderOf(path);
  if (!fs::is_directory(folder, ec)) {
    *error = "its folder " + folder + " does not exist";
    return false;
  }
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) {
    *error = "is a folder";
    return false;
  }
  if (fs::exists(status) && !overwrite) {
    *error = "already exists (--force overwrites it)";
    return false;
  }
  // fs::status follows links, so a link whose target is gone passed the test above as a path that
  // does not exist.
  if (const std::string link = DanglingLink(path); !link.empty() && !overwrite) {
    *error = "is " + link + " (--force replaces the link)";
    return false;
  }
  auto out = OIIO::ImageOutput::create(path);
  if (!out) {
    *error = NoWriterReason(path);
    return false;
  }
  if (!out->supports("alpha")) {
    *error = std::string("the ") + out->format_name() +
             " format cannot hold the alpha channel that is the effect's result";
    return false;
  }
  return true;
}

bool WriteImageFile(const std::string& path, const FileImage& image, const WriteOptions& options,
                    std::string* error, std::string* note) {
  auto out = OIIO::ImageOutput::create(path);
  if (!out) {
    *error = NoWriterReason(path);
    return false;
  }
  const bool alpha = options.channels == 4;
  OIIO::ImageSpec image_spec(image.width, image.height, alpha ? 4 : 3, TypeOf(image.type));
  // An empty display window means none was recorded; the description then keeps its defaults,
  // origin 0,0 and the picture's own size.
  if (image.window.full_width > 0 && image.window.full_height > 0) {
    image_spec.x = image.window.x;
    image_spec.y = image.window.y;
    image_spec.full_x = image.window.full_x;
    image_spec.full_y = image.window.full_y;
    image_spec.full_width = image.window.full_width;
    image_spec.full_height = image.window.full_height;
  }
  if (!image.date_time.empty()) image_spec.attribute("DateTime", image.date_time);
  image_spec.attribute("Software", SoftwareName());
  if (alpha) {
    image_spec.alpha_channel = 3;
    if (!options.associated) image_spec.attribute("oiio:UnassociatedAlpha", 1);
  }

  OutputFile file(path);
  OIIO::TypeDesc written = SettledType(path, file.temporary(), image_spec, image.type);
  if (written == OIIO::TypeDesc::UNKNOWN) written = TypeOf(image.type);  // the open reports it
  image_spec.set_format(written);
  FileError failure;
  // The writer goes before the file it writes through.
  auto fail = [&] {
    *error = failure.text;
    out.reset();
    return false;
  };
  if (!file.Create(*out, &failure)) return fail();
  if (!out->open(file.temporary(), image_spec)) {
    file.WriteFailed(out->geterror(), &failure);
    return fail();
  }
  // Taken from the opened writer, which may have settled on another type than it was asked for;
  // the note below reports this one.
  written = out->spec().format;
  // The type the samples have in memory, not in the file; the library converts. With 2-byte
  // samples the stride below is 2 × 4 = 8 bytes: a three-channel file takes 6 and passes over 2, a
  // four-channel file takes all 8.
  const OIIO::TypeDesc memory = MemoryTypeOf(image.type);
  // Colour only: every fourth sample is skipped by the pixel stride.
  const bool wrote =
      out->write_image(memory, image.Data(), static_cast<OIIO::stride_t>(memory.size() * 4));
  // Closed even after a failed write, and its result counts too, since a writer may put out its
  // last data only here.
  const bool closed = out->close();
  if (!wrote || !closed || file.write_error()) {
    file.WriteFailed(out->geterror(), &failure);
    return fail();
  }
  // Copied before the writer is destroyed, as the read-back needs the name.
  const std::string format = out->format_name();
  out.reset();
  if (std::string why; !CompleteImage(file.temporary(), &why, format)) {
    *error = "the file written does not read back: " + why;
    return false;
  }
  if (note && SampleTypeOf(written) != image.type) {
    *note = std::string("its format holds no ") + SampleTypeName(image.type) +
            " samples; written as " + written.c_str();
  }
  // Last, so that a failure in any step above leaves path untouched.
  if (!file.Place(options.overwrite, &failure)) return fail();
  return true;
}

}  // namespace denoir::cli
