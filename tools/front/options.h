// The tool's options, each declared once: its names, the word for its value,
// what it takes (a range or the choices), where its value goes, and its help.
// CLI11 parses by this table, --help and the usage lines are made from it,
// the values are checked by it in the tool's own words, and the tests read
// their cases from it.
#ifndef DENOIR_TOOLS_OPTIONS_H
#define DENOIR_TOOLS_OPTIONS_H

#include <string>
#include <vector>

#include "tools/commands/submit.h"
#include "tools/render/render_options.h"

namespace denoir::cli {

// Frames rendered at once at most: each is a worker thread, and for the
// classic module an instance of its own.
constexpr int kMaxJobs = 1024;

// What a command line asks of its command, its values checked. Each command
// reads its own part.
struct InfoRequest {
  std::string module;
};
struct DemoRequest {
  std::string dir = "denoir-demo";
  bool force = false;
};
struct Request {
  RenderOptions render;  // render, and submit's render options
  SubmitOptions submit;  // submit's own options
  RenderOptions check;
  InfoRequest info;
  DemoRequest demo;
};

// What an option takes.
enum class Takes {
  kFlag,      // nothing: given or not
  kText,      // any word
  kTexts,     // any word, the option repeatable
  kWhole,     // a whole number from low to high
  kFraction,  // a number from 0 to 1, the blend's
  kChoice,    // one of the choices
  kModule,    // one of the choices or the path of a module
  kHelp,      // the tool's --help
  kVersion,   // the tool's --version
};

// A word an option may take, what it is (shown after it in brackets where
// set), and the value it stands for.
struct Choice {
  std::string word;
  std::string note;
  int value;
};

// A value typed, once checked: the flag, the words, or the number.
struct Value {
  bool flag = false;  // kFlag; for a choice, whether its value is not 0
  std::string text;
  std::vector<std::string> texts;
  long number = 0;  // kWhole, and a choice's value
  double fraction = 0;
};

// One option of a command, or a positional (its names without a dash).
struct Option {
  const char* names = "";  // "-j,--jobs", "IN"
  Takes takes = Takes::kFlag;
  const char* word = "";  // the value's word ("N"); choices and modules make theirs
  // The help text; "{choices}" stands for the choices ("8, 16 or 32"),
  // "{words}" for them without their notes, "{range}" for "LOW to HIGH" and
  // "{default}" for the value the request holds when it is not given.
  const char* help = "";
  long low = 0, high = 0;  // kWhole
  std::vector<Choice> choices;
  void (*store)(Request&, const Value&) = nullptr;
  std::string (*initial)() = nullptr;  // the request's value before parsing, as text
  bool required = false;               // a positional that must be there
  bool show_default = false;           // --help shows the initial value
  // Excludes the option before it (the command refuses both at once), and
  // is shown with it as one choice: [--force | --skip-existing].
  bool excludes_previous = false;
  // Left out of the words a submission passes on to its tasks' renders, which
  // it gives each task in its place (the frames of its chunk).
  bool per_task = false;
};

enum class CommandId { kRender, kSubmit, kCheck, kInfo, kDemo };

// A command: its own options and, where it has them, another command's
// options that it takes too (declared before its own, shown in its usage
// line as one word).
struct Command {
  CommandId id;
  const char* name;
  const char* help;
  const std::vector<Option>* own;
  const std::vector<Option>* shared = nullptr;
  const char* shared_words = nullptr;
};

// The tool: its name, what it does, its own options (--help, --version) and
// its commands.
struct Tool {
  const char* name;
  const char* about;
  std::vector<Option> options;
  std::vector<Command> commands;
};

const Tool& TheTool();

}  // namespace denoir::cli

#endif
