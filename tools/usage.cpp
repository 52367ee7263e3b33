/*
 * Builds usage lines from the options a CLI11 command declares. Words turns them into units such
 * as "[--name VALUE]", and CommandUsage joins these, wrapping only between units. ToolUsage just
 * lists the command names.
 */
#include "tools/usage.h"

#include <utility>
#include <vector>

namespace denoir::cli {
namespace {

constexpr size_t kWidth = 100;

// Options that exclude each other, shown as one choice; the render refuses
// both given at once.
const std::pair<const char*, const char*> kEitherOr[] = {{"--straight", "--premultiply"},
                                                         {"--force", "--skip-existing"}};

// The option's usage word: --name, with its value unless it is a flag.
std::string Word(const CLI::Option& opt) {
  std::string word = opt.get_name();
  if (opt.get_expected_min() > 0 && !opt.get_type_name().empty()) {
    word += " " + opt.get_type_name();
  }
  return word;
}

// Compared by address, so the help and version options are left out whatever they are called.
bool Shown(const CLI::App& command, const CLI::Option* opt) {
  return opt != command.get_help_ptr() && opt != command.get_help_all_ptr() &&
         opt != command.get_version_ptr();
}

// The usage words, each a unit the wrapping keeps whole.
std::vector<std::string> Words(const CLI::App& command, const CLI::App* shared,
                               const char* shared_words) {
  std::vector<std::string> words;
  bool any_shared = false;
  const auto options = command.get_options();
  for (size_t i = 0; i < options.size(); ++i) {
    const CLI::Option* opt = options[i];
    if (!Shown(command, opt) || !opt->nonpositional()) continue;
    if (shared != nullptr && shared->get_option_no_throw(opt->get_name()) != nullptr) {
      any_shared = true;
      continue;
    }
    std::string word = "[" + Word(*opt);
    // Merges a pair only if the first was the unit just added, so the two must be declared one
    // after the other, in this order, and the first must be a flag.
    for (const auto& [first, second] : kEitherOr) {
      if (opt->get_name() == second && !words.empty() &&
          words.back() == "[" + std::string(first) + "]") {
        words.pop_back();
        word = "[" + std::string(first) + " | " + second;
      }
    }
    word += "]";
    if (opt->get_items_expected_max() > 1) word += "...";
    words.push_back(word);
  }
  // shared_words must not be null once command and shared have an option in common.
  if (any_shared) words.push_back("[" + std::string(shared_words) + "]");
  // A second pass, so that positional arguments come last wherever they were declared.
  for (const CLI::Option* opt : options) {
    if (!Shown(command, opt) || opt->nonpositional()) continue;
    words.push_back(opt->get_required() ? opt->get_name() : "[" + opt->get_name() + "]");
  }
  return words;
}

}  // namespace

std::string CommandUsage(const CLI::App& command, const CLI::App* shared,
                         const char* shared_words) {
  std::string usage = "usage: denoir " + command.get_name();
  // One column more than the text so far, for the space before the first unit: "usage: denoir
  // render" has 20 characters, so later lines start with 21 spaces.
  const std::string indent(usage.size() + 1, ' ');
  size_t line_start = 0;
  for (const std::string& word : Words(command, shared, shared_words)) {
    // The 1 is the joining space. After 90 columns a unit of 9 still fits, making exactly 100; one
    // of 10 wraps.
    if (usage.size() - line_start + 1 + word.size() > kWidth) {
      usage += "\n" + indent;
      line_start = usage.size() - indent.size();
      usage += word;
    } else {
      usage += " " + word;
    }
  }
  return usage;
}

std::string ToolUsage(const CLI::App& tool) {
  std::string names;
  // With a filter, CLI11 returns the declared subcommands; without one, those found in the parsed
  // arguments.
  for (const CLI::App* command : tool.get_subcommands([](const CLI::App*) { return true; })) {
    names += (names.empty() ? "" : "|") + command->get_name();
  }
  return "usage: denoir " + names + " ... (denoir --help tells more, denoir --version the version)";
}

}  // namespace denoir::cli
