#include "tools/formats/output_file.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "tools/base/library_messages.h"
#include "tools/base/process_limits.h"
#include "tools/formats/temporary_name.h"
#include "tools/pixels/header_scan.h"
#include "tools/pixels/stored_pixels.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

std::string SystemReason(int code) { return std::strerror(code); }

// Flushes the folder's entries, so that a new name in it survives a power
// loss too. The file is in place by then and stays there whatever this
// answers.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// The folders outputs go to, as first met (the device and inode of each
// name), for telling a folder moved or replaced meanwhile.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId& o) const { return dev == o.dev && ino == o.ino; }
};
std::mutex g_folders_mutex;
std::map<std::string, FolderId> g_folders;

// The folder first met under name, recorded as id when it is the first.
FolderId FirstMet(const std::string& name, FolderId id) {
  std::lock_guard<std::mutex> lock(g_folders_mutex);
  return g_folders.emplace(name, id).first->second;
}

std::optional<FolderId> IdOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

// The folder now under the name folder.
std::optional<FolderId> IdOf(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const auto id = IdOf(fd);
  ::close(fd);
  return id;
}

std::string GoneText(const std::string& folder) {
  return "its folder " + folder + " was moved, removed or replaced while rendering";
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

bool StopsTheSequence(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case EFBIG:
    case EIO:
      return true;
    default:
      return false;
  }
}

