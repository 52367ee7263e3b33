// The denoir tool under the limits a farm node or a shared machine sets on
// threads and address space: every command runs, on fewer threads where
// more cannot start, and a format's reader or writer that cannot be started
// is named as such, not as a name no format knows.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/formats/image_file.h"

namespace denoir {
namespace {

// A user of its own for this process, so that the processes of other tests
// running as nobody do not count against its limit on threads.
uid_t OwnUser() { return 300000 + static_cast<uid_t>(getpid() % 100000); }

// In a child that can start no thread at all (a user of its own, whose
// limit on threads is the one it has), OpenEXR's writer cannot start the
// threads it is given: the tool says that, where the library says nothing.
// It comes first: the child forks from this process, whose image library
// must not have started its threads yet (the other tests write EXR files).
TEST(FormatStart, AWriterThatCannotStartIsNamedWithTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const uid_t uid = OwnUser() + 1;
    const struct rlimit none = {1, 1};
    if (setgid(uid) != 0 || setuid(uid) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) _exit(125);
    OIIO::attribute("exr_threads", 4);
    std::string why;
    const bool ok = cli::CheckOutputPath("/tmp/denoir-no-threads.exr", false, &why);
    why = (ok ? "accepted" : why) + "\n";
    if (write(pipe_fds[1], why.data(), why.size()) < 0) _exit(126);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string why;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) why.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(why.find("OpenImageIO's openexr writer could not be started"), std::string::npos)
      << why;
  EXPECT_NE(why.find("no further thread can start"), std::string::npos) << why;
  EXPECT_EQ(why.find("no writer"), std::string::npos) << why;
}

// The commands a user meets first, each as its own line.
std::vector<std::vector<std::string>> EveryCommand() {
  return {
      {"--version"},
      {"--help"},
      {"render", "--force", "flare.png", "keyed.png"},
      {"render", "--force", "shot/fl_####.exr", "keyed/fl_####.exr"},
      {"check", "shot/fl_####.exr", "keyed/fl_####.exr"},
      {"info", "smart"},
      {"submit", "--dry-run", "shot/fl_####.exr", "keyed/fl_####.exr"},
  };
}

class Limits : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    WritePicture(Path("flare.png"), RandomPicture<uint8_t>(16, 8, 4, 1, 255),
                 OIIO::TypeDesc::UINT8);
    fs::create_directories(Path("shot"));
    fs::create_directories(Path("keyed"));
    for (int f = 1; f <= 4; ++f) {
      WritePicture(Path("shot/fl_000" + std::to_string(f) + ".exr"),
                   RandomPicture<float>(16, 8, 4, f, 1.0f), OIIO::TypeDesc::HALF);
    }
    // The tool runs as another user, who must write here.
    for (const char* d : {"", "shot", "keyed"}) fs::permissions(Path(d), fs::perms::all);
  }
  // The tool with args under the shell's ulimit words, as uid.
  ToolRun Limited(const std::string& ulimit, const std::vector<std::string>& args,
                  uid_t uid = kSameUser) const {
    std::vector<std::string> argv = {"/bin/bash", "-c",
                                     "ulimit " + ulimit + " && exec \"$0\" \"$@\"", DENOIR_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(dir_, argv, {}, uid);
  }
  void ExpectEveryCommandRuns(const std::string& ulimit, uid_t uid) const {
    for (const auto& args : EveryCommand()) {
      const ToolRun r = Limited(ulimit, args, uid);
      EXPECT_EQ(r.status, 0) << "ulimit " << ulimit << ": " << CommandLine(args) << "\n" << r.err;
      EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    }
  }
};

TEST_F(Limits, EveryCommandRunsWithinAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers map more address space than the limit holds";
#endif
  ExpectEveryCommandRuns("-v 800000", kSameUser);
}

TEST_F(Limits, EveryCommandRunsWithinALimitOnThreadsAsAUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as a user of its own";
  // A root process is not held to the limit; the user has no other process.
  for (const char* ulimit : {"-u 16", "-u 20"}) ExpectEveryCommandRuns(ulimit, OwnUser());
  // Where not one thread can start the tool says so, in one line: the
  // image library's own libraries hold four threads from their load on, so
  // five tasks leave none.
  const ToolRun r = Limited("-u 5", {"--version"}, OwnUser());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Occurrences(r.err, "\n"), 1u) << r.err;
  EXPECT_NE(r.err.find("denoir: cannot start a thread"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace denoir
