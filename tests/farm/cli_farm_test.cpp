// The denoir tool as a render farm runs it: two renders of the same frames at
// once, the CPUs a scheduler hands out, temporary files of killed renders,
// the summary of a run that wrote little, and denoir submit's batch scripts
// run as Slurm runs them (the farm test submits them to a real cluster).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/formats/stale_files.h"
#include "tools/formats/temporary_name.h"

namespace denoir {
namespace {

std::string Name(const char* pattern, int frame) {
  char name[128];
  std::snprintf(name, sizeof name, pattern, frame);
  return name;
}

// Float frames in_0001.exr ...: random colour, some of it above 1, so that
// the results hold alpha above 1.
void WriteFloatFrames(const fs::path& dir, int count, int size = 24) {
  for (int f = 1; f <= count; ++f) {
    WritePicture(dir / Name("in_%04d.exr", f),
                 RandomPicture<float>(size, size, 4, static_cast<uint32_t>(f), 1.0f),
                 OIIO::TypeDesc::FLOAT);
  }
}

// Each output of frames 1..count in folder a is byte for byte the one in b.
void ExpectSameFrames(const fs::path& a, const fs::path& b, int count, const char* pattern) {
  for (int f = 1; f <= count; ++f) {
    const std::string name = Name(pattern, f);
    ASSERT_TRUE(fs::exists(a / name)) << (a / name);
    EXPECT_EQ(ReadAll(a / name), ReadAll(b / name)) << name;
  }
}

// A process id that no process has: a child that has ended and been reaped.
long GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// The most threads the program ran with, from its /proc status while it ran.
int PeakThreads(const fs::path& dir, const std::vector<std::string>& argv_text) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "w", stderr)) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int peak = 0, status = 0;
  const std::string file = "/proc/" + std::to_string(pid) + "/status";
  while (waitpid(pid, &status, WNOHANG) == 0) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Threads:", 0) == 0) peak = std::max(peak, std::stoi(line.substr(8)));
    }
    usleep(500);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv_text.back();
  return peak;
}

// Two renders of the same frames at the same time, as a requeued farm task
// and the first run of it are: each keeps what the other completed, and both
// exit 0 with every frame complete and right.
TEST_F(Cli, TwoRendersOfTheSameFramesAtOnceBothSucceed) {
  WriteFloatFrames(dir_, 40, 96);
  fs::create_directories(Path("one"));
  fs::create_directories(Path("both"));
  ASSERT_EQ(Denoir({"render", "--quiet", "--keep-date", "in_####.exr", "one/out_####.exr"}).status,
            0);
  const std::vector<std::string> args = {"render", "--skip-existing", "--keep-date",      "--jobs",
                                         "2",      "in_####.exr",     "both/out_####.exr"};
  ToolRun a, b;
  std::thread other([&] { b = Denoir(args); });
  a = Denoir(args);
  other.join();
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, 0) << b.err;
  for (const ToolRun* r : {&a, &b}) {
    EXPECT_EQ(r->err.find("appeared while rendering"), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find("failed"), std::string::npos) << r->err;
  }
  ExpectSameFrames(Path("one"), Path("both"), 40, "out_%04d.exr");
}

// With a scheduler's CPU affinity of two CPUs, the default --jobs and the
// image library's threads are two, whatever the machine has.
TEST_F(Cli, RenderUsesTheCpusItMayRunOn) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  if (CPU_COUNT(&set) < 2) GTEST_SKIP() << "the test process may run on one CPU only";
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  const std::string list = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
  WriteFloatFrames(dir_, 6);
  struct Case {
    std::vector<std::string> options;
    std::string said;
  };
  for (const Case& c :
       {Case{{}, "2 at once on 2 CPUs)"}, Case{{"--jobs", "1"}, "1 at once on 2 CPUs)"},
        Case{{"--jobs", "5"}, "5 at once on 2 CPUs)"}}) {
    std::vector<std::string> argv = {"taskset", "-c", list, DENOIR_TOOL, "render", "--force"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {"in_####.exr", "out_####.exr"});
    const ToolRun r = RunProgram(dir_, argv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.said << "\n" << r.err;
  }

  // The threads the process holds at its most: two frames at once and the
  // image libraries' pools of two each, and the four that a library linked
  // by OpenImageIO starts when it loads; the same render on the whole
  // machine holds some for every CPU.
  WriteFloatFrames(dir_, 8, 640);
  const std::vector<std::string> render = {DENOIR_TOOL, "render",      "--force",
                                           "--quiet",   "in_####.exr", "out_####.exr"};
  std::vector<std::string> narrow = {"taskset", "-c", list};
  narrow.insert(narrow.end(), render.begin(), render.end());
  const int on_two = PeakThreads(dir_, narrow);
  EXPECT_GE(on_two, 2);
  EXPECT_LE(on_two, 12) << "threads of a render on 2 CPUs";
  std::printf("threads of a render on 2 CPUs: %d\n", on_two);
  if (CPU_COUNT(&set) >= 12) {
    EXPECT_GT(PeakThreads(dir_, render), 20) << "on every CPU";
  }
}

