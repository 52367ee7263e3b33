// The parts of the denoir tool that a farm leans on: the limits of a control
// group as v1 and v2 state them, the CPUs of the affinity mask, the names of
// temporary files, the chunks of a submission and the words of its scripts.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/base/process_limits.h"
#include "tools/commands/submit.h"
#include "tools/formats/stale_files.h"
#include "tools/formats/temporary_name.h"

namespace denoir::cli {
namespace {

namespace fs = std::filesystem;

// A made-up /proc and /sys: the files named, with their text, below one
// folder, removed at the end.
class FakeRoot {
 public:
  // The process id keeps test processes running at the same time apart, and the removal clears
  // what an earlier run with the same id left behind. Within one process the name is the same each
  // time, so only one FakeRoot may be alive at once.
  FakeRoot() : root_(fs::temp_directory_path() / ("denoir-cgroup-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
  }
  ~FakeRoot() { fs::remove_all(root_); }
  void Write(const std::string& path, const std::string& text) {
    // Paths are given as absolute, and the leading slash has to go: joining a path with an
    // absolute one would discard root_ and name the real /proc or /sys.
    fs::create_directories((root_ / path.substr(1)).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it.
    std::ofstream(root_ / path.substr(1)) << text;
  }
  std::string Path(const std::string& path) const { return (root_ / path.substr(1)).string(); }
  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

constexpr char kV2Mounts[] =
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n"
    "31 25 0:27 / /proc rw - proc proc rw\n";

TEST(CgroupLimits, VersionTwoTakesTheSmallestLimitOfTheGroupAndItsParents) {
  FakeRoot fake;
  fake.Write("/proc/cgroup", "0::/slurm/job_7/step_batch\n");
  fake.Write("/proc/mountinfo", kV2Mounts);
  // Only job_7 sets a quota, 150000 / 100000 = 1.5 CPUs. Its parent and its child both say max, so
  // a reader that looked at the process's own group alone would find no limit.
  fake.Write("/sys/fs/cgroup/slurm/cpu.max", "max 100000\n");
  fake.Write("/sys/fs/cgroup/slurm/job_7/cpu.max", "150000 100000\n");
  fake.Write("/sys/fs/cgroup/slurm/job_7/step_batch/cpu.max", "max 100000\n");
  fake.Write("/sys/fs/cgroup/slurm/job_7/memory.max", "4294967296\n");
  fake.Write("/sys/fs/cgroup/slurm/job_7/memory.current", "1073741824\n");
  fake.Write("/sys/fs/cgroup/slurm/job_7/memory.stat", "anon 1\ninactive_file 536870912\n");
  fake.Write("/sys/fs/cgroup/slurm/job_7/step_batch/memory.max", "max\n");
  const CgroupLimits limits =
      ReadCgroupLimits(fake.Path("/proc/cgroup"), fake.Path("/proc/mountinfo"), fake.root());
  // The ASSERT ends the test before an empty optional is dereferenced.
  ASSERT_TRUE(limits.cpus);
  EXPECT_DOUBLE_EQ(*limits.cpus, 1.5);
  ASSERT_TRUE(limits.memory_left);
  // 4 GiB less what the group holds, its inactive page cache given back.
  EXPECT_EQ(*limits.memory_left, size_t{4294967296} - 1073741824 + 536870912);
}

TEST(CgroupLimits, VersionOneReadsEachControllersOwnHierarchy) {
  FakeRoot fake;
  fake.Write("/proc/cgroup", "5:memory:/job\n4:cpu,cpuacct:/job\n1:name=systemd:/\n0::/\n");
  fake.Write("/proc/mountinfo",
             "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
             "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
             "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n");
  fake.Write("/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n");
  fake.Write("/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
  // The hierarchy's root states a huge limit, so the job's 2147483648 is the one that counts. Less
  // the 147483648 in use, that leaves 2000000000, and with no memory.stat written there is no
  // cache to give back.
  fake.Write("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
  fake.Write("/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "2147483648\n");
  fake.Write("/sys/fs/cgroup/memory/job/memory.usage_in_bytes", "147483648\n");
  const CgroupLimits limits =
      ReadCgroupLimits(fake.Path("/proc/cgroup"), fake.Path("/proc/mountinfo"), fake.root());
  ASSERT_TRUE(limits.cpus);
  EXPECT_DOUBLE_EQ(*limits.cpus, 3.0);
  ASSERT_TRUE(limits.memory_left);
  EXPECT_EQ(*limits.memory_left, size_t{2000000000});
}

TEST(CgroupLimits, NoLimitsAndNoFilesGiveNone) {
  FakeRoot fake;
  fake.Write("/proc/cgroup", "0::/user.slice\n");
  fake.Write("/proc/mountinfo", kV2Mounts);
  fake.Write("/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n");
  fake.Write("/sys/fs/cgroup/user.slice/memory.max", "max\n");
  // The first reading finds files that say max, the second finds no files at all. Both must come
  // back as empty optionals, not as zero or an error.
  for (const CgroupLimits& limits :
       {ReadCgroupLimits(fake.Path("/proc/cgroup"), fake.Path("/proc/mountinfo"), fake.root()),
        ReadCgroupLimits(fake.Path("/proc/none"), fake.Path("/proc/none"), fake.root())}) {
    EXPECT_FALSE(limits.cpus);
    EXPECT_FALSE(limits.memory_left);
  }
}

// The budget follows the affinity mask: the test narrows its own to one CPU.
TEST(CpuBudget, FollowsTheAffinityMask) {
  cpu_set_t saved, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // The lowest CPU is taken from the current mask because CPU 0 may not be in it, and asking for a
  // CPU outside the allowed set can fail.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // An EXPECT, so that a failure still goes on to restore the saved mask. Returning here would
  // leave later tests on one CPU.
  EXPECT_EQ(CpuBudget(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_LE(CpuBudget(), static_cast<unsigned>(CPU_COUNT(&saved)));
}

TEST(TemporaryNames, SayTheOutputTheMachineAndTheProcess) {
  struct Case {
    const char* name;
    bool parsed;
    const char* output;
    const char* host;
    long pid;
  };
  // A machine name may itself hold dashes, so the fields are told apart from the right: in
  // render-node-12-4242-3 the last number is 3, the process is 4242 and the rest is the machine.
  // With only two numbers the machine is empty, but an empty machine followed by its dash is
  // refused.
  const Case cases[] = {
      {".fl_0001.exr.denoir-partial-render-node-12-4242-3", true, "fl_0001.exr", "render-node-12",
       4242},
      {".fl_0001.exr.denoir-partial-4242-3", true, "fl_0001.exr", "", 4242},  // no machine
      {".a-b.png.denoir-partial-h.example-7-0", true, "a-b.png", "h.example", 7},
      {"fl_0001.exr.denoir-partial-h-1-0", false, "", "", 0},  // no leading dot
      {".fl_0001.exr.denoir-partial-h-x-0", false, "", "", 0},
      {".fl_0001.exr.denoir-partial--1-0", false, "", "", 0},
      {".fl_0001.exr", false, "", "", 0},
  };
  for (const Case& c : cases) {
    const auto t = ParseTemporaryName(c.name);
    // Stops the test on a mismatch, so the fields below are read only from a name that was meant
    // to parse.
    ASSERT_EQ(t.has_value(), c.parsed) << c.name;
    if (!t) continue;
    EXPECT_EQ(t->output, c.output) << c.name;
    EXPECT_EQ(t->host, c.host) << c.name;
    EXPECT_EQ(t->pid, c.pid) << c.name;
  }
  EXPECT_FALSE(HostTag().empty());
  // The tag becomes part of a file name, where a slash would point into another folder.
  EXPECT_EQ(HostTag().find_first_of("/ \n"), std::string::npos);
}

TEST(Submission, ChunksAreRunsOfAtMostTheChunkSize) {
  EXPECT_EQ(Chunks({1, 2, 3, 4, 5, 6, 7}, 3), (std::vector<std::string>{"1-3", "4-6", "7"}));
  // The first four frames, 1, 3, 5 and 7, share a step of 2 and become 1-7x2. The two left over
  // are 12 apart and are listed singly.
  EXPECT_EQ(Chunks({1, 3, 5, 7, 8, 20}, 4), (std::vector<std::string>{"1-7x2", "8,20"}));
  EXPECT_EQ(Chunks({4, 9, 10, 11}, 10), (std::vector<std::string>{"4,9-11"}));
  // Runs are taken from the left: 5-6 claims the 6, so the stepped run starts at 8 although 6
  // would fit it too.
  EXPECT_EQ(Chunks({2, 5, 6, 8, 10, 12}, 10), (std::vector<std::string>{"2,5-6,8-12x2"}));
  EXPECT_EQ(Chunks({}, 5), std::vector<std::string>{});
}

TEST(Submission, ShellWordsComeBackAsTheyWere) {
  for (const std::string word : {"plain/fl_####.exr", "it's", "a b", "$(touch x)", "`x`", "\"q\"",
                                 "", "back\\slash", "new\nline"}) {
    // The line goes through a real shell, and printf %s prints its argument without adding a
    // newline or reading backslashes. Any difference therefore comes from the quoting, for example
    // $(touch x) being run instead of printed.
    const std::string line = "printf %s " + ShellWord(word);
    FILE* p = popen(line.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buffer[256];
    // Reads until fread returns 0, since a pipe may deliver the output in pieces, and pclose then
    // gives the command's exit status.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << line;
    EXPECT_EQ(out, word) << line;
  }
}

}  // namespace
}  // namespace denoir::cli
