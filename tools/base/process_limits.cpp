#include "tools/base/process_limits.h"

#include <OpenImageIO/imageio.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace denoir::cli {
namespace {

// One mounted control-group hierarchy: its mount point, the group its root
// stands for, and for v1 the controllers it holds.
struct CgroupMount {
  std::string point, root, options;
  bool v2 = false;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream s(text);
  for (std::string part; std::getline(s, part, separator);) parts.push_back(part);
  return parts;
}

bool HasWord(const std::string& list, const std::string& word) {
  for (const std::string& w : Split(list, ',')) {
    if (w == word) return true;
  }
  return false;
}

std::vector<CgroupMount> Mounts(const std::string& mountinfo_file) {
  std::vector<CgroupMount> mounts;
  std::ifstream in(mountinfo_file);
  for (std::string line; std::getline(in, line);) {
    // id parent dev root point options [tags...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, dev, root, point, options, word;
    fields >> id >> parent >> dev >> root >> point >> options;
    while (fields >> word && word != "-") {
    }
    std::string type, source, super;
    fields >> type >> source >> super;
    if (type == "cgroup2" || type == "cgroup") {
      mounts.push_back(CgroupMount{point, root, super, type == "cgroup2"});
    }
  }
  return mounts;
}

// The first number in the file, if it holds one ("max" is none).
std::optional<double> Number(const std::string& path, size_t field = 0) {
  std::ifstream in(path);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (field >= words.size()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(words[field].c_str(), &end);
  if (end == words[field].c_str() || *end != '\0') return std::nullopt;
  return value;
}

// The value of key in a flat "key value" file such as memory.stat.
std::optional<double> Entry(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  for (std::string k, v; in >> k >> v;) {
    if (k == key) return std::strtod(v.c_str(), nullptr);
  }
  return std::nullopt;
}

void Lower(std::optional<double>* kept, std::optional<double> value) {
  if (value && (!*kept || *value < **kept)) *kept = value;
}

// Limits stated in one group's folder.
void ReadGroup(const std::string& dir, bool v2, std::optional<double>* cpus,
               std::optional<double>* memory_left) {
  if (v2) {
    const auto quota = Number(dir + "/cpu.max", 0), period = Number(dir + "/cpu.max", 1);
    if (quota && period && *period > 0) Lower(cpus, *quota / *period);
    if (const auto limit = Number(dir + "/memory.max")) {
      const double used = Number(dir + "/memory.current").value_or(0) -
                          Entry(dir + "/memory.stat", "inactive_file").value_or(0);
      Lower(memory_left, std::max(0.0, *limit - std::max(0.0, used)));
    }
    return;
  }
  const auto quota = Number(dir + "/cpu.cfs_quota_us"), period = Number(dir + "/cpu.cfs_period_us");
  if (quota && period && *quota > 0 && *period > 0) Lower(cpus, *quota / *period);
  // v1 says "no limit" with a number near 2^63.
  const auto limit = Number(dir + "/memory.limit_in_bytes");
  if (limit && *limit < 0x1p62) {
    const double used = Number(dir + "/memory.usage_in_bytes").value_or(0) -
                        Entry(dir + "/memory.stat", "total_inactive_file").value_or(0);
    Lower(memory_left, std::max(0.0, *limit - std::max(0.0, used)));
  }
}

// glibc's malloc gives each thread that allocates an arena of its own, up to
// eight per CPU, and each reserves 64 MiB of address space however little it
// holds: under an address-space limit the image library's threads alone
// would spend gigabytes of it on nothing. The frames' buffers are mapped on
// their own, so two arenas (the main one and one more) serve the codecs'
// small allocations as fast (a 16-frame 3840x2160 sequence at 8 jobs took
// the same time with 1, 2, 4 or one per thread, on the 15 CPUs of an AMD
// EPYC, family 26, model 2).
constexpr int kArenas = 2;
constexpr size_t kArenaReserve = size_t{64} << 20;

bool Limited(int resource) {
  struct rlimit limit;
  return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Capped when the program starts, before main and before any thread is made.
const bool kArenasCapped = [] {
  if (AddressSpaceLimited()) mallopt(M_ARENA_MAX, kArenas);
  return true;
}();

}  // namespace

CgroupLimits ReadCgroupLimits(const std::string& cgroup_file, const std::string& mountinfo_file,
                              const std::string& root) {
  const std::vector<CgroupMount> mounts = Mounts(mountinfo_file);
  std::optional<double> cpus, memory_left;
  std::ifstream in(cgroup_file);
  for (std::string line; std::getline(in, line);) {
    // hierarchy:controllers:path, v2 as 0::path
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    for (const CgroupMount& m : mounts) {
      if (m.v2 != controllers.empty()) continue;
      if (!m.v2) {
        bool shared = false;
        for (const char* c : {"cpu", "memory"}) {
          shared = shared || (HasWord(controllers, c) && HasWord(m.options, c));
        }
        if (!shared) continue;
      }
      // The group's folder below the mount point, and every folder up to it:
      // a parent's limit holds for its children too.
      std::string relative = path;
      if (m.root != "/" && relative.compare(0, m.root.size(), m.root) == 0) {
        relative = relative.substr(m.root.size());
      }
      const std::string top = root + m.point;
      std::string dir = top + (relative == "/" ? "" : relative);
      for (;;) {
        ReadGroup(dir, m.v2, &cpus, &memory_left);
        if (dir.size() <= top.size()) break;
        dir = dir.substr(0, dir.rfind('/'));
      }
    }
  }
  CgroupLimits limits;
  limits.cpus = cpus;
  if (memory_left) limits.memory_left = static_cast<size_t>(*memory_left);
  return limits;
}

unsigned CpuBudget() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned cpus = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  if (cpus == 0) cpus = std::max(1u, std::thread::hardware_concurrency());
  const CgroupLimits limits = ReadCgroupLimits("/proc/self/cgroup", "/proc/self/mountinfo");
  if (limits.cpus) cpus = std::min(cpus, static_cast<unsigned>(std::ceil(*limits.cpus)));
  return std::max(1u, cpus);
}

size_t MemoryAvailable() {
  size_t available = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    size_t kib = 0;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %zu kB", &kib) == 1) break;
    }
    std::fclose(f);
    available = kib * 1024;
  }
  const CgroupLimits limits = ReadCgroupLimits("/proc/self/cgroup", "/proc/self/mountinfo");
  if (limits.memory_left && (available == 0 || *limits.memory_left < available)) {
    available = *limits.memory_left;
  }
  return available;
}

