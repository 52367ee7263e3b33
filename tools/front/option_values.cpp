/*
 * Checks the text typed for one option against its table entry, and words that entry for the help
 * and the refusals. CheckedValue picks the check by the kind of value; a check that fails throws
 * UsageError through Refuse, with the option's name in front. ChoiceWords serves both the help and
 * the refusals, so the two list the same choices. The functions keep no state between calls.
 */
#include "tools/front/option_values.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/mix.h"
#include "tools/base/status.h"

namespace denoir::cli {
namespace {

// Callers count on this not returning: CheckedValue uses its choice right after refusing a null
// one.
[[noreturn]] void Refuse(const Option& option, const std::string& must) {
  throw UsageError(OptionName(option) + " must be " + must);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A whole number from option.low to option.high.
long WholeNumber(const Option& option, const std::string& text) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an older ERANGE would look like one
  // from this call.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Empty text leaves end at its terminator and would pass as 0. strtol also skips leading spaces,
  // so " 5" needs a test of its own; "5x" stops at the x.
  if (text.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0]))) {
    Refuse(option, "a whole number, not " + Quoted(text));
  }
  // A number too negative for a long comes back as LONG_MIN and is refused here as too low, before
  // ERANGE is taken to mean too high.
  if (value < option.low) Refuse(option, "at least " + std::to_string(option.low));
  if (value > option.high || errno == ERANGE) {
    Refuse(option, "at most " + std::to_string(option.high));
  }
  return value;
}

// A number from 0 to 1, as the blend takes it.
double Fraction(const Option& option, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The range is left to IsMixFraction; the tests before it refuse empty text and trailing
  // characters, as in "0.5x".
  if (text.empty() || *end != '\0' || !IsMixFraction(value)) {
    Refuse(option, "a number from 0 to 1, not " + Quoted(text));
  }
  return value;
}

const Choice* Chosen(const Option& option, const std::string& text) {
  for (const Choice& c : option.choices) {
    if (text == c.word) return &c;
  }
  return nullptr;
}

// A choice or a module's path. A bare word that is neither a choice nor a
// file is a mistyped choice, refused with the choices; a path that leads
// nowhere is a missing file, which loading the module reports.
void CheckModule(const Option& option, const std::string& text) {
  std::error_code ec;
  // With ec a failed lookup does not throw and counts as no file.
  if (Chosen(option, text) != nullptr || std::filesystem::exists(text, ec)) return;
  if (text.find_first_of("/.") != std::string::npos) return;
  Refuse(option, ChoiceWords(option, true) + ", not " + Quoted(text));
}

}  // namespace

// The last name in the list: "-h,--help" gives "--help". Without a comma, npos + 1 is 0 and the
// whole text is returned.
std::string OptionName(const Option& option) {
  const std::string names = option.names;
  return names.substr(names.rfind(',') + 1);
}

bool IsPositional(const Option& option) { return option.names[0] != '-'; }

bool TakesValue(const Option& option) {
  return option.takes != Takes::kFlag && option.takes != Takes::kHelp &&
         option.takes != Takes::kVersion;
}

// Joins the choices with bars, as in "a|b"; a module option adds its own word for the path at the
// end.
std::string ValueWord(const Option& option) {
  if (option.choices.empty()) return option.word;
  std::string word;
  for (const Choice& c : option.choices) word += (word.empty() ? "" : "|") + c.word;
  if (option.takes == Takes::kModule) word += "|" + std::string(option.word);
  return word;
}

std::string ChoiceWords(const Option& option, bool notes) {
  std::vector<std::string> words;
  for (const Choice& c : option.choices) {
    words.push_back(c.word);
    if (notes && !c.note.empty()) words.back() += " (" + c.note + ")";
  }
  if (option.takes == Takes::kModule) words.push_back("the path of a module");
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    // Gives "a", "a or b" or "a, b or c". The test for the first word comes first, so that a
    // single word gets no "or".
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

std::string HelpText(const Option& option) {
  const std::pair<const char*, std::string> fills[] = {
      {"{choices}", ChoiceWords(option, true)},
      {"{words}", ChoiceWords(option, false)},
      {"{range}", std::to_string(option.low) + " to " + std::to_string(option.high)},
      {"{default}", option.initial != nullptr ? option.initial() : std::string()},
  };
  std::string help = option.help;
  for (const auto& [mark, text] : fills) {
    for (size_t at = help.find(mark); at != std::string::npos; at = help.find(mark, at)) {
      help.replace(at, std::string(mark).size(), text);
      // Goes on after the inserted text, so that a fill containing its own mark cannot loop
      // forever. Marks of later fills inside it are still replaced.
      at += text.size();
    }
  }
  return help;
}

// The text is kept for each kind, also where a number is read from it. Kinds without a case pass
// unchecked.
Value CheckedValue(const Option& option, const std::string& text) {
  Value value;
  value.text = text;
  switch (option.takes) {
    case Takes::kWhole:
      value.number = WholeNumber(option, text);
      break;
    case Takes::kFraction:
      value.fraction = Fraction(option, text);
      break;
    case Takes::kChoice: {
      const Choice* chosen = Chosen(option, text);
      if (chosen == nullptr) Refuse(option, ChoiceWords(option, true) + ", not " + Quoted(text));
      value.number = chosen->value;
      // Lets a choice between off and on be stored as a flag: only the value 0 is false.
      value.flag = chosen->value != 0;
      break;
    }
    case Takes::kModule:
      CheckModule(option, text);
      break;
    default:
      break;
  }
  return value;
}

}  // namespace denoir::cli