// A killed render's temporary files go with the next render of the same
// outputs, when their process is gone; those of a process that still runs,
// of another machine and of other files stay.
TEST_F(Cli, KilledRendersTemporaryFilesAreRemovedByTheNextRender) {
  WriteFloatFrames(dir_, 4);
  ASSERT_EQ(Denoir({"render", "--quiet", "--frames", "1-2", "in_####.exr", "out_####.exr"}).status,
            0);
  const std::string host = cli::HostTag();
  const std::string gone = std::to_string(GonePid()), alive = std::to_string(getpid());
  const std::string mark = ".denoir-partial-";
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".out_0003.exr" + mark + host + "-" + gone + "-0", true},      // killed mid-frame
      {".out_0001.exr" + mark + gone + "-4", true},                   // named by an earlier version
      {".out_0004.exr" + mark + host + "-" + alive + "-0", false},    // still being written
      {".out_0004.exr" + mark + "other-host-" + gone + "-1", false},  // another machine's
      {".notes.txt" + mark + host + "-" + gone + "-0", false},  // not an output of this render
  };
  for (const Case& c : cases) std::ofstream(Path(c.name)) << "partial";
  // A running process that started after the file was written only took
  // its number over.
  const std::string reused = ".out_0002.exr" + mark + host + "-" + alive + "-1";
  std::ofstream(Path(reused)) << "partial";
  fs::last_write_time(Path(reused),
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));

  const ToolRun r = Denoir({"render", "--skip-existing", "in_####.exr", "out_####.exr"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("removed 3 temporary files left by a render that was killed"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Path(reused)));
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(Path(c.name)), !c.removed) << c.name;
    fs::remove(Path(c.name));
  }
}

// The alpha note of a sequence counts the frames written, not those whose
// file could not be placed.
TEST_F(Cli, AlphaNoteCountsOnlyTheFramesWritten) {
  // A small first frame and large ones after it, under a file-size limit
  // only the first fits in: each frame renders, and the large ones cannot
  // be written (the first of them stops the sequence).
  WriteFloatFrames(dir_, 3, 256);
  WritePicture(Path("in_0001.exr"), RandomPicture<float>(8, 8, 4, 1, 1.0f), OIIO::TypeDesc::FLOAT);
  auto limited = [&](const char* kib) {
    return RunProgram(
        dir_, {"/bin/bash", "-c", std::string("ulimit -f ") + kib + " && exec \"$0\" \"$@\"",
               DENOIR_TOOL, "render", "--force", "--jobs", "1", "in_####.exr", "out_####.exr"});
  };
  const ToolRun some = limited("100");
  EXPECT_EQ(some.status, 1) << some.err;
  EXPECT_NE(some.err.find("1 of 3 frames rendered"), std::string::npos) << some.err;
  EXPECT_NE(some.err.find("File too large"), std::string::npos) << some.err;
  EXPECT_NE(some.err.find("denoir: note: 1 of 1 frames: "), std::string::npos) << some.err;
  fs::remove(Path("out_0001.exr"));
  // Room for the lines on standard error (a file here), not for a frame.
  const ToolRun none = limited("1");
  EXPECT_EQ(none.status, 1) << none.err;
  EXPECT_NE(none.err.find("0 of 3 frames rendered"), std::string::npos) << none.err;
  EXPECT_EQ(none.err.find("alpha outside"), std::string::npos) << none.err;
}

// The scripts of denoir submit --dry-run, split into the array's and the
// check's.
struct Scripts {
  std::string array, check;
};
Scripts SplitScripts(const std::string& out) {
  const std::string shebang = "#!/bin/bash\n";
  const size_t second = out.find(shebang, shebang.size());
  return {out.substr(0, second), second == std::string::npos ? "" : out.substr(second)};
}

// A script run as Slurm runs one task of it.
ToolRun RunTask(const fs::path& dir, const std::string& script, int task) {
  std::ofstream(dir / ".task.sh") << script;
  ToolRun r = RunProgram(dir, {"bash", ".task.sh"},
                         {"SLURM_ARRAY_TASK_ID=" + std::to_string(task), "SLURM_ARRAY_JOB_ID=7",
                          "SLURM_CPUS_ON_NODE=3"});
  fs::remove(dir / ".task.sh");
  return r;
}

