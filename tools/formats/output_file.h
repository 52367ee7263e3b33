// The output commit: a result is written into a temporary file beside its
// name, made and written by the tool itself so that a failure carries the
// operating system's reason, and renamed into place only when it is whole.
// Also the checks a render makes of output folders and of outputs that exist.
#ifndef DENOIR_TOOLS_OUTPUT_FILE_H
#define DENOIR_TOOLS_OUTPUT_FILE_H

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>

namespace denoir::cli {

// The folder path lies in, "." for a bare name.
std::string FolderOf(const std::string& path);

// A file failure: what went wrong, in the tool's words, and the system's
// error number behind it (0 when the library failed on its own).
struct FileError {
  std::string text;
  int code = 0;
  // The output's name was taken by another file while this one was written.
  bool appeared = false;
  // The output's folder was moved, removed or replaced since the render
  // began: like a full disk, every further frame there would meet it.
  bool folder_gone = false;
};

// True for system errors that every further file in the same place would
// meet as well (no space, no permission, a read-only file system, ...): a
// sequence stops at the first of them.
bool StopsTheSequence(int code);

// "a symbolic link to TARGET, which does not exist" when path is one such;
// empty otherwise.
std::string DanglingLink(const std::string& path);

// Why OpenImageIO made no writer for path: no format of its writes files of
// the name's extension ("no image format is known for its name: ..."), or
// the one that does could not be started, and then what stopped it where
// the library gives no reason (no further thread can start, the address
// space is full).
std::string NoWriterReason(const std::string& path);

// One result on its way to path. The temporary file is made by Create and
// removed again by the destructor unless Place moved it into place.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the temporary file and has writer write through it: every byte
  // goes through the tool's own descriptor, and the first failure of the
  // system is kept. A writer of a format that WritesByName writes the file
  // by its name, and its failure gets the system's reason from a request
  // for room in the file. The writer must go before this file. On failure
  // *error says why.
  bool Create(OIIO::ImageOutput& writer, FileError* error);
  // Formats whose writer cannot write its file whole through the tool's
  // descriptor.
  static bool WritesByName(const std::string& format);
  const std::string& temporary() const { return temporary_; }
  // The system's error number of the first failed write, 0 if none.
  int write_error() const;
  // *error for a writer that failed (or whose bytes did not all arrive):
  // "cannot write it: " and the system's reason, then the library's text.
  void WriteFailed(const std::string& library_text, FileError* error) const;
  // Flushes the file to the disk (fsync), closes it and moves it to path:
  // over an existing file only with overwrite, and never over one that
  // appeared meanwhile; then flushes the folder's entries.
  bool Place(bool overwrite, FileError* error);

 private:
  class Proxy;
  int RoomError() const;
  // The temporary file's folder is held open from Create on, so that the
  // file is removed from where it was made even when the folder moved.
  bool FolderStillThere(FileError* error) const;
  void RemoveTemporary() const;
  std::string path_, temporary_;
  std::unique_ptr<Proxy> proxy_;
  int fd_ = -1;
  int folder_fd_ = -1;
  bool placed_ = false;
};

// Checks that a file can be made in folder (by making one and removing it):
// an unwritable folder is met once, before any frame renders. On failure
// *error says why. The folder met here is the one every later output to it
// must find there: one moved or replaced since is an error that stops the
// sequence.
bool CheckFolderWritable(const std::string& folder, FileError* error);

// Whether the image at path is complete: it opens, its description reads,
// and the last row of its last part decodes (the last chunk named by the
// offsets of EXR and TIFF; for PNG all of its rows, and its end chunk closes
// the file). A file cut short,
// empty or no image at all is not complete; *why says what is wrong. With a
// format ("tiff", ...) the file is read by that format's reader alone. With
// opened, a complete file's reader is handed over there, open.
bool CompleteImage(const std::string& path, std::string* why, const std::string& format = "",
                   std::unique_ptr<OIIO::ImageInput>* opened = nullptr);

}  // namespace denoir::cli

#endif
