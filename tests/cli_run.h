// Running the built denoir tool in a folder of its own, as a user would, and
// holding what it prints and returns against a table of expectations.
#ifndef DENOIR_TESTS_CLI_RUN_H
#define DENOIR_TESTS_CLI_RUN_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace denoir::cli_run {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string out, err;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The user id of "nobody", under which a test run as root meets the
// permissions a user meets.
constexpr uid_t kNobody = 65534;

// Runs the tool with args in dir, as the user uid when one is given (the
// test must then run as root).
inline ToolRun RunTool(const fs::path& dir, const std::vector<std::string>& args,
                       uid_t uid = static_cast<uid_t>(-1)) {
  const fs::path out = dir / ".stdout", err = dir / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    if (uid != static_cast<uid_t>(-1) && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(DENOIR_TOOL));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DENOIR_TOOL, argv.data());
    _exit(127);
  }
  ToolRun r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// One command line and what it must print and return: every text of out on
// standard output, of err on standard error.
struct Expectation {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> err = {};
  std::vector<std::string> out = {};
};

inline std::string CommandLine(const std::vector<std::string>& args) {
  std::string line = "denoir";
  for (const std::string& a : args) line += " " + a;
  return line;
}

inline void Check(const Expectation& e, const ToolRun& r) {
  const std::string line = CommandLine(e.args);
  EXPECT_EQ(r.status, e.status) << line << "\n" << r.err;
  for (const std::string& text : e.err) {
    EXPECT_NE(r.err.find(text), std::string::npos)
        << line << ": wanted \"" << text << "\" on standard error:\n"
        << r.err;
  }
  for (const std::string& text : e.out) {
    EXPECT_NE(r.out.find(text), std::string::npos)
        << line << ": wanted \"" << text << "\" on standard output:\n"
        << r.out;
  }
}

// A fresh folder for each test, open to every user so that a run as nobody
// can reach it.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("denoir-") + info->test_suite_name() + "-" +
                                        info->name() + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::all);
  }
  void TearDown() override {
    std::error_code ec;
    // Folders a test made read-only must be writable again to go.
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
    }
    fs::remove_all(dir_, ec);
  }
  fs::path Path(const std::string& name) const { return dir_ / name; }
  ToolRun Denoir(const std::vector<std::string>& args, uid_t uid = static_cast<uid_t>(-1)) const {
    return RunTool(dir_, args, uid);
  }
  void Expect(const Expectation& e) const { Check(e, Denoir(e.args)); }

  fs::path dir_;
};

}  // namespace denoir::cli_run

#endif