// Reads and writes of a writer through the temporary file's descriptor,
// keeping the first error of the system.
class OutputFile::Proxy final : public OIIO::Filesystem::IOProxy {
 public:
  Proxy(const std::string& name, int fd) : IOProxy(name, Write), fd_(fd) {}
  const char* proxytype() const override { return "denoir-output"; }
  size_t read(void* buf, size_t size) override {
    const size_t n = pread(buf, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
  }
  size_t write(const void* buf, size_t size) override {
    const size_t n = pwrite(buf, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
  }
  size_t pread(void* buf, size_t size, int64_t offset) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_, static_cast<char*>(buf) + done, size - done, offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Keep(errno);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  size_t pwrite(const void* buf, size_t size, int64_t offset) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t n =
          ::pwrite(fd_, static_cast<const char*>(buf) + done, size - done, offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Keep(n < 0 ? errno : ENOSPC);
        break;
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }
  bool seek(int64_t offset) override {
    m_pos = offset;
    return offset >= 0;
  }
  size_t size() const override {
    struct stat st;
    return fstat(fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  }
  void Keep(int code) {
    if (code_ == 0) code_ = code;
  }
  int code() const { return code_; }

 private:
  int fd_;
  int code_ = 0;
};

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  temporary_ = TemporaryPath(path_);
}

OutputFile::~OutputFile() {
  proxy_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (!placed_ && fd_ != -1) RemoveTemporary();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

void OutputFile::RemoveTemporary() const {
  ::unlinkat(folder_fd_, fs::path(temporary_).filename().c_str(), 0);
}

bool OutputFile::FolderStillThere(FileError* error) const {
  const std::string folder = FolderOf(path_);
  const auto id = IdOf(folder);
  const auto held = IdOf(folder_fd_);
  if (id && held && *id == *held) return true;
  *error = {GoneText(folder), 0};
  error->folder_gone = true;
  return false;
}

bool OutputFile::Create(OIIO::ImageOutput& writer, FileError* error) {
  const std::string folder = FolderOf(path_);
  folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const auto id = folder_fd_ >= 0 ? IdOf(folder_fd_) : std::nullopt;
  if (!id || !(FirstMet(folder, *id) == *id)) {
    *error = {GoneText(folder), 0};
    error->folder_gone = true;
    return false;
  }
  fd_ = ::openat(folder_fd_, fs::path(temporary_).filename().c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int code = errno;
    fd_ = -1;
    *error = {"cannot make a file in the folder " + folder + ": " + SystemReason(code), code};
    return false;
  }
  if (WritesByName(writer.format_name())) return true;
  proxy_ = std::make_unique<Proxy>(temporary_, fd_);
  writer.set_ioproxy(proxy_.get());
  return true;
}

bool OutputFile::WritesByName(const std::string& format) {
  // OpenImageIO 2.4's TIFF writer reads nothing back through a proxy, and the
  // EXIF directory it writes for Exif attributes (an sRGB picture's
  // Exif:ColorSpace among them) needs the image's directory read back to be
  // linked: through a proxy the file's first directory is the EXIF one, and
  // no reader finds the picture.
  return format == "tiff";
}

int OutputFile::write_error() const { return proxy_ ? proxy_->code() : 0; }

int OutputFile::RoomError() const {
  // A writer that wrote by name fails without the system's reason; the
  // reasons a sequence stops at (no space, quota, a file size limit) are
  // found by asking the system for room after what the file holds.
  if (proxy_ || fd_ < 0) return 0;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return 0;
  const int code = ::posix_fallocate(fd_, st.st_size, 1 << 20);
  return code == ENOSPC || code == EDQUOT || code == EFBIG || code == EIO ? code : 0;
}

void OutputFile::WriteFailed(const std::string& library_text, FileError* error) const {
  const int code = proxy_ ? write_error() : RoomError();
  std::string library = Reason(library_text, "");
  if (code) {
    // The system's reason says it; the writer's first complaint says where.
    library = library.substr(0, library.find("; "));
    *error = {"cannot write it: " + SystemReason(code) +
                  (library.empty() ? "" : " (the writer: " + library + ")"),
              code};
  } else {
    *error = {"cannot write it: " + (library.empty() ? "the writer gave no reason" : library), 0};
  }
}

bool OutputFile::Place(bool overwrite, FileError* error) {
  proxy_.reset();
  const int fd = fd_;
  fd_ = -2;  // closed, the temporary file still to go unless placed
  // The bytes reach the disk before the file takes its name, so that a power
  // loss never leaves a name over an empty or partial file.
  int flush = 0;
  while (::fsync(fd) != 0 && (flush = errno) == EINTR) flush = 0;
  if (flush == EINVAL) flush = 0;  // a file system that keeps nothing to flush
  if (::close(fd) != 0 && flush == 0) flush = errno;
  if (flush != 0) {
    RemoveTemporary();
    *error = {"cannot write it: " + SystemReason(flush), flush};
    return false;
  }
  auto discard = [&](const std::string& why, int code) {
    *error = {why, code};
    RemoveTemporary();
    return false;
  };
  // The file goes nowhere but the folder it was made in, and that folder
  // must still be the output's.
  if (!FolderStillThere(error)) {
    RemoveTemporary();
    return false;
  }
  // The temporary file renamed over the name, whatever is there.
  auto rename_into_place = [&] {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
      const int code = errno;
      return discard("cannot move the finished file into place: " + SystemReason(code), code);
    }
    placed_ = true;
    SyncFolder(FolderOf(path_));
    return true;
  };
  if (overwrite) return rename_into_place();
  // A hard link fails when the name exists, so nothing that appeared in the
  // meantime is replaced.
  if (::link(temporary_.c_str(), path_.c_str()) != 0) {
    const int code = errno;
    std::error_code ec;
    // A file system without hard links: the check and the rename are as
    // close as it allows.
    if ((code == EPERM || code == EOPNOTSUPP) && !fs::exists(path_, ec)) return rename_into_place();
    discard(code == EEXIST ? std::string("appeared while rendering and is left as it is")
                           : "cannot move the finished file into place: " + SystemReason(code),
            code == EEXIST ? 0 : code);
    error->appeared = code == EEXIST;
    return false;
  }
  RemoveTemporary();
  placed_ = true;
  SyncFolder(FolderOf(path_));
  return true;
}

std::string DanglingLink(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec)) || fs::exists(path, ec)) return "";
  const fs::path target = fs::read_symlink(path, ec);
  return "a symbolic link to " + (ec ? std::string("a file") : target.string()) +
         ", which does not exist";
}

std::string NoWriterReason(const std::string& path) {
  const std::string library = Reason(OIIO::geterror(), "");
  std::string extension = fs::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "openexr:exr,sxr,mxr;tiff:tif,tiff,...": the format that has the
  // extension, if it is one with a writer.
  std::string format;
  std::stringstream formats{std::string(OIIO::get_string_attribute("extension_list"))};
  for (std::string entry; format.empty() && std::getline(formats, entry, ';');) {
    const size_t colon = entry.find(':');
    std::stringstream extensions(entry.substr(colon + 1));
    for (std::string e; std::getline(extensions, e, ',');) {
      if (e == extension) format = entry.substr(0, colon);
    }
  }
  const std::string writers =
      "," + std::string(OIIO::get_string_attribute("output_format_list")) + ",";
  if (format.empty() || extension.empty() ||
      writers.find("," + format + ",") == std::string::npos) {
    return "no image format is known for its name: " +
           (library.empty() ? std::string("OpenImageIO has no writer for it") : library);
  }
  std::string why = library;
  if (why.empty() && ThreadsThatStart(1) == 0) {
    why = "no further thread can start (" + SystemReason(EAGAIN) + ")";
  }
  if (why.empty()) {
    const size_t left = AddressSpaceLeft();
    if (left != 0 && left < (size_t{64} << 20)) {
      why = "the address space it may use is nearly full (" + SystemReason(ENOMEM) + ")";
    }
  }
  return "OpenImageIO's " + format +
         " writer could not be started: " + (why.empty() ? "the library gave no reason" : why);
}

