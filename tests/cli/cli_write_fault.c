// Preloaded into the tool by the write-path tests: a writer whose bytes do
// not all reach its file while every write says they did, as a faulty
// writer or file system would leave it. DENOIR_WRITE_FAULT=N keeps the first
// N bytes of each file written under the tool's temporary names
// (".NAME.denoir-partial-...") and drops every byte after them, whether the
// writer writes through the tool's descriptor (pwrite) or its own (write).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// The bytes kept of the file open at fd, or -1 for a file left alone.
static long long Kept(int fd) {
  const char* kept = getenv("DENOIR_WRITE_FAULT");
  if (kept == NULL) return -1;
  char link[64], name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, name, sizeof name - 1);
  if (n <= 0) return -1;
  name[n] = '\0';
  return strstr(name, ".denoir-partial-") ? atoll(kept) : -1;
}

typedef ssize_t (*PositionedWrite)(int, const void*, size_t, off_t);

static ssize_t Positioned(const char* symbol, int fd, const void* buf, size_t size, off_t offset) {
  const PositionedWrite real = (PositionedWrite)dlsym(RTLD_NEXT, symbol);
  const long long kept = Kept(fd);
  if (kept < 0 || offset + (long long)size <= kept) return real(fd, buf, size, offset);
  if (offset < kept && real(fd, buf, (size_t)(kept - offset), offset) < 0) return -1;
  return (ssize_t)size;
}

ssize_t pwrite(int fd, const void* buf, size_t size, off_t offset) {
  return Positioned("pwrite", fd, buf, size, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t size, off_t offset) {
  return Positioned("pwrite64", fd, buf, size, offset);
}

ssize_t write(int fd, const void* buf, size_t size) {
  typedef ssize_t (*Write)(int, const void*, size_t);
  const Write real = (Write)dlsym(RTLD_NEXT, "write");
  const long long kept = Kept(fd);
  const off_t at = kept < 0 ? -1 : lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at + (long long)size <= kept) return real(fd, buf, size);
  if (at < kept && real(fd, buf, (size_t)(kept - at)) < 0) return -1;
  lseek(fd, at + (off_t)size, SEEK_SET);
  return (ssize_t)size;
}
