#include "tools/front/usage.h"

#include <vector>

#include "tools/front/option_values.h"

namespace denoir::cli {
namespace {

constexpr size_t kWidth = 100;

// The option's usage word: --name, with its value unless it is a flag.
std::string Word(const Option& option) {
  std::string word = OptionName(option);
  if (TakesValue(option) && !ValueWord(option).empty()) word += " " + ValueWord(option);
  return word;
}

// The words of the options, each a unit the wrapping keeps whole: the
// command's own, the shared ones as one word, then the positionals.
std::vector<std::string> Words(const Command& command) {
  std::vector<std::string> words;
  for (const Option& option : *command.own) {
    if (IsPositional(option)) continue;
    std::string word = Word(option);
    // Options that exclude each other are shown as one choice.
    if (option.excludes_previous && !words.empty()) {
      word = words.back().substr(1, words.back().size() - 2) + " | " + word;
      words.pop_back();
    }
    words.push_back("[" + word + "]" + (option.takes == Takes::kTexts ? "..." : ""));
  }
  std::vector<const std::vector<Option>*> lists = {command.own};
  if (command.shared != nullptr) {
    lists.insert(lists.begin(), command.shared);
    words.push_back("[" + std::string(command.shared_words) + "]");
  }
  for (const std::vector<Option>* list : lists) {
    for (const Option& option : *list) {
      if (!IsPositional(option)) continue;
      words.push_back(option.required ? OptionName(option) : "[" + OptionName(option) + "]");
    }
  }
  return words;
}

}  // namespace

std::string CommandUsage(const Tool& tool, const Command& command) {
  std::string usage = "usage: " + std::string(tool.name) + " " + command.name;
  const std::string indent(usage.size() + 1, ' ');
  size_t line_start = 0;
  for (const std::string& word : Words(command)) {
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

std::string ToolUsage(const Tool& tool) {
  std::string names, help, version;
  for (const Command& command : tool.commands) {
    names += (names.empty() ? "" : "|") + std::string(command.name);
  }
  for (const Option& option : tool.options) {
    (option.takes == Takes::kHelp ? help : version) = OptionName(option);
  }
  const std::string me = tool.name;
  return "usage: " + me + " " + names + " ... (" + me + " " + help + " tells more, " + me + " " +
         version + " the version)";
}

}  // namespace denoir::cli