bool CheckFolderWritable(const std::string& folder, FileError* error) {
  if (const auto id = IdOf(folder)) FirstMet(folder, *id);
  const std::string probe = TemporaryPath((fs::path(folder) / "probe").string());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int code = errno;
    *error = {"cannot write in the folder " + folder + ": " + SystemReason(code), code};
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

namespace {

// Whether the last row (or row of tiles) of the picture at the reader's
// current part and level decodes.
bool LastRowReads(OIIO::ImageInput& in, int part, int level) {
  const OIIO::ImageSpec image_spec = in.spec();
  const int y_end = image_spec.y + image_spec.height;
  const int rows =
      image_spec.tile_height > 0 ? (image_spec.height - 1) % image_spec.tile_height + 1 : 1;
  std::vector<float> pixels(static_cast<size_t>(image_spec.width) * rows * image_spec.nchannels);
  const bool ok =
      image_spec.tile_width > 0
          ? in.read_tiles(part, level, image_spec.x, image_spec.x + image_spec.width, y_end - rows,
                          y_end, image_spec.z, image_spec.z + std::max(1, image_spec.depth), 0,
                          image_spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data())
          : in.read_scanlines(part, level, y_end - 1, y_end, image_spec.z, 0, image_spec.nchannels,
                              OIIO::TypeDesc::FLOAT, pixels.data());
  return ok && !in.has_error();
}

}  // namespace

bool CompleteImage(const std::string& path, std::string* why, const std::string& format,
                   std::unique_ptr<OIIO::ImageInput>* opened) {
  if (std::string link = DanglingLink(path); !link.empty()) {
    *why = "is " + link;
    return false;
  }
  LibraryMessages held;
  if (std::string declared = ScanDeclaredLengths(path); !declared.empty()) {
    *why = declared;
    return false;
  }
  std::unique_ptr<OIIO::ImageInput> in;
  if (format.empty()) {
    in = OIIO::ImageInput::open(path);
  } else if ((in = OIIO::ImageInput::create(format))) {
    OIIO::ImageSpec first;
    if (!in->open(path, first)) {
      *why = "its " + format +
             " reader cannot open it: " + Reason(in->geterror(), "the reader gave no reason");
      return false;
    }
  }
  if (!in) {
    *why = "not an image OpenImageIO can read: " + Reason(OIIO::geterror(), "no reader accepts it");
    return false;
  }
  if (std::string short_of = CheckStoredPixels(path, in->format_name()); !short_of.empty()) {
    *why = short_of;
    return false;
  }
  // Every part and every MIP level it claims: the last row of each decodes.
  for (int part = 0; part < 1024 && in->seek_subimage(part, 0); ++part) {
    const OIIO::ImageSpec image_spec = in->spec();
    if (image_spec.width <= 0 || image_spec.height <= 0 || image_spec.nchannels <= 0 ||
        image_spec.deep) {
      *why = "holds no pixels the tool writes";
      return false;
    }
    for (int level = 0; level < 32 && in->seek_subimage(part, level); ++level) {
      if (!LastRowReads(*in, part, level)) {
        *why = (level ? "the last row of its MIP level " + std::to_string(level) : "its last row") +
               (part ? " in part " + std::to_string(part) : "") +
               " cannot be read: " + Reason(in->geterror(), "the reader gave no reason");
        return false;
      }
    }
    in->geterror();  // the seek past the last level leaves a message
  }
  in->geterror();  // and the seek past the last part
  if (std::string(in->format_name()) == "png") {
    // The reader stops at the last row; the file ends with its end chunk.
    static const unsigned char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    unsigned char tail[12] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const bool whole = f && std::fseek(f, -12, SEEK_END) == 0 &&
                       std::fread(tail, 1, sizeof tail, f) == sizeof tail &&
                       std::memcmp(tail, kEnd, sizeof tail) == 0;
    if (f) std::fclose(f);
    if (!whole) {
      *why = "it does not end with the format's end chunk";
      return false;
    }
  }
  if (opened) *opened = std::move(in);
  return true;
}

}  // namespace denoir::cli
