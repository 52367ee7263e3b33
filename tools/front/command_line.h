// The command line read by the option table: CLI11 set up from the table,
// the words before the command, the values checked into a request, and the
// refusals that print the usage line.
#ifndef DENOIR_TOOLS_COMMAND_LINE_H
#define DENOIR_TOOLS_COMMAND_LINE_H

#include <CLI/CLI.hpp>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tools/front/options.h"

namespace denoir::cli {

class CommandLine {
 public:
  explicit CommandLine(const Tool& tool);

  // Parses argv and puts every value, checked, into *request. Returns the
  // exit status where the command line ends here (--help, --version, a
  // refusal, printed), else nothing: command() is then the one to run.
  std::optional<int> Parse(int argc, char** argv, Request* request);
  const Command& command() const { return *parsing_->command; }

  // The options given that the command shares with another, as words of a
  // command line (--name=VALUE, a flag's --name), but the positionals and
  // those each task is given in their place: what a submission passes on to its renders.
  std::vector<std::string> SharedWords() const;

  // Prints "denoir: message" and the command's usage line (the tool's
  // before a command is known); returns kExitUsage.
  int UsageFailure(const std::string& message) const;

 private:
  // What CLI11 holds of one option as typed.
  struct Held {
    const Option* option = nullptr;
    bool shared = false;  // one of the options the command shares with another
    CLI::Option* parsed = nullptr;
    bool flag = false;
    std::string text;
    std::vector<std::string> texts;
  };
  struct Parsing {
    const Command* command;
    CLI::App* app;
    std::deque<Held> held;  // the shared options first, as declared
  };

  void Declare(Parsing& parsing, const std::vector<Option>& options, bool shared);
  void Take(const Parsing& parsing, Request* request) const;
  std::optional<int> CheckBeforeCommand(int argc, char** argv);

  const Tool& tool_;
  CLI::App app_;
  std::deque<Parsing> commands_;
  const Parsing* parsing_ = nullptr;  // the command named, once known
};

}  // namespace denoir::cli

#endif