unsigned ThreadsThatStart(unsigned wanted) {
  // Each thread waits for the mutex the caller holds until every start has
  // been tried, so that all of them are up at once.
  static pthread_mutex_t hold = PTHREAD_MUTEX_INITIALIZER;
  auto wait = [](void*) -> void* {
    pthread_mutex_lock(&hold);
    pthread_mutex_unlock(&hold);
    return nullptr;
  };
  std::vector<pthread_t> started;
  pthread_mutex_lock(&hold);
  for (unsigned i = 0; i < wanted; ++i) {
    pthread_t t;
    if (pthread_create(&t, nullptr, wait, nullptr) != 0) break;
    started.push_back(t);
  }
  pthread_mutex_unlock(&hold);
  for (pthread_t t : started) pthread_join(t, nullptr);
  return static_cast<unsigned>(started.size());
}

int OnThreads(int n, const std::function<void(int)>& work) {
  std::vector<std::thread> threads;
  for (int w = 1; w < n; ++w) {
    try {
      threads.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (std::thread& t : threads) t.join();
  return static_cast<int>(threads.size()) + 1;
}

bool AddressSpaceLimited() { return Limited(RLIMIT_AS) || Limited(RLIMIT_DATA); }

size_t ThreadStack() {
  pthread_attr_t attr;
  size_t stack = size_t{8} << 20, guard = 4096;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  return stack + guard;
}

size_t ArenasToCome() { return kArenasCapped && AddressSpaceLimited() ? kArenaReserve : 0; }

size_t AddressSpaceLeft() {
  size_t size_pages = 0, resident = 0, shared = 0, text = 0, library = 0, data_pages = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  const bool known = f && std::fscanf(f, "%zu %zu %zu %zu %zu %zu", &size_pages, &resident, &shared,
                                      &text, &library, &data_pages) == 6;
  if (f) std::fclose(f);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t left = 0;
  auto within = [&](int resource, size_t used) {
    struct rlimit limit;
    if (!known || getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const size_t room = limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur) - used : 1;
    left = left ? std::min(left, room) : room;
  };
  within(RLIMIT_AS, size_pages * page);
  within(RLIMIT_DATA, data_pages * page);
  return left;
}

bool LimitLibraryThreads(unsigned cpus, std::string* error) {
  // OpenImageIO's pool holds one thread fewer than its count (the caller
  // works too) but at least one, and makes them at once; OpenEXR's holds its
  // count (-1 for none) and makes them at the first file it opens, after the
  // render's workers have started. A pool, once made, is only made smaller.
  static std::optional<unsigned> granted_oiio, granted_exr;
  if (granted_oiio && cpus >= *granted_oiio && cpus >= *granted_exr) return true;
  cpus = std::max(1u, cpus);
  unsigned oiio = cpus, exr = cpus;
  if (!granted_oiio) {
    // Both pools and a worker per CPU beside the caller.
    const unsigned wanted = 3 * cpus - 2;
    unsigned startable = ThreadsThatStart(wanted);
    if (const size_t left = AddressSpaceLeft()) {
      // Under a limit of address space every thread's stack is taken from
      // the frames': the stacks get a quarter of what is left (the
      // allocator's arenas are capped at start-up, above).
      startable = static_cast<unsigned>(std::min<size_t>(startable, left / 4 / ThreadStack()));
    }
    if (startable == 0) {
      if (error) *error = "cannot start a thread: " + std::string(std::strerror(EAGAIN));
      return false;
    }
    if (startable < wanted) {
      // Threads are short: OpenEXR decodes on the thread that reads, half of
      // what can start goes to OpenImageIO's pool and the rest to workers.
      exr = 0;
      oiio = std::min(cpus, startable / 2 + 1);
    }
  }
  oiio = std::min(oiio, granted_oiio.value_or(oiio));
  exr = std::min(exr, granted_exr.value_or(exr));
  granted_oiio = oiio;
  granted_exr = exr;
  // OpenImageIO makes its pool at first use as large as the machine, unless
  // this variable says otherwise, and only then takes the size asked for; it
  // is set for that moment alone, so that no child process inherits it.
  const char* before = std::getenv("OPENIMAGEIO_THREADS");
  const std::string kept = before ? before : "";
  setenv("OPENIMAGEIO_THREADS", std::to_string(oiio).c_str(), 1);
  bool ok = true;
  try {
    OIIO::attribute("threads", static_cast<int>(oiio));
  } catch (const std::system_error& e) {
    // Something else took the threads since they were counted.
    if (error) *error = std::string("cannot start the image library's threads: ") + e.what();
    ok = false;
  }
  if (before) {
    setenv("OPENIMAGEIO_THREADS", kept.c_str(), 1);
  } else {
    unsetenv("OPENIMAGEIO_THREADS");
  }
  OIIO::attribute("exr_threads", exr ? static_cast<int>(exr) : -1);
  return ok;
}

}  // namespace denoir::cli
