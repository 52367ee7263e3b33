// What this process may use, as a scheduler hands it out: the CPUs of its
// affinity mask, capped by its control group's CPU quota, and the memory
// available to it, the kernel's estimate capped by its control group's
// memory limit. A render's default --jobs and the image library's threads
// are taken from these, not from the machine's cores.
#ifndef DENOIR_TOOLS_PROCESS_LIMITS_H
#define DENOIR_TOOLS_PROCESS_LIMITS_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace denoir::cli {

// The limits of a control group and of the groups above it (the smallest of
// each), as cgroup v2 (cpu.max, memory.max) or v1 (cpu.cfs_quota_us over
// cpu.cfs_period_us, memory.limit_in_bytes) states them. Unlimited: nothing.
struct CgroupLimits {
  std::optional<double> cpus;         // quota over period, e.g. 2.5
  std::optional<size_t> memory_left;  // the limit less what the group holds
};

// Reads the limits of the process whose /proc/PID/cgroup and mountinfo are
// the files named; root is put before every mount point (a folder standing
// for / in the tests). Files that cannot be read give no limit.
CgroupLimits ReadCgroupLimits(const std::string& cgroup_file, const std::string& mountinfo_file,
                              const std::string& root = "");

// The CPUs this process may run on: its affinity mask, capped by its control
// group's quota rounded up; at least 1.
unsigned CpuBudget();

// Bytes of memory available to new work: MemAvailable, capped by what the
// control group's memory limit leaves; 0 when neither is known.
size_t MemoryAvailable();

// Bytes of address space this process may still map within its limits on
// address space and data (ulimit -v, ulimit -d); 0 when neither is set.
size_t AddressSpaceLeft();

// Whether the address space or the data of this process is limited.
bool AddressSpaceLimited();

// The address space the stack of one more thread takes: the default stack
// and its guard.
size_t ThreadStack();

// The address space the allocator may still reserve beside what it holds:
// under a limit of the address space or of data (ulimit -v, ulimit -d) its
// arenas are few (see process_limits.cpp), and one more may come; 0 without
// a limit.
size_t ArenasToCome();

// Threads beside the calling one that this process can start now, up to
// wanted: each is started as std::thread starts one and held until all are
// up, then let go. Fewer under a limit on threads (ulimit -u) or on the
// address space their stacks take (ulimit -v).
unsigned ThreadsThatStart(unsigned wanted);

// Runs work(w) for every w below n at once, w 0 on the calling thread and
// each other on a thread of its own, and waits for them all. Where a thread
// cannot be started no further one is tried, so work must share out its
// items among the w that run. Answers how many ran (at least 1).
int OnThreads(int n, const std::function<void(int)>& work);

// Tells OpenImageIO and OpenEXR to use at most cpus threads each, and never
// more than a first call gave them. The first call leaves room for a render
// worker per CPU; where the process cannot start that many threads (ulimit
// -u, or their stacks within ulimit -v) it gives the libraries fewer, down
// to one. False with *error when not even one thread can start, or the
// library failed to start the threads it was given all the same.
bool LimitLibraryThreads(unsigned cpus, std::string* error = nullptr);

}  // namespace denoir::cli

#endif
