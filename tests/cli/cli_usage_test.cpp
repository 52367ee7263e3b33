// The denoir tool's command line as a new user meets it: what each mistake
// prints and returns, the version, frame lists with steps, and the demo's
// care for the files and folders it is given.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/front/command_line.h"
#include "tools/front/option_values.h"
#include "tools/front/options.h"
#include "tools/render/frames.h"

namespace denoir {
namespace {

using cli::Command;
using cli::Option;
using cli::Takes;

// Only the opening of render's usage line: Check looks for it as a substring, so the options
// printed after --module can change without touching the cases below.
const char kRenderUsage[] = "usage: denoir render [--module smart|classic|PATH]";
// The tool's own usage line, printed when no command could be recognised. A mistake made inside a
// command prints that command's line instead.
const char kUsage[] = "usage: denoir render|submit|check|info|demo";

// A small picture of light over black.
void WriteFlare(const fs::path& path) {
  // Eight by eight pixels in 8-bit RGBA, small enough that tests can write dozens of them or run
  // the tool on them once per case.
  OIIO::ImageBuf image(OIIO::ImageSpec(8, 8, 4, OIIO::TypeDesc::UINT8));
  // Both colours are opaque, so whatever transparency a result has was put there by the tool.
  const float light[4] = {0.9f, 0.5f, 0.1f, 1.0f}, black[4] = {0, 0, 0, 1};
  // The black goes down first over the whole picture; filled after the light, it would wipe the
  // light out.
  OIIO::ImageBufAlgo::fill(image, black);
  // An ROI's ends are exclusive: 2 to 6 covers columns and rows 2, 3, 4 and 5, a 4x4 square of
  // light with a black border two pixels wide.
  OIIO::ImageBufAlgo::fill(image, light, OIIO::ROI(2, 6, 2, 6));
  // ASSERT_TRUE returns from this helper only, which is why the helper returns void. The calling
  // test is marked as failed but runs on.
  ASSERT_TRUE(image.write(path.string())) << image.geterror();
}

// Adds nothing to Cli but a suite name of its own, which SetUp also puts into the name of each
// test's folder.
class CliUsage : public Cli {};

// Runs a table of command lines one after another in one folder. For each it compares the exit
// status and looks for fragments of the messages, so wording around those fragments is free to
// change. Status 2 goes with a command line that is refused and 1 with a module that cannot be
// loaded; --version, the last case, returns 0.
TEST_F(CliUsage, MistakesAreNamedInTheToolsWordsWithTheirRangeAndTheUsageLine) {
  // The input really exists, so the cases that name in.png cannot be refused for a missing file in
  // place of the mistake they try.
  WriteFlare(Path("in.png"));
  // Each entry gives the arguments, the status, the texts wanted on standard error, those wanted
  // on standard output and those that must appear on neither. An empty fourth list is there only
  // to reach the fifth. The cases that try the range of --blend also choose the classic module,
  // because --blend on the default module is refused by itself, as a later case shows.
  const std::vector<Expectation> cases = {
      {{}, 2, {"denoir: no command given", kUsage}},
      {{"bogus"}, 2, {"denoir: unknown command \"bogus\"", kUsage}},
      {{"bogus", "in.png"}, 2, {"unknown command \"bogus\""}},
      {{"--bogus", "render"}, 2, {"unknown option \"--bogus\"", kUsage}},
      {{"render", "--jobs", "0", "in.png", "out.png"},
       2,
       {"--jobs must be at least 1", kRenderUsage}},
      // An empty value names its option; the next word is not taken for it.
      {{"render", "--frames=", "in_#.png", "out_#.png"},
       2,
       {"denoir: --frames is given no value (--frames=LIST", kRenderUsage},
       {},
       {"OUT is required"}},
      {{"render", "--layer=", "in.png", "out.png"},
       2,
       {"denoir: --layer is given no value (--layer=NAME"},
       {},
       {"OUT is required"}},
      {{"render", "--layer", "", "in.png", "out.png"}, 2, {"--layer is given no value"}},
      {{"check", "--frames=", "in_#.png", "out_#.png"}, 2, {"--frames is given no value"}},
      {{"render", "--jobs", "-3", "in.png", "out.png"}, 2, {"--jobs must be at least 1"}},
      {{"render", "--jobs", "abc", "in.png", "out.png"},
       2,
       {"--jobs must be a whole number, not \"abc\""}},
      {{"render", "--jobs", "2.5", "in.png", "out.png"}, 2, {"--jobs must be a whole number"}},
      {{"render", "--jobs", "100000", "in.png", "out.png"}, 2, {"--jobs must be at most 1024"}},
      {{"render", "--jobs", "99999999999999999999", "in.png", "out.png"},
       2,
       {"--jobs must be at most 1024"}},
      {{"render", "--depth", "12", "in.png", "out.png"},
       2,
       {"--depth must be 8, 16 or 32, not \"12\"", kRenderUsage}},
      {{"render", "-m", "classic", "--blend", "1.5", "in.png", "out.png"},
       2,
       {"--blend must be a number from 0 to 1, not \"1.5\""}},
      {{"render", "-m", "classic", "--blend", "nan", "in.png", "out.png"},
       2,
       {"--blend must be a number from 0 to 1"}},
      {{"render", "--type", "int", "in.png", "out.png"},
       2,
       {"--type must be u8, u16, half or float, not \"int\""}},
      {{"render", "-m", "classik", "in.png", "out.png"},
       2,
       {"--module must be smart (DeNoir_64), classic (DENOIR) or the path of a module, not "
        "\"classik\"",
        kRenderUsage}},
      {{"info", "classik"},
       2,
       {"MODULE must be smart (DeNoir_64), classic (DENOIR) or the path of a module",
        "usage: denoir info MODULE"}},
      // A path that leads nowhere is a missing file, not a mistyped choice.
      {{"render", "-m", "lib/Gone.so", "in.png", "out.png"},
       1,
       {"cannot load lib/Gone.so: no such file"}},
      {{"render", "--frames", "1-99999999999", "in_####.png", "out_####.png"},
       2,
       {"--frames: 99999999999 is too large; frame numbers go up to 999999999"}},
      {{"render", "--frames", "1-10x0", "in_####.png", "out_####.png"},
       2,
       {"--frames: the step of \"1-10x0\" must be at least 1"}},
      {{"render", "--frames", "10-1", "in_####.png", "out_####.png"},
       2,
       {"--frames: \"10-1\" runs backwards"}},
      {{"render", "--frames", "1-10y2", "in_####.png", "out_####.png"},
       2,
       {"--frames: \"1-10y2\" is not a frame number, a range A-B or a range with a step A-BxN"}},
      {{"demo", "--bogus"}, 2, {"usage: denoir demo [--force] [DIR]"}},
      // Refusals before anything is rendered: each prints the usage line.
      {{"frobnicate"}, 2, {kUsage}},
      {{"render"}, 2, {kRenderUsage}},
      {{"render", "in.png"}, 2, {kRenderUsage}},
      {{"render", "--bogus", "in.png", "out.png"}, 2, {kRenderUsage}},
      {{"render", "--blend", "1.5", "--module", "classic", "in.png", "out.png"}, 2, {kRenderUsage}},
      {{"render", "--module", "classic", "--depth", "16", "in.png", "out.png"},
       2,
       {"renders 8 bits only", kRenderUsage}},
      {{"render", "--module", "classic", "--depth", "32", "in.png", "out.png"}, 2, {kRenderUsage}},
      {{"render", "--blend", "0.5", "in.png", "out.png"}, 2, {kRenderUsage}},
      {{"render", "--downsample", "1/2", "in.png", "out.png"}, 2, {kRenderUsage}},
      {{"render", "--module", "classic", "--downsample", "3/2", "in.png", "out.png"},
       2,
       {kRenderUsage}},
      {{"render", "--module", "classic", "--downsample", "half", "in.png", "out.png"},
       2,
       {kRenderUsage}},
      {{"render", "--frames", "1-3", "in.png", "out.png"}, 2, {kRenderUsage}},
      {{"render", "--frames", "3-1", "in_####.png", "out_####.png"}, 2, {kRenderUsage}},
      {{"render", "in_####.png", "out.png"}, 2, {kRenderUsage}},
      {{"render", "in.png", "out_####.png"}, 2, {kRenderUsage}},
      {{"render", "--premultiply", "in.png", "out.png"}, 2, {kRenderUsage}},
      {{"info"}, 2, {"usage: denoir info MODULE"}},
      {{"--version"}, 0, {}, {std::string("denoir ") + DENOIR_VERSION + "\n"}},
  };
  for (const Expectation& e : cases) {
    Expect(e);
    // Looked for after each case, not once at the end, so a stray output is reported with the
    // command line that made it.
    EXPECT_FALSE(fs::exists(Path("out.png"))) << CommandLine(e.args);
  }
}

// Calls the parser directly, with no tool run. A range with a step starts at its first frame and
// stops at the last one that does not pass its end.
TEST(FrameLists, StepsTakeEveryNthFrameFromTheFirst) {
  struct Case {
    const char* text;
    std::vector<long> frames;
  };
  // In "1-10x2" the frame after 9 would be 11, past the end, so 10 is not taken. "0-6x3,2" gives
  // 0, 3 and 6 and then 2, and the list comes back sorted as 0, 2, 3, 6. A step longer than its
  // range, as in "1-10x20", leaves just the first frame.
  const Case cases[] = {
      {"1-10x2", {1, 3, 5, 7, 9}},
      {"1-10x3", {1, 4, 7, 10}},
      {"0-6x3,2", {0, 2, 3, 6}},
      {"5-5x7", {5}},
      {"1-10x20", {1}},
      {"1-10x1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"999999998-999999999", {999999998, 999999999}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto frames = cli::ParseFrameList(c.text, &error);
    // Must be an ASSERT: the next line dereferences the result, which holds no list when the text
    // was refused.
    ASSERT_TRUE(frames) << c.text << ": " << error;
    EXPECT_EQ(*frames, c.frames) << c.text;
  }
  // A step lets a long range stay within the frame limit; without it the
  // same range is refused.
  std::string error;
  // The limit counts the frames a list yields, not the span it covers. The highest multiple of
  // 2000 up to 999999999 is 499999 x 2000 = 999998000, and with frame 0 that makes 500000 frames,
  // under the limit of 1000000.
  const auto sparse = cli::ParseFrameList("0-999999999x2000", &error);
  ASSERT_TRUE(sparse) << error;
  EXPECT_EQ(sparse->size(), 500000u);
  EXPECT_EQ(sparse->back(), 999998000);
  // The same range without a step would be 1000000000 frames. The refusal fills error, which the
  // next line reads.
  EXPECT_FALSE(cli::ParseFrameList("0-999999999", &error));
  EXPECT_NE(error.find("more than 1000000 frames"), std::string::npos) << error;
  // In order: a step with no number, a step on a single frame, a step with no range, two steps, a
  // negative step, and an end one past the highest frame number, 999999999.
  for (const char* bad : {"1-10x", "1x2", "x2", "1-10x2x3", "1-10x-2", "1-1000000000"}) {
    EXPECT_FALSE(cli::ParseFrameList(bad, &error)) << bad;
  }
}

// Takes a stepped list through a whole render: ten frames are on disk and "2-10x4" picks 2, 6 and
// 10.
TEST_F(CliUsage, SteppedFramesRenderOnlyThoseFrames) {
  fs::create_directories(Path("shot"));
  // The output folder is made here, before the render, so the run does not depend on the tool
  // making it.
  fs::create_directories(Path("out"));
  for (int f = 1; f <= 10; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "shot/fl_%04d.png", f);
    WriteFlare(Path(name));
  }
  // The input pattern is spelled with #### and the output with %04d, so one run covers both
  // spellings and shows that they may be mixed.
  const ToolRun r = Denoir({"render", "--frames", "2-10x4", "shot/fl_####.png", "out/k_%04d.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(Path("out"))) {
    written.push_back(e.path().filename().string());
  }
  // A directory iterator gives names in no particular order, so they are sorted before the
  // comparison.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"k_0002.png", "k_0006.png", "k_0010.png"}));
  // The total counts the frames asked for, 3, and not the 10 that are on disk.
  EXPECT_NE(r.err.find("3 of 3 frames rendered"), std::string::npos) << r.err;
}

// Runs the demo three times on one folder, and the order matters: refused over a single foreign
// file, then forced, then refused again over the files the forced run left.
TEST_F(CliUsage, DemoNeverWritesOverAFileWithoutForce) {
  fs::create_directories(Path("dm"));
  const std::string mine = "a picture of my own\n";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool looks at it.
  std::ofstream(Path("dm/flare.png")) << mine;
  Expect({{"demo", "dm"},
          1,
          {"denoir: demo: dm/flare.png already exists",
           "nothing written; --force writes over the demo's files"}});
  EXPECT_EQ(ReadAll(Path("dm/flare.png")), mine);
  // Still a single entry in the folder: the refusal comes before any of the demo's other files is
  // written, not when the demo reaches the one that exists.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("dm")), fs::directory_iterator()), 1);

  Expect({{"demo", "--force", "dm"}, 0, {}, {"contact sheet", "dm/contact_sheet.png"}});
  EXPECT_NE(ReadAll(Path("dm/flare.png")), mine);
  // The second run finds every one of the first run's files.
  const ToolRun again = Denoir({"demo", "dm"});
  EXPECT_EQ(again.status, 1);
  // Each of the six names must be reported, so the tool has to go through all of its files before
  // it refuses and may not stop at the first one it finds.
  for (const char* name : {"flare.png", "flare.exr", "smart_8bit.png", "smart_float.exr",
                           "classic.png", "contact_sheet.png"}) {
    EXPECT_NE(again.err.find(std::string("dm/") + name + " already exists"), std::string::npos)
        << name << "\n"
        << again.err;
  }
}

// Four ways a folder can be unusable, each expected with its own message: it is a file, its parent
// is a file, its parent may not be written in, or it exists but may not be written in.
TEST_F(CliUsage, DemoFolderErrorsGiveTheSystemsReason) {
  std::ofstream(Path("afile")) << "x";
  fs::create_directories(Path("locked"));
  // Read and enter for everyone and write for no one, the owner included, so the refusal comes
  // whether the tool runs as the owner or as another user.
  fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const std::vector<Expectation> cases = {
      {{"demo", "afile"}, 1, {"denoir: demo: afile is a file, not a folder"}},
      {{"demo", "afile/sub"}, 1, {"cannot make the folder afile/sub: Not a directory"}},
      {{"demo", "locked/dm"}, 1, {"cannot make the folder locked/dm: Permission denied"}},
      {{"demo", "locked"}, 1, {"cannot write in the folder locked: Permission denied"}},
  };
  // As root every folder is writable: the run is a user's.
  const uid_t user = PermissionUser();
  for (const Expectation& e : cases) Check(e, Denoir(e.args, user));
  // After the refusals the file still has its content and the locked folder is still empty.
  EXPECT_EQ(ReadAll(Path("afile")), "x");
  EXPECT_TRUE(fs::is_empty(Path("locked")));
}

// The usage line a mistake prints names every option the command's --help
// lists, both read from the one declaration of each option; submit shows
// the render's options as one word.
TEST_F(Cli, TheUsageLineNamesEveryOptionTheHelpLists) {
  // Runs a command's --help and returns the long name of each option it lists, leaving out --help
  // itself.
  auto listed = [this](const char* command) {
    std::vector<std::string> names;
    std::istringstream lines(Denoir({command, "--help"}).out);
    for (std::string line; std::getline(lines, line);) {
      // An option's line begins with exactly two spaces and a dash. Headings, positionals and
      // continued help text do not, and are passed over.
      if (line.rfind("  -", 0) != 0) continue;
      // The search starts past the indent and ends at the first space or equals sign. A line that
      // begins "  -j,--jobs" followed by a space gives "-j,--jobs".
      std::string names_field = line.substr(2, line.find_first_of(" =", 2) - 2);
      // Keeps what follows the last comma, so "-j,--jobs" gives "--jobs". With no comma rfind
      // returns npos, and npos + 1 wraps round to 0, which keeps the whole field.
      const std::string name = names_field.substr(names_field.rfind(',') + 1);
      if (name != "--help") names.push_back(name);
    }
    return names;
  };
  const std::vector<std::string> render = listed("render");
  // Guards the parsing above: if the help's layout changed and nothing were picked up, the loops
  // below would have nothing to compare and would pass.
  EXPECT_NE(std::find(render.begin(), render.end(), "--premultiply"), render.end());
  for (const char* command : {"render", "submit", "check", "info", "demo"}) {
    const ToolRun wrong = Denoir({command, "--no-such-option"});
    EXPECT_EQ(wrong.status, 2) << command;
    // Cuts away the error message before the usage line, since that message could name an option
    // too. If no usage line was printed, find returns npos and substr throws, which fails the
    // test.
    const std::string usage = wrong.err.substr(wrong.err.find("usage: denoir "));
    for (const std::string& name : listed(command)) {
      // The help of submit lists the render's options one by one, but its usage line does not, so
      // a name that render lists as well is expected to be absent there.
      const bool rendering = std::string(command) == "submit" &&
                             std::find(render.begin(), render.end(), name) != render.end();
      // An option stands in brackets either alone or first, as in "[--name", or last among
      // alternatives, as in "| --name]".
      const bool shown = usage.find("[" + name) != std::string::npos ||
                         usage.find("| " + name + "]") != std::string::npos;
      // Checked both ways: a command's own option must be shown, and a render option in submit's
      // line must not be.
      EXPECT_EQ(shown, !rendering) << command << " " << name << "\n" << usage;
    }
  }
  EXPECT_NE(Denoir({"submit", "--no-such-option"}).err.find("[render options] IN OUT"),
            std::string::npos);
}

// The options a command takes, as the table declares them: the shared ones
// first, as CLI11 is given them.
std::vector<const Option*> OptionsOf(const Command& command) {
  std::vector<const Option*> options;
  // Either list may be null, for a command that has no shared options or none of its own.
  for (const std::vector<Option>* list : {command.shared, command.own}) {
    if (list == nullptr) continue;
    // Pointers into the command's lists and not copies: callers compare them by address, to
    // recognise the option being tried or to tell a shared option from an own one.
    for (const Option& option : *list) options.push_back(&option);
  }
  return options;
}

// What a command line needs beside the option tried: a sequence on disk for
// IN and OUT, and a submission that prints its scripts rather than asking
// a scheduler.
std::vector<std::string> CommandLineWith(const Command& command, const Option& tried,
                                         const std::string& value) {
  std::vector<std::string> args = {command.name};
  if (command.id == cli::CommandId::kSubmit) args.push_back("--dry-run");
  // Keyed by the names the table gives its positionals. A positional added to the table needs an
  // entry here, or at() below throws.
  const std::map<std::string, std::string> positionals = {
      {"IN", "s_####.png"}, {"OUT", "o_####.tif"}, {"DIR", "dm"}, {"MODULE", "smart"}};
  // Name and value are joined into one word, so a value that begins with a dash, as in
  // "--blend=-0.01", cannot be read as an option.
  if (!cli::IsPositional(tried)) args.push_back(cli::OptionName(tried) + "=" + value);
  for (const Option* option : OptionsOf(command)) {
    if (!cli::IsPositional(*option)) continue;
    // When the option tried is itself a positional, its value takes that place on the line, as in
    // "info bogus"; the other positionals get their usual words.
    args.push_back(option == &tried ? value : positionals.at(option->names));
  }
  return args;
}

// "a, b or c", each with its note in brackets, as a refusal lists them.
std::string InWords(const Option& option) {
  std::vector<std::string> words;
  for (const cli::Choice& c : option.choices) {
    // A choice without a note is listed bare; one with a note reads like "smart (DeNoir_64)".
    words.push_back(c.word + (c.note.empty() ? "" : " (" + c.note + ")"));
  }
  // An option that names a module takes a path besides its listed words, and the refusal mentions
  // that last.
  if (option.takes == Takes::kModule) words.push_back("the path of a module");
  // Needs at least one word, so this is to be called only for an option with choices or one that
  // takes a module.
  std::string text = words.front();
  for (size_t i = 1; i < words.size(); ++i) {
    // The last word is joined with "or" and those before it with commas: 8, 16 and 32 become "8,
    // 16 or 32".
    text += (i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

// Every option of the table is in its command's --help, with its value word,
// its help and a default it shows, and in the usage line a mistake prints:
// the command's own by name, the shared ones as one word, the positionals
// last. The tool's --help lists its own options and every command.
TEST_F(Cli, EveryOptionOfTheTableIsInTheHelpAndTheUsageLine) {
  const cli::Tool& tool = cli::TheTool();
  const ToolRun top = Denoir({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find(tool.about), std::string::npos) << top.out;
  for (const Option& option : tool.options) {
    EXPECT_NE(top.out.find(std::string("  ") + option.names), std::string::npos) << option.names;
    EXPECT_NE(top.out.find(option.help), std::string::npos) << option.names;
  }
  // An unknown command makes the tool print its own usage line, in which each command's name is
  // looked for below.
  const std::string tool_usage = Denoir({"bogus"}).err;
  for (const Command& command : tool.commands) {
    EXPECT_NE(top.out.find(std::string("  ") + command.name), std::string::npos) << command.name;
    EXPECT_NE(top.out.find(command.help), std::string::npos) << command.name;
    EXPECT_NE(tool_usage.find(command.name), std::string::npos) << command.name;

    const std::string help = Denoir({command.name, "--help"}).out;
    const std::string usage = Denoir({command.name, "--no-such-option"}).err;
    // An ASSERT, because the checks that follow search this text and would all fail, one by one,
    // if the command's usage line were not there.
    ASSERT_NE(usage.find(std::string("usage: denoir ") + command.name), std::string::npos) << usage;
    for (const Option* option : OptionsOf(command)) {
      const std::string name = cli::OptionName(*option);
      const bool positional = cli::IsPositional(*option);
      const bool valued = cli::TakesValue(*option) && !positional;
      // The help shows the names as the table declares them, short and long together, followed by
      // the value word if the option takes one. Positionals are listed by name alone.
      const std::string listed =
          std::string("  ") + option->names + (valued ? " " + cli::ValueWord(*option) : "");
      EXPECT_NE(help.find(listed), std::string::npos) << listed << "\n" << help;
      EXPECT_NE(help.find(cli::HelpText(*option)), std::string::npos) << name << "\n" << help;
      if (option->show_default) {
        // A shown default follows directly after the value word, joined by an equals sign.
        EXPECT_NE(help.find(listed + "=" + option->initial()), std::string::npos) << name;
      }
      // Tells a shared option by its address: a vector's elements lie side by side, so a pointer
      // from its first to its last element belongs to that list. Positionals are left out, since
      // the usage line shows them even when they come from the shared list.
      const bool shared = command.shared != nullptr && !positional &&
                          option >= &command.shared->front() && option <= &command.shared->back();
      // A required positional is searched for with a space before it and an optional one in
      // brackets as well. Any other option is its long name, with its value word if it takes one.
      const std::string word = positional ? (option->required ? " " + name : " [" + name + "]")
                                          : (valued ? name + " " + cli::ValueWord(*option) : name);
      const bool shown = positional ? usage.find(word) != std::string::npos
                                    : usage.find("[" + word) != std::string::npos ||
                                          usage.find("| " + word + "]") != std::string::npos;
      // Shared options must be missing by name; the check after this loop looks for the one
      // bracketed word that stands for them.
      EXPECT_EQ(shown, !shared) << command.name << " " << name << "\n" << usage;
    }
    if (command.shared != nullptr) {
      EXPECT_NE(usage.find(std::string("[") + command.shared_words + "]"), std::string::npos);
    }
  }
}

// Every range and choice of the table, at its edges and past them: what is
// inside is taken, what is outside refused in the tool's words, naming the
// option and what it takes, with the command's usage line.
TEST_F(CliUsage, EveryRangeAndChoiceOfTheTableIsHeldAtItsEdges) {
  // The two frames that the "s_####.png" of CommandLineWith finds on disk.
  for (int f = 1; f <= 2; ++f) WriteFlare(Path("s_000" + std::to_string(f) + ".png"));
  // One value for one option of one command, with the message it should be refused with.
  struct Tried {
    const Command* command;
    const Option* option;
    std::string value;
    std::string refusal;  // empty: taken
  };
  std::vector<Tried> tried;
  for (const Command& command : cli::TheTool().commands) {
    for (const Option* option : OptionsOf(command)) {
      // The opening shared by every refusal of this option; refuse adds the rest.
      const std::string must = cli::OptionName(*option) + " must be ";
      auto take = [&](const std::string& value) { tried.push_back({&command, option, value, ""}); };
      auto refuse = [&](const std::string& value, const std::string& why) {
        tried.push_back({&command, option, value, must + why});
      };
      // Only options with a range or a fixed set of words have edges to try. The default branch
      // passes over all the others.
      switch (option->takes) {
        case Takes::kWhole:
          // Both ends belong to the range and their neighbours do not. For --jobs, which runs from
          // 1 to 1024, this takes 1 and 1024 and refuses 0 with "at least 1" and 1025 with "at
          // most 1024".
          take(std::to_string(option->low));
          take(std::to_string(option->high));
          refuse(std::to_string(option->low - 1), "at least " + std::to_string(option->low));
          refuse(std::to_string(option->high + 1), "at most " + std::to_string(option->high));
          // Digits followed by a letter: the whole word has to be a number, not just its
          // beginning.
          refuse("4x", "a whole number, not \"4x\"");
          break;
        case Takes::kFraction:
          // Both 0 and 1 are inside. Among the refused values is nan, which compares false with
          // either bound and so needs catching in its own right.
          for (const char* in : {"0", "1", "0.25"}) take(in);
          for (const char* out : {"-0.01", "1.01", "nan"}) {
            refuse(out, std::string("a number from 0 to 1, not \"") + out + "\"");
          }
          break;
        case Takes::kChoice:
        case Takes::kModule:
          for (const cli::Choice& c : option->choices) take(c.word);
          // For a module too, a bare word like this is refused as a mistyped choice, unlike
          // "lib/Gone.so" in the table of mistakes, which is taken as a path and reported as a
          // missing file.
          refuse("bogus", InWords(*option) + ", not \"bogus\"");
          break;
        default:
          break;
      }
    }
  }
  // Keeps the test from passing on nothing, should the walk over the table find few options or
  // none.
  ASSERT_GT(tried.size(), 40u);
  for (const Tried& t : tried) {
    const std::vector<std::string> args = CommandLineWith(*t.command, *t.option, t.value);
    const ToolRun r = Denoir(args);
    const std::string line = CommandLine(args);
    if (t.refusal.empty()) {
      // Taken: the run may stop later for reasons of its own (the blend on
      // the smart module), never for this value.
      EXPECT_EQ(r.err.find(cli::OptionName(*t.option) + " must be"), std::string::npos)
          << line << "\n"
          << r.err;
      EXPECT_NE(r.status, 3) << line << "\n" << r.err;
    } else {
      EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
      // The prefix and the line break are part of the text looked for, so the message has to match
      // from its beginning to its end.
      EXPECT_NE(r.err.find("denoir: " + t.refusal + "\n"), std::string::npos) << line << "\n"
                                                                              << r.err;
      EXPECT_NE(r.err.find(std::string("usage: denoir ") + t.command->name), std::string::npos)
          << line << "\n"
          << r.err;
    }
  }
}

// Each value reaches the field of the request the table names for it, and
// a submission passes on the render's options as typed, but the frames
// (each task is given its chunk) and IN and OUT.
TEST(CommandLine, EachValueReachesItsField) {
  // Parses the words within this process and fails the test if they are refused. With shared
  // given, it also hands back the words a submission would pass on.
  auto parse = [](std::vector<std::string> words, cli::Request* request,
                  std::vector<std::string>* shared = nullptr) {
    // Taken before the program's name is put in front, since CommandLine adds "denoir" itself.
    const std::string typed = CommandLine(words);
    words.insert(words.begin(), "denoir");
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so they are collected after the insert, which
    // moves those strings.
    for (std::string& w : words) argv.push_back(w.data());
    // A new CommandLine for each call, so nothing from one parse carries over into the next.
    cli::CommandLine line(cli::TheTool());
    const auto refused = line.Parse(static_cast<int>(argv.size()), argv.data(), request);
    EXPECT_FALSE(refused) << typed;
    if (shared != nullptr && !refused) *shared = line.SharedWords();
  };
  cli::Request r;
  // Parsing alone accepts this line, although the tool refuses --depth 16 for the classic module:
  // that rule is applied after the values have been stored, which lets one line fill nearly all
  // the fields.
  parse({"render",
         "-m",
         "classic",
         "-d",
         "16",
         "--blend",
         "0.25",
         "--downsample",
         "1/2",
         "-f",
         "1-3",
         "-j",
         "7",
         "-t",
         "half",
         "-l",
         "L",
         "--straight",
         "--input-alpha",
         "premultiplied",
         "--clamp-alpha",
         "--keep-date",
         "--force",
         "-q",
         "a.exr",
         "b.exr"},
        &r);
  EXPECT_EQ(r.render.input, "a.exr");
  EXPECT_EQ(r.render.output, "b.exr");
  EXPECT_EQ(r.render.module, "classic");
  EXPECT_EQ(r.render.depth, 16);
  // 0.25 is exact in binary, so comparing for equality is sound.
  EXPECT_EQ(r.render.blend, 0.25);
  EXPECT_EQ(r.render.downsample, "1/2");
  EXPECT_EQ(r.render.frames, "1-3");
  EXPECT_EQ(r.render.jobs, 7);
  EXPECT_EQ(r.render.type, cli::SampleType::kHalf);
  EXPECT_EQ(r.render.layer, "L");
  // The word becomes a yes or no: "premultiplied" gives true here and "straight" gives false in
  // the next request.
  EXPECT_EQ(r.render.input_associated, true);
  EXPECT_TRUE(r.render.straight && r.render.clamp_alpha && r.render.keep_date && r.render.force &&
              r.render.quiet);
  // The two switches not typed above must stay off, so no switch sets a neighbour's field.
  EXPECT_FALSE(r.render.premultiply || r.render.skip_existing);

  cli::Request q;
  parse({"render", "--premultiply", "--skip-existing", "--input-alpha", "straight", "--type", "u16",
         "a.png", "b.png"},
        &q);
  EXPECT_EQ(q.render.module, "smart");
  // Options that were not typed stay unset, so later code can tell them from a value the user
  // gave.
  EXPECT_FALSE(q.render.depth || q.render.blend || q.render.frames || q.render.layer);
  EXPECT_EQ(q.render.input_associated, false);
  EXPECT_EQ(q.render.type, cli::SampleType::kU16);
  EXPECT_TRUE(q.render.premultiply && q.render.skip_existing);
  EXPECT_FALSE(q.render.straight || q.render.force || q.render.quiet);

  cli::Request s;
  std::vector<std::string> passed;
  // Tries values that look like options: "--sbatch=--x" joined, "--sbatch --y" as two words, and
  // "-n" as a layer's name. Each must be taken as a value, and the repeated --sbatch must add to
  // the list, in order, instead of replacing it.
  parse(
      {"submit",    "-c",     "4",  "-p",           "P",        "--time",  "1:00",   "--cpus",
       "3",         "--mem",  "8G", "--sbatch=--x", "--sbatch", "--y",     "--logs", "L",
       "--dry-run", "-j",     "2",  "--frames",     "1-9",      "--layer", "-n",     "--keep-date",
       "a_#.png",   "b_#.png"},
      &s, &passed);
  EXPECT_EQ(s.submit.chunk, 4);
  EXPECT_EQ(s.submit.partition, "P");
  EXPECT_EQ(s.submit.time, "1:00");
  EXPECT_EQ(s.submit.cpus, 3);
  EXPECT_EQ(s.submit.mem, "8G");
  EXPECT_EQ(s.submit.sbatch, (std::vector<std::string>{"--x", "--y"}));
  EXPECT_EQ(s.submit.logs, "L");
  EXPECT_TRUE(s.submit.dry_run);
  EXPECT_EQ(s.render.input, "a_#.png");
  EXPECT_EQ(s.render.frames, "1-9");
  // Words are passed on under their long names with the value joined on: "-j 2" becomes
  // "--jobs=2", and "--layer -n" becomes "--layer=-n", which cannot be misread when it is parsed
  // again. The frames are in the request but not among these words.
  EXPECT_EQ(passed, (std::vector<std::string>{"--jobs=2", "--layer=-n", "--keep-date"}));
  // With nothing but IN and OUT the defaults show: chunks of 10 frames, logs in denoir-logs, and
  // no processor count.
  cli::Request plain;
  parse({"submit", "a_#.png", "b_#.png"}, &plain);
  EXPECT_EQ(plain.submit.chunk, 10);
  EXPECT_EQ(plain.submit.logs, "denoir-logs");
  EXPECT_FALSE(plain.submit.cpus || plain.submit.dry_run);

  cli::Request c;
  parse({"check", "-f", "1-2", "-q", "a_#.png", "b_#.png"}, &c);
  EXPECT_EQ(c.check.input, "a_#.png");
  EXPECT_EQ(c.check.output, "b_#.png");
  EXPECT_EQ(c.check.frames, "1-2");
  EXPECT_TRUE(c.check.quiet);

  // A request for each parse, so the folder and the force of one demo line cannot show up in the
  // other.
  cli::Request i, d, e;
  parse({"info", "classic"}, &i);
  EXPECT_EQ(i.info.module, "classic");
  parse({"demo"}, &d);
  EXPECT_EQ(d.demo.dir, "denoir-demo");
  EXPECT_FALSE(d.demo.force);
  parse({"demo", "--force", "pics"}, &e);
  EXPECT_EQ(e.demo.dir, "pics");
  EXPECT_TRUE(e.demo.force);
}

// Runs the demo into a folder that does not exist yet, then checks the names, the sheet's size
// and, for the two 8-bit results, the alpha.
TEST_F(Cli, DemoWritesBothModulesResultsAndTheContactSheet) {
  const ToolRun r = Denoir({"demo", "pictures"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"flare.png", "flare.exr", "smart_8bit.png", "smart_float.exr",
                           "classic.png", "contact_sheet.png"}) {
    EXPECT_TRUE(fs::exists(Path("pictures") / name)) << name;
    // The paths are printed as the user typed the folder, relative to where the tool runs, so the
    // test's full path is not expected.
    EXPECT_NE(r.out.find((fs::path("pictures") / name).string()), std::string::npos) << r.out;
  }
  const auto flare = ReadPicture<uint8_t>(Path("pictures/flare.png"));
  // ReadPicture returns a picture of width 0 when the file cannot be opened, and the sizes below
  // would then be worked out from nothing.
  ASSERT_GT(flare.width, 0);
  // Three rows (smart 8-bit, smart float, classic) of three tiles with an
  // 8-pixel gutter around each.
  const auto sheet = ReadPicture<uint8_t>(Path("pictures/contact_sheet.png"));
  // Three tiles have four gutters: one between each pair and one at either edge. A flare 100
  // pixels wide would give 3 x 100 + 32 = 332.
  EXPECT_EQ(sheet.width, 3 * flare.width + 4 * 8);
  EXPECT_EQ(sheet.height, 3 * flare.height + 4 * 8);

  // The black is gone and the light stays.
  for (const char* name : {"smart_8bit.png", "classic.png"}) {
    const auto result = ReadPicture<uint8_t>(Path("pictures") / name);
    // Must hold before a pixel is read: an unreadable result has width 0, and its last corner
    // would lie outside the samples.
    ASSERT_EQ(result.width, flare.width);
    // Channel 3 is alpha. The bottom right corner lies in the black, so it has to come out almost
    // fully transparent, below 8 of 255.
    EXPECT_LT(result.at(result.width - 1, result.height - 1, 3), 8) << name;
    int brightest = 0;
    // Starts at sample 3 and goes on in fours, so only alpha is read: brightest is the highest
    // alpha in the picture, and above 240 means that the light is still nearly opaque.
    for (size_t i = 3; i < result.samples.size(); i += 4) {
      brightest = std::max<int>(brightest, result.samples[i]);
    }
    EXPECT_GT(brightest, 240) << name;
  }
}

// What a new user met, case by case, and what the tool answers now: each
// error in the tool's words, printed once, with the status it returns.
TEST_F(CliUsage, WhatANewUserMetIsAnsweredInTheToolsWords) {
  WriteFlare(Path("in.png"));
  // Frame 4 is left out on purpose; it is the hole that the first case expects to be warned of.
  for (int f : {1, 2, 3, 5})
    fs::copy_file(Path("in.png"), Path("h_000" + std::to_string(f) + ".png"));
  // A render of 30 frames stopped after 4.
  char name[32];
  for (int f = 1; f <= 30; ++f) {
    std::snprintf(name, sizeof name, "r_%04d.png", f);
    fs::copy_file(Path("in.png"), Path(name));
  }
  // Writes k_0001 to k_0004 ahead of the table, so the --skip-existing case has 4 outputs to keep
  // and 30 - 4 = 26 to render.
  ASSERT_EQ(Denoir({"render", "--frames", "1-4", "r_####.png", "k_####.png"}).status, 0);
  fs::create_directories(Path("dm"));
  // Open to all, because the cases may run as nobody: the demo must be refused here for the
  // picture that is there, not for want of permission.
  fs::permissions(Path("dm"), fs::perms::all);
  std::ofstream(Path("dm/flare.png")) << "a picture of my own\n";
  std::ofstream(Path("afile")) << "x";
  fs::create_directories(Path("ro"));
  fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(Path("sheet"));
  fs::permissions(Path("sheet"), fs::perms::all);
  std::string png = ReadAll(Path("in.png"));
  // Damages the middle of the file only. The first 60 bytes keep the PNG signature (8 bytes) and
  // the header chunk (25), and the last 12 are the closing IEND chunk, so the file is still
  // recognised as a PNG and fails while it is being read. The product wraps to a byte: at i = 60
  // it is 780, stored as 12.
  for (size_t i = 60; i < png.size() - 12; ++i) png[i] = static_cast<char>(i * 13);
  std::ofstream(Path("corrupt.png"), std::ios::binary) << png;
  // Given to all the runs below; only the one that reads corrupt.png needs it.
  const std::vector<std::string> env = DamagedPngEnvironment(dir_);

  // The cases run in this order in one folder and some leave files behind: the resumed render
  // completes the k_ sequence, which is counted after the loop.
  const std::vector<Expectation> cases = {
      // Holes in a sequence.
      {{"render", "h_####.png", "ho_####.png"},
       0,
       {"warning: h_####.png: 1 frame is missing among the frames on disk (1 to 5): 4",
        "4 of 4 frames rendered", ", 1 missing from the sequence"}},
      // Resuming an interrupted render.
      {{"render", "--skip-existing", "r_####.png", "k_####.png"},
       0,
       {"26 of 26 frames rendered", ", 4 kept (--skip-existing)"},
       {},
       {"already exists", "nothing rendered"}},
      {{"render", "--frames", "1-10x2", "r_####.png", "x2_####.png"},
       0,
       {"5 of 5 frames rendered"}},
      // The demo and its folders.
      {{"demo", "dm"},
       1,
       {"dm/flare.png already exists", "nothing written; --force writes over the demo's files"}},
      {{"demo", "ro/dm"}, 1, {"cannot make the folder ro/dm: Permission denied"}},
      {{"demo", "afile"}, 1, {"afile is a file, not a folder"}},
      {{"demo", "sheet"}, 0, {}, {"contact sheet", "each tile captioned"}},
      // Option values out of range.
      {{"render", "--jobs", "0", "in.png", "out.png"},
       2,
       {"--jobs must be at least 1"},
       {},
       {"not in range", "1797693"}},
      {{"render", "--jobs", "abc", "in.png", "out.png"},
       2,
       {"--jobs must be a whole number, not \"abc\""}},
      // Files that cannot be written or read.
      {{"render", "in.png", "ro/out.png"},
       1,
       {"ro/out.png: cannot write in the folder ro: Permission denied"}},
      {{"render", "r_####.png", "ro/k_####.png"},
       1,
       {"cannot write in the folder ro: Permission denied", "nothing rendered"},
       {},
       {"frame 1", "frame 2"}},
      {{"render", "corrupt.png", "out.png"},
       1,
       {"denoir: corrupt.png: "},
       {},
       {"libpng error", "\nPNG library error"}},
      // info and the words of the command line.
      {{"info", "in.png"}, 1, {"in.png: not a module"}, {}, {"property list"}},
      {{"bogus"}, 2, {"unknown command \"bogus\""}, {}, {"A subcommand is required"}},
      {{"--version"}, 0, {}, {std::string("denoir ") + DENOIR_VERSION}},
      {{"render", "-m", "classik", "in.png", "out.png"},
       2,
       {"--module must be smart (DeNoir_64), classic (DENOIR) or the path of a module, not "
        "\"classik\""},
       {},
       {"no such file"}},
      {{"render", "--frames", "1-99999999999", "r_####.png", "y_####.png"},
       2,
       {"--frames: 99999999999 is too large"}},
      {{"render", "--force", "--skip-existing", "r_####.png", "k_####.png"},
       2,
       {"--skip-existing keeps the outputs there already, --force writes over them"}},
  };
  for (const Expectation& e : cases) {
    // Run here and not through Expect, because the output is needed again for the count below.
    const ToolRun r = Denoir(e.args, env, PermissionUser());
    Check(e, r);
    if (!e.err.empty()) {
      // The first text of each case is its main message and must appear exactly once, so an error
      // reported at two levels of the tool is caught. Cases that expect nothing on standard error
      // have no such text.
      EXPECT_EQ(Occurrences(r.err, e.err.front()), 1u) << CommandLine(e.args) << "\n" << r.err;
    }
  }
  // The refused writes have left nothing in the read-only folder, no output was made from the
  // damaged or refused inputs, and the user's own picture is unchanged.
  EXPECT_TRUE(fs::is_empty(Path("ro")));
  EXPECT_FALSE(fs::exists(Path("out.png")));
  EXPECT_EQ(ReadAll(Path("dm/flare.png")), "a picture of my own\n");
  // All 30 outputs are there: 1 to 4 from the run before the table and 5 to 30 from the resumed
  // one. The last case, which gives --force together with --skip-existing, has removed none of
  // them.
  for (int f = 1; f <= 30; ++f) {
    std::snprintf(name, sizeof name, "k_%04d.png", f);
    EXPECT_TRUE(fs::exists(Path(name))) << name;
  }
}

}  // namespace
}  // namespace denoir
