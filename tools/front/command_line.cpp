/*
 * Builds a CLI11 parser from the option table and turns the words typed into a checked request.
 * The constructor declares the options, each with a Held slot that CLI11 writes to. Parse then
 * runs three steps in order: CheckBeforeCommand finds the command and refuses what CLI11 would
 * misread, CLI11 fills the slots, and Take checks them and stores them in the request. SharedWords
 * and command() read what Parse left behind, so they may be called only after it has returned
 * nothing.
 */
#include "tools/front/command_line.h"

#include <algorithm>
#include <cstdio>

#include "tools/base/status.h"
#include "tools/base/version.h"
#include "tools/front/option_values.h"
#include "tools/front/usage.h"

namespace denoir::cli {

// The table is held by reference and by pointers to its commands and options, so it must outlive
// this object.
CommandLine::CommandLine(const Tool& tool) : tool_(tool), app_(tool.about, tool.name) {
  app_.require_subcommand(1);
  // The tool's own first: each command takes its help flag from the tool's.
  for (const Option& option : tool.options) {
    if (option.takes == Takes::kHelp) app_.set_help_flag(option.names, option.help);
    if (option.takes == Takes::kVersion) {
      app_.set_version_flag(option.names, SoftwareName(), option.help);
    }
  }
  for (const Command& command : tool.commands) {
    Parsing& parsing = commands_.emplace_back(
        Parsing{&command, app_.add_subcommand(command.name, command.help), {}});
    if (command.shared != nullptr) Declare(parsing, *command.shared, true);
    Declare(parsing, *command.own, false);
  }
}

void CommandLine::Declare(Parsing& parsing, const std::vector<Option>& options, bool shared) {
  for (const Option& option : options) {
    // CLI11 keeps references to these fields and writes to them during the parse, so a slot must
    // not move; a deque leaves its elements in place as it grows at the end.
    Held& held = parsing.held.emplace_back();
    held.option = &option;
    held.shared = shared;
    const std::string help = HelpText(option);
    CLI::App& app = *parsing.app;
    switch (option.takes) {
      case Takes::kFlag:
        held.parsed = app.add_flag(option.names, held.flag, help);
        break;
      case Takes::kTexts:
        // One value for each time the option is given: in "--name a b" the b is left for a
        // positional instead of joining the list.
        held.parsed = app.add_option(option.names, held.texts, help)
                          ->type_name(ValueWord(option))
                          ->allow_extra_args(false);
        break;
      default:
        // A positional's name is its word.
        if (option.show_default) held.text = option.initial();
        held.parsed = app.add_option(option.names, held.text, help)
                          ->type_name(IsPositional(option) ? "" : ValueWord(option));
        if (option.show_default) held.parsed->capture_default_str();
        if (option.required) held.parsed->required();
    }
  }
}

std::optional<int> CommandLine::CheckBeforeCommand(int argc, char** argv) {
  // The command is the first word that is no option; before it only the
  // tool's own options.
  int at = 1;
  while (at < argc && argv[at][0] == '-') ++at;
  const Parsing* found = nullptr;
  for (const Parsing& parsing : commands_) {
    if (at < argc && argv[at] == std::string(parsing.command->name)) found = &parsing;
  }
  // With no command word at all the check goes on, so that the tool's help and version options
  // still reach CLI11.
  if (at < argc && found == nullptr) {
    return UsageFailure("unknown command \"" + std::string(argv[at]) + "\"");
  }
  for (int k = 1; k < at; ++k) {
    bool known = false;
    for (const Option& option : tool_.options) {
      // Commas on both sides make the search match whole names: in ",-h,--help," it finds "-h" but
      // not "--he".
      const std::string names = std::string(",") + option.names + ",";
      known = known || names.find("," + std::string(argv[k]) + ",") != std::string::npos;
    }
    if (!known) return UsageFailure("unknown option \"" + std::string(argv[k]) + "\"");
  }
  // Set before the checks below, so that their refusals print the command's own usage.
  parsing_ = found;
  // "--frames=" with nothing after it: CLI11 would take the next word as
  // the value.
  for (int k = at + 1; found != nullptr && k < argc; ++k) {
    const std::string word = argv[k];
    // What follows "--" is positional, even if it looks like an option.
    if (word == "--") break;
    const size_t equals = word.find('=');
    // Passes only words that end at their first "=": in "--frames=" it is at 8 and the size is 9.
    // With no "=", npos + 1 wraps to 0, which is no word's size here.
    if (word.compare(0, 2, "--") != 0 || equals + 1 != word.size()) continue;
    const std::string name = word.substr(0, equals);
    for (const Held& held : found->held) {
      const std::string names = std::string(",") + held.option->names + ",";
      if (TakesValue(*held.option) && names.find("," + name + ",") != std::string::npos) {
        return UsageFailure(name + " is given no value (" + name + "=" + ValueWord(*held.option) +
                            ", nothing after the \"=\")");
      }
    }
  }
  return std::nullopt;
}

std::optional<int> CommandLine::Parse(int argc, char** argv, Request* request) {
  if (const auto refused = CheckBeforeCommand(argc, argv)) return refused;
  try {
    // The handlers below run from the particular to the general: help, version and missing options
    // are ParseErrors too, and a ParseError handler placed first would report them all as usage
    // failures.
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app_.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app_.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app_.exit(e);
  } catch (const CLI::RequiredError& e) {
    // Without a command, what is missing is the command itself, so CLI11's wording is replaced.
    return UsageFailure(parsing_ != nullptr ? e.what() : "no command given");
  } catch (const CLI::ParseError& e) {
    return UsageFailure(e.what());
  }
  if (parsing_ == nullptr) return UsageFailure("no command");
  try {
    Take(*parsing_, request);
  } catch (const UsageError& e) {
    return UsageFailure(e.what());
  }
  return std::nullopt;
}

// Throws UsageError at the first value refused, which leaves the request partly filled. The order
// of the passes therefore decides which of several wrong values is reported.
void CommandLine::Take(const Parsing& parsing, Request* request) const {
  // The shared options, then the command's own; in each, a module's path,
  // which the check looks for on disk, after the values that are words.
  for (const bool shared : {true, false}) {
    for (const bool module : {false, true}) {
      for (const Held& held : parsing.held) {
        const Option& option = *held.option;
        // An option that was not typed is not stored, so the request keeps what it already holds
        // for it.
        if (held.shared != shared || (option.takes == Takes::kModule) != module ||
            held.parsed->count() == 0) {
          continue;
        }
        // An empty word ("--layer ''") is no value either.
        const bool empty =
            option.takes == Takes::kTexts
                ? std::find(held.texts.begin(), held.texts.end(), "") != held.texts.end()
                : held.text.empty();
        // One empty text in a list is enough to refuse it. An empty positional passes on to
        // CheckedValue.
        if (option.takes != Takes::kFlag && !IsPositional(option) && empty) {
          const std::string name = held.parsed->get_name();
          throw UsageError(name + " is given no value (" + name + " " + ValueWord(option) + ")");
        }
        Value value;
        if (option.takes == Takes::kFlag) {
          value.flag = held.flag;
        } else if (option.takes == Takes::kTexts) {
          value.texts = held.texts;
        } else {
          value = CheckedValue(option, held.text);
        }
        option.store(*request, value);
      }
    }
  }
}

// Gives the values as typed, not as checked, since they are to be parsed again. An option given
// several times yields one word for each value, a flag just one word.
std::vector<std::string> CommandLine::SharedWords() const {
  std::vector<std::string> words;
  for (const Held& held : parsing_->held) {
    const CLI::Option& parsed = *held.parsed;
    if (!held.shared || IsPositional(*held.option) || held.option->per_task ||
        parsed.count() == 0) {
      continue;
    }
    if (!TakesValue(*held.option)) {
      words.push_back(parsed.get_name());
      continue;
    }
    // NAME=VALUE, so that a value starting with a minus sign stays a value.
    for (const std::string& value : parsed.results())
      words.push_back(parsed.get_name() + "=" + value);
  }
  return words;
}

int CommandLine::UsageFailure(const std::string& message) const {
  // Null until CheckBeforeCommand has accepted the command and the words before it.
  const std::string usage =
      parsing_ != nullptr ? CommandUsage(tool_, *parsing_->command) : ToolUsage(tool_);
  std::fprintf(stderr, "%s: %s\n%s\n", tool_.name, message.c_str(), usage.c_str());
  return kExitUsage;
}

}  // namespace denoir::cli
