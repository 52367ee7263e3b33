// Frame sequences through the denoir tool: the plan (frames named or found
// on disk, holes in them, outputs there already), the files not depending on
// the number of jobs, lines in frame order or a bar on a terminal, and
// Ctrl-C between frames.
#include <Imath/half.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/base/library_messages.h"
#include "tools/formats/output_file.h"

namespace denoir {
namespace {

TEST_F(Cli, SequenceBytesDoNotDependOnTheNumberOfJobs) {
  fs::create_directories(Path("in"));
  for (int f = 1; f <= 12; ++f) {
    char name[64];
    std::snprintf(name, sizeof name, "in/shot_%04d.tif", f);
    WritePicture(Path(name), RandomPicture<uint16_t>(20, 12, 4, 100 + f, 65535),
                 OIIO::TypeDesc::UINT16);
    std::snprintf(name, sizeof name, "in/shot_%04d.png", f);
    WritePicture(Path(name), RandomPicture<uint8_t>(20, 12, 4, 200 + f, 255),
                 OIIO::TypeDesc::UINT8);
  }
  struct Case {
    const char* module;
    const char* in;
    const char* ext;
  };
  for (const Case& c :
       {Case{"smart", "in/shot_####.tif", ".tif"}, Case{"classic", "in/shot_%04d.png", ".png"}}) {
    std::vector<std::string> one, eight;
    for (const char* jobs : {"1", "8"}) {
      const std::string out = std::string(c.module) + "_j" + jobs + "_####" + c.ext;
      const ToolRun r = Denoir({"render", "--module", c.module, "--jobs", jobs, "--frames", "1-12",
                                "--keep-date", c.in, out});
      ASSERT_EQ(r.status, 0) << r.err;
      // One line per frame, in frame order.
      size_t at = 0;
      for (int f = 1; f <= 12; ++f) {
        const size_t found = r.err.find("frame " + std::to_string(f) + ":", at);
        ASSERT_NE(found, std::string::npos) << "frame " << f << " out of order:\n" << r.err;
        at = found;
      }
      for (int f = 1; f <= 12; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_j%s_%04d%s", c.module, jobs, f, c.ext);
        (jobs[0] == '1' ? one : eight).push_back(ReadAll(Path(name)));
      }
    }
    for (int f = 0; f < 12; ++f) {
      ASSERT_FALSE(one[f].empty());
      EXPECT_EQ(one[f], eight[f]) << c.module << " frame " << f + 1;
    }
  }
}

TEST_F(Cli, SequenceReportsBadFramesByNumberAndRendersTheRest) {
  for (int f : {1, 2, 4, 6}) {
    char name[32];
    std::snprintf(name, sizeof name, "in_%03d.png", f);
    WritePicture(Path(name), RandomPicture<uint8_t>(8, 8, 4, f, 255), OIIO::TypeDesc::UINT8);
  }
  std::ofstream(Path("in_005.png")) << "not a picture";
  const ToolRun r = Denoir({"render", "--frames", "1-6", "in_%03d.png", "out_%03d.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("frame 3: in_003.png: no such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame 5: in_005.png: not an image"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("4 of 6 frames rendered"), std::string::npos) << r.err;
  for (int f : {1, 2, 4, 6}) {
    char name[32];
    std::snprintf(name, sizeof name, "out_%03d.png", f);
    EXPECT_TRUE(fs::exists(Path(name))) << name;
  }
  EXPECT_FALSE(fs::exists(Path("out_003.png")));
  EXPECT_FALSE(fs::exists(Path("out_005.png")));
}

TEST_F(Cli, SequenceWithoutFramesTakesTheFramesOnDisk) {
  for (int f : {7, 9, 10}) {
    char name[32];
    std::snprintf(name, sizeof name, "a.%04d.png", f);
    WritePicture(Path(name), RandomPicture<uint8_t>(4, 4, 4, f, 255), OIIO::TypeDesc::UINT8);
  }
  WritePicture(Path("a.12.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  const ToolRun r = Denoir({"render", "a.####.png", "b.####.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Path("b.0007.png")));
  EXPECT_TRUE(fs::exists(Path("b.0009.png")));
  EXPECT_TRUE(fs::exists(Path("b.0010.png")));
  EXPECT_FALSE(fs::exists(Path("b.0012.png")));  // a.12.png is no name of the pattern
  EXPECT_NE(r.err.find("3 of 3 frames"), std::string::npos) << r.err;
}

TEST_F(Cli, ProgressBarOnATerminalAndPlainLinesOtherwise) {
  for (int f = 1; f <= 4; ++f) {
    WritePicture(Path("s_" + std::to_string(f) + ".png"), RandomPicture<uint8_t>(6, 6, 4, f, 255),
                 OIIO::TypeDesc::UINT8);
  }
  // Through a pseudo-terminal.
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execl(DENOIR_TOOL, DENOIR_TOOL, "render", "--frames", "1-4", "s_%d.png", "tty_%d.png",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  EXPECT_NE(screen.find("/4 frames"), std::string::npos) << screen;
  EXPECT_NE(screen.find("left"), std::string::npos) << screen;
  EXPECT_NE(screen.find('\r'), std::string::npos) << screen;
  EXPECT_EQ(screen.find("frame 1: s_1.png"), std::string::npos) << screen;

  const ToolRun plain = Denoir({"render", "--frames", "1-4", "s_%d.png", "plain_%d.png"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos);
  EXPECT_NE(plain.err.find("frame 1: s_1.png -> plain_1.png"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("4 of 4 frames rendered"), std::string::npos) << plain.err;

  const ToolRun quiet =
      Denoir({"render", "--quiet", "--frames", "1-4", "s_%d.png", "quiet_%d.png"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

// Ctrl-C, a termination, a hang-up (the terminal closed) and a reader of
// standard error that goes away (a broken pipe, as in 2>&1 | head) each stop
// the render between frames: the frames under way are written whole, no
// temporary file is left, and the exit status is 130.
TEST_F(Cli, InterruptStopsBetweenFramesAndLeavesOnlyWholeFiles) {
  const int frames = 400;
  WritePicture(Path("src.png"), RandomPicture<uint8_t>(96, 64, 4, 1, 255), OIIO::TypeDesc::UINT8);
  for (int f = 1; f <= frames; ++f) {
    fs::copy_file(Path("src.png"), Path("in_" + std::to_string(f) + ".png"));
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    for (int f = 1; f <= frames; ++f) fs::remove(Path("out_" + std::to_string(f) + ".png"));
    int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      close(pipe_ends[0]);
      // As a shell starts it, whatever this test's runner set.
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
      if (signal == SIGPIPE) {
        dup2(pipe_ends[1], STDERR_FILENO);
      } else if (!freopen(".stderr", "w", stderr)) {
        _exit(126);
      }
      execl(DENOIR_TOOL, DENOIR_TOOL, "render", "--jobs", "2", "--frames",
            ("1-" + std::to_string(frames)).c_str(), "in_%d.png", "out_%d.png",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_ends[1]);
    if (signal == SIGPIPE) {
      // The reader takes the first line and goes: the next line breaks the pipe.
      char c = 0;
      while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') {
      }
    } else {
      // Signalled once the first frame is out.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!fs::exists(Path("out_1.png")) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      kill(pid, signal);
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const std::string err = signal == SIGPIPE ? "" : ReadAll(Path(".stderr"));
    fs::remove(Path(".stderr"));
    int written = 0;
    for (int f = 1; f <= frames; ++f) {
      const fs::path out = Path("out_" + std::to_string(f) + ".png");
      if (!fs::exists(out)) continue;
      ++written;
      const auto p = ReadPicture<uint8_t>(out);
      ASSERT_EQ(p.width, 96) << out;
      ASSERT_EQ(p.height, 64) << out;
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    if (WEXITSTATUS(status) == 130) {
      if (signal != SIGPIPE) {
        EXPECT_NE(err.find("interrupted: " + std::to_string(written) + " of 400 frames written"),
                  std::string::npos)
            << err;
      }
      EXPECT_LT(written, frames);
    } else {
      // The render outran the signal.
      EXPECT_EQ(WEXITSTATUS(status), 0) << err;
      EXPECT_EQ(written, frames);
    }
  }
}

// Writes a small picture for each frame of in_%04d.png.
void WriteFrames(const fs::path& dir, const std::vector<int>& frames) {
  for (int f : frames) {
    char name[32];
    std::snprintf(name, sizeof name, "in_%04d.png", f);
    WritePicture(dir / name, RandomPicture<uint8_t>(6, 4, 4, static_cast<uint32_t>(f), 255),
                 OIIO::TypeDesc::UINT8);
  }
}

// Holes in the frames on disk are named in a warning and counted in the
// summary, at the step the frames share; the exit status stays 0. Frames
// that --frames names and that are not there are failures.
TEST_F(Cli, HolesInASequenceAreReportedByNumber) {
  struct Case {
    std::vector<int> on_disk;
    Expectation e;
  };
  const std::vector<std::string> render = {"render", "in_####.png", "out_####.png"};
  const Case cases[] = {
      {{1, 2, 3, 5},
       {render,
        0,
        {"denoir: warning: in_####.png: 1 frame is missing among the frames on disk (1 to 5): 4",
         "4 of 4 frames rendered", ", 1 missing from the sequence"}}},
      {{1, 2, 6, 7, 9},
       {render,
        0,
        {"4 frames are missing among the frames on disk (1 to 9): 3-5,8", "5 of 5 frames rendered",
         ", 4 missing from the sequence"}}},
      // Rendered on twos: nothing is missing between its own frames but 7.
      {{1, 3, 5, 9}, {render, 0, {"1 frame is missing among the frames on disk (1 to 9): 7"}}},
      {{10, 20, 30, 60},
       {render, 0, {"2 frames are missing among the frames on disk (10 to 60): 40-50x10"}}},
      {{1, 2, 3}, {render, 0, {"3 of 3 frames rendered"}, {}, {"missing"}}},
      {{4}, {render, 0, {}, {}, {"missing", "frames rendered"}}},
      {{1, 2, 3, 5},
       {{"render", "--quiet", "in_####.png", "out_####.png"}, 0, {}, {}, {"missing", "warning"}}},
      // Named by --frames, a missing frame is an error of its own.
      {{1, 2, 3, 5},
       {{"render", "--frames", "1-5", "in_####.png", "out_####.png"},
        1,
        {"frame 4: in_0004.png: no such file", "4 of 5 frames rendered", ", 1 failed"},
        {},
        {"warning", "missing from"}}},
  };
  for (const Case& c : cases) {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    WriteFrames(dir_, c.on_disk);
    Expect(c.e);
    for (int f : c.on_disk) {
      char name[32];
      std::snprintf(name, sizeof name, "out_%04d.png", f);
      EXPECT_TRUE(fs::exists(Path(name))) << CommandLine(c.e.args) << ": " << name;
    }
  }
}

// A frame pattern gives the fewest digits, as the other sequence tools
// read it: r_####.png takes r_9998 to r_10001. Frames below zero (pre-roll
// handles) are found on disk and taken by --frames.
// The tool with args in dir, its standard error into err; answers its peak
// resident memory in bytes, from the child's own accounting.
size_t PeakOfTool(const fs::path& dir, const std::vector<std::string>& args, std::string* err) {
  const fs::path err_file = dir / ".peak-stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen(err_file.c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(DENOIR_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DENOIR_TOOL, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  *err = ReadAll(err_file);
  fs::remove(err_file);
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

// A million frames named and five on disk: the frames without a file are
// said as the outputs there already are, the first few and how many more,
// and the plan holds the five it renders, not a million.
TEST_F(Cli, AMillionFramesNamedAndFiveOnDiskAreFiveLinesAndASmallPlan) {
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  for (int f = 1; f <= 5; ++f)
    fs::copy_file(Path("in.png"), Path("s_" + std::to_string(f) + ".png"));
  fs::create_directories(Path("out"));
  std::string err;
  const size_t five =
      PeakOfTool(dir_, {"render", "--frames=1-5", "s_%d.png", "out/k_%d.png"}, &err);
  ASSERT_NE(err.find("5 of 5 frames rendered"), std::string::npos) << err;
  fs::remove_all(Path("out"));
  fs::create_directories(Path("out"));
  const size_t million =
      PeakOfTool(dir_, {"render", "--frames=0-999999", "s_%d.png", "out/k_%d.png"}, &err);
  EXPECT_EQ(Occurrences(err, ": no such file\n"), 5u) << err.substr(0, 2000);
  EXPECT_NE(err.find("denoir: frame 0: s_0.png: no such file\n"), std::string::npos) << err;
  EXPECT_NE(err.find("denoir: ... and 999990 more with no such file (frames 0,6-999999)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("denoir: 5 of 1000000 frames rendered"), std::string::npos) << err;
  EXPECT_NE(err.find("999995 failed (frames 0,6-999999)"), std::string::npos) << err;
  EXPECT_LT(Occurrences(err, "\n"), 15u) << err.substr(0, 2000);
  for (int f = 1; f <= 5; ++f) EXPECT_TRUE(fs::exists(Path("out/k_" + std::to_string(f) + ".png")));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)five;  // sanitizers keep memory of their own
  (void)million;
#else
  // Against the same render of the five alone: a job per frame named (about
  // 150 bytes with its names and its line) held 5.8 times as much.
  EXPECT_LT(static_cast<double>(million), 2.5 * static_cast<double>(five))
      << million << " bytes against " << five;
#endif
  // Every frame on disk: the frames named but absent are failures, and the
  // exit status says so.
  const ToolRun r = Denoir({"render", "--force", "--frames=1-7", "s_%d.png", "out/k_%d.png"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("frame 6: s_6.png: no such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("5 of 7 frames rendered"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("more with no such file"), std::string::npos) << r.err;
  // No frame on disk at all: one line.
  const ToolRun none = Denoir({"render", "--frames=100-200", "s_%d.png", "out/k_%d.png"});
  EXPECT_EQ(none.status, 1) << none.err;
  EXPECT_EQ(none.err,
            "denoir: s_%d.png: no such file for any of the 101 frames --frames names "
            "(100-200)\n");
}

// A file's name with a line break or an escape in it keeps the log one line
// per frame: the character is written as its escape.
TEST_F(Cli, NamesWithLineBreaksAndEscapesKeepOneLinePerFrame) {
  WritePicture(Path("in.png"), RandomPicture<uint8_t>(4, 4, 4, 1, 255), OIIO::TypeDesc::UINT8);
  fs::copy_file(Path("in.png"), Path("a\nb_1.png"));
  fs::copy_file(Path("in.png"), Path("a\nb_3.png"));
  std::ofstream(Path("a\nb_2.png")) << "not a picture";
  const ToolRun r =
      Denoir({"render", "--jobs", "1", "--frames", "1-4", "a\nb_%d.png", "e\x1b[2J_%d.png"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("denoir: frame 1: a\\nb_1.png -> e\\x1b[2J_1.png ("), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("denoir: frame 2: a\\nb_2.png: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("denoir: frame 4: a\\nb_4.png: no such file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  // Four frames and the summary, each one line.
  EXPECT_EQ(Occurrences(r.err, "\n"), 5u) << r.err;
  EXPECT_TRUE(fs::exists(Path("e\x1b[2J_3.png")));
}

TEST_F(Cli, FramePatternsTakeLongerNumbersAndFramesBelowZero) {
  for (const char* name : {"r_9998.png", "r_9999.png", "r_10000.png", "r_10001.png", "n_-02.png",
                           "n_-01.png", "n_000.png", "n_001.png"}) {
    WritePicture(Path(name), RandomPicture<uint8_t>(4, 3, 4, 1, 255), OIIO::TypeDesc::UINT8);
  }
  const Expectation cases[] = {
      {{"render", "r_####.png", "a_####.png"},
       0,
       {"frame 10001: r_10001.png -> a_10001.png", "4 of 4 frames rendered"},
       {},
       {"missing"}},
      {{"render", "r_%04d.png", "b_%04d.png"}, 0, {"4 of 4 frames rendered"}},
      {{"render", "n_###.png", "c_###.png"},
       0,
       {"frame -2: n_-02.png -> c_-02.png", "4 of 4 frames rendered"},
       {},
       {"missing"}},
      {{"render", "--frames=-2--1,1", "n_###.png", "d_###.png"}, 0, {"3 of 3 frames rendered"}},
      {{"render", "--frames", "-2-0", "n_###.png", "e_###.png"}, 0, {"3 of 3 frames rendered"}},
      {{"render", "--frames", "-2-0", "n_%03d.png", "f_%03d.png"}, 0, {"3 of 3 frames rendered"}},
  };
  for (const Expectation& e : cases) Expect(e);
  for (const char* name :
       {"a_10001.png", "c_-02.png", "c_001.png", "d_-01.png", "e_000.png", "f_-02.png"}) {
    EXPECT_TRUE(fs::exists(Path(name))) << name;
  }
  EXPECT_FALSE(fs::exists(Path("d_000.png")));
}

// After an interrupted render, --skip-existing renders the frames whose
// output is not there yet or is not complete, and leaves the complete ones
// as they are.
TEST_F(Cli, SkipExistingResumesAnInterruptedSequence) {
  WriteFrames(dir_, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(Denoir({"render", "--keep-date", "in_####.png", "whole_####.png"}).status, 0);
  // What a render stopped after its third frame, a copy cut short and a
  // killed run's partial file leave.
  ASSERT_EQ(
      Denoir({"render", "--keep-date", "--frames", "1-3", "in_####.png", "out_####.png"}).status,
      0);
  const std::string whole4 = ReadAll(Path("whole_0004.png"));
  std::ofstream(Path("out_0004.png"), std::ios::binary) << whole4.substr(0, whole4.size() / 2);
  std::ofstream(Path("out_0005.png"), std::ios::binary);  // empty
  const fs::path stale = Path(std::string(".out_0006.png") + ".denoir-partial-1-0");
  std::ofstream(stale, std::ios::binary) << whole4;
  const auto before = fs::last_write_time(Path("out_0001.png"));

  const std::vector<std::string> resume = {"render", "--skip-existing", "--keep-date",
                                           "in_####.png", "out_####.png"};
  Check({resume,
         0,
         {"frame 4: out_0004.png: is not complete (",
          "frame 5: out_0005.png: is not complete (not an image", "rendered again",
          "5 of 5 frames rendered", ", 3 kept (--skip-existing)"},
         {},
         {"frame 1: in_0001.png", "already exists"}},
        Denoir(resume, DamagedPngEnvironment(dir_)));
  EXPECT_EQ(fs::last_write_time(Path("out_0001.png")), before) << "a complete output was kept";
  for (int f = 1; f <= 8; ++f) {
    char out[32], whole[32];
    std::snprintf(out, sizeof out, "out_%04d.png", f);
    std::snprintf(whole, sizeof whole, "whole_%04d.png", f);
    EXPECT_EQ(ReadAll(Path(out)), ReadAll(Path(whole))) << out;
  }
  EXPECT_EQ(ReadAll(stale), whole4) << "a partial file is never taken for an output";
  fs::remove(stale);

  Expect({{"render", "--skip-existing", "in_####.png", "out_####.png"},
          0,
          {"nothing to render: all 8 outputs are there already (--skip-existing)"}});
  Expect({{"render", "--skip-existing", "in_0001.png", "out_0001.png"},
          0,
          {"nothing to render: the output is there already (--skip-existing)"}});
  // Without it the first run's outputs stop the render, as before.
  Expect({{"render", "in_####.png", "out_####.png"},
          1,
          {"frame 1: out_0001.png: already exists (--force overwrites it)", "nothing rendered"}});
}

// What a complete output is: the file opens and the last row of its last part
// decodes. Whole files of each format are complete; cut short, empty or no
// picture they are not.
TEST(CompleteOutputs, WholeFilesAreCompleteAndCutOnesAreNot) {
  const fs::path dir = fs::temp_directory_path() / ("denoir-complete-" + std::to_string(getpid()));
  fs::create_directories(dir);
  cli::HoldLibraryMessages();  // as the tool does
  const auto picture = RandomPicture<float>(64, 48, 4, 7, 1.0f);
  struct Format {
    const char* name;
    OIIO::TypeDesc type;
    int tile;  // 0: scanlines
  };
  const Format formats[] = {{"a.png", OIIO::TypeDesc::UINT8, 0},
                            {"a.tif", OIIO::TypeDesc::UINT16, 0},
                            {"tiled.tif", OIIO::TypeDesc::UINT16, 16},
                            {"a.exr", OIIO::TypeDesc::HALF, 0},
                            {"tiled.exr", OIIO::TypeDesc::HALF, 16}};
  for (const Format& f : formats) {
    const fs::path path = dir / f.name;
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out);
    OIIO::ImageSpec image_spec(picture.width, picture.height, 4, f.type);
    image_spec.tile_width = image_spec.tile_height = f.tile;
    image_spec.attribute("compression", "none");
    ASSERT_TRUE(out->open(path.string(), image_spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, picture.samples.data()));
    ASSERT_TRUE(out->close());
    std::string why;
    EXPECT_TRUE(cli::CompleteImage(path.string(), &why)) << f.name << ": " << why;
    const std::string bytes = ReadAll(path);
    // Cut within the pixels, past the header: the header still reads.
    for (size_t keep : {bytes.size() - 8, bytes.size() * 3 / 4, bytes.size() / 2}) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, keep);
      EXPECT_FALSE(cli::CompleteImage(path.string(), &why)) << f.name << " cut at " << keep;
      EXPECT_FALSE(why.empty());
    }
  }
  std::ofstream(dir / "empty.png", std::ios::binary);
  std::ofstream(dir / "text.png") << "no picture\n";
  for (const char* name : {"empty.png", "text.png", "missing.png"}) {
    std::string why;
    EXPECT_FALSE(cli::CompleteImage((dir / name).string(), &why)) << name;
    EXPECT_NE(why.find("not an image"), std::string::npos) << name << ": " << why;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace denoir

// The completeness checks read cut PNGs in this process: the leak of
// OpenImageIO's PNG reader when libpng gives up is set aside as it is for
// the tool (DamagedPngEnvironment), when the suite runs under LeakSanitizer.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:OpenImageIO_v2_4::PNGInput::PngReadCallback\n";
}