// The batch scripts render the chunks (each with --skip-existing and as many
// jobs as the task has CPUs) into the same files as one render, whatever the
// names hold; the check step names the frames that are not complete.
TEST_F(Cli, SubmitScriptsRenderTheChunksAndCheckThem) {
  const std::string odd = "it's $(touch pwned) a \"shot\"\ntouch pwned";
  fs::create_directories(Path(odd));
  fs::create_directories(Path("one"));
  WriteFloatFrames(Path(odd), 7);
  ASSERT_EQ(Denoir({"render", "--quiet", "--keep-date", "--clamp-alpha", odd + "/in_####.exr",
                    "one/out_####.exr"})
                .status,
            0);
  const std::vector<std::string> submit = {"submit",
                                           "--dry-run",
                                           "--chunk",
                                           "3",
                                           "--keep-date",
                                           "--clamp-alpha",
                                           "--partition",
                                           "render",
                                           odd + "/in_####.exr",
                                           odd + "/out_####.exr"};
  const ToolRun dry = Denoir(submit);
  ASSERT_EQ(dry.status, 0) << dry.err;
  const Scripts scripts = SplitScripts(dry.out);
  for (const char* text : {"--array=0-2", "--partition=render", "1-3\n", "4-6\n", "7\n"}) {
    EXPECT_NE(scripts.array.find(text), std::string::npos) << text << "\n" << scripts.array;
  }
  EXPECT_NE(scripts.check.find("--dependency=afterany:"), std::string::npos) << scripts.check;

  for (int task : {0, 1, 2}) {
    const ToolRun r = RunTask(dir_, scripts.array, task);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("task " + std::to_string(task) + " of job 7"), std::string::npos) << r.out;
    if (task < 2) {
      EXPECT_NE(r.err.find("3 at once on "), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(Path("pwned"))) << "a file name ran as a command";
  ExpectSameFrames(Path("one"), Path(odd), 7, "out_%04d.exr");

  const ToolRun complete = RunTask(dir_, scripts.check, 0);
  EXPECT_EQ(complete.status, 0) << complete.err;
  EXPECT_NE(complete.out.find("7 of 7 outputs of " + odd + "/out_####.exr are there and complete"),
            std::string::npos)
      << complete.out;
  // A task that ran again redoes nothing; the check names the holes.
  EXPECT_NE(RunTask(dir_, scripts.array, 1).err.find("nothing to render"), std::string::npos);
  fs::remove(Path(odd) / "out_0002.exr");
  fs::resize_file(Path(odd) / "out_0005.exr", 100);
  const ToolRun holes = RunTask(dir_, scripts.check, 0);
  EXPECT_EQ(holes.status, 1);
  EXPECT_NE(holes.out.find("2 of 7 outputs of " + odd +
                           "/out_####.exr are not there or not complete: frames 2,5"),
            std::string::npos)
      << holes.out;
  EXPECT_NE(holes.err.find("frame 5: " + odd + "/out_0005.exr: not complete"), std::string::npos)
      << holes.err;

  // Submitting again asks only for the chunks left.
  const ToolRun again = Denoir(submit);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("--array=0-0"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("\n  2,5\n"), std::string::npos) << again.out;
}

TEST_F(Cli, SubmitRefusesWhatCannotRunOnAFarm) {
  WriteFloatFrames(dir_, 2);
  const std::vector<Expectation> cases = {
      {{"submit", "--force", "in_####.exr", "out_####.exr"},
       2,
       {"submit renders with --skip-existing"}},
      {{"submit", "in_0001.exr", "out_0001.exr"}, 2, {"submit renders frame sequences"}},
      {{"submit", "--chunk", "0", "in_####.exr", "out_####.exr"},
       2,
       {"--chunk must be at least 1"}},
      {{"submit", "--blend", "0.5", "in_####.exr", "out_####.exr"},
       2,
       {"--blend sets the classic"}},
  };
  for (const Expectation& e : cases) Expect(e);
  // No scheduler to ask: said, and nothing submitted.
  Check({{"submit", "in_####.exr", "out_####.exr"}, 1, {"cannot run sbatch", "nothing submitted"}},
        Denoir({"submit", "in_####.exr", "out_####.exr"}, {"PATH=/nonexistent"}));
  // An sbatch that ends before it has read the script (as on an option it
  // refuses): its answer is heard, though the script, longer than a pipe
  // holds, cannot be written whole.
  fs::create_directories(Path("bin"));
  std::ofstream(Path("bin/sbatch")) << "#!/bin/sh\necho 'sbatch: error: refused' >&2\nexit 1\n";
  fs::permissions(Path("bin/sbatch"), fs::perms::owner_all);
  const std::string long_comment = "--sbatch=--comment=" + std::string(100000, 'c');
  Check({{"submit", "--sbatch=--comment=(100000 c)", "in_####.exr", "out_####.exr"},
         1,
         {"sbatch: error: refused", "sbatch refused the job (exit status 1)", "nothing submitted"}},
        Denoir({"submit", long_comment, "in_####.exr", "out_####.exr"},
               {"PATH=" + Path("bin").string() + ":/usr/bin:/bin"}));
  // Everything there: nothing to ask for.
  ASSERT_EQ(Denoir({"render", "--quiet", "in_####.exr", "out_####.exr"}).status, 0);
  Expect({{"submit", "in_####.exr", "out_####.exr"},
          0,
          {},
          {"nothing to submit: all 2 outputs are there and complete"}});
}

}  // namespace
}  // namespace denoir
