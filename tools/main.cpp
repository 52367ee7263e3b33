// The denoir command line: render, info and demo.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/mix.h"
#include "tools/check.h"
#include "tools/demo.h"
#include "tools/frames.h"
#include "tools/info.h"
#include "tools/interrupt.h"
#include "tools/library_messages.h"
#include "tools/process_limits.h"
#include "tools/render.h"
#include "tools/submit.h"
#include "tools/usage.h"
#include "tools/version.h"

namespace {

using namespace denoir::cli;

// Frames rendered at once at most: each is a worker thread, and for the
// classic module an instance of its own.
constexpr int kMaxJobs = 1024;

// Prints and hands back the exit code without ending the process, so main has to return the
// result.
int UsageFailure(const std::string& message, const std::string& usage) {
  std::fprintf(stderr, "denoir: %s\n%s\n", message.c_str(), usage.c_str());
  return kExitUsage;
}

// Where the command line names its command: the first word that is no
// option; argc when there is none.
int CommandIndex(int argc, char** argv) {
  // Starts at 1 to pass over the program's name. For "denoir --version render" it returns 2, for
  // "denoir render" 1, and for "denoir -h" it returns argc, which is 2.
  int i = 1;
  while (i < argc && argv[i][0] == '-') ++i;
  return i;
}

// A whole number option within [low, high], or a UsageError saying the range.
int WholeNumber(const char* option, const std::string& text, int low, int high) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left from an
  // earlier call would look like an overflow.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // For "10x" end stops at the x, and for "abc" it stays at the start, so one test covers both.
  // Empty text leaves end on the terminator and needs its own test, as does leading white space,
  // which strtol skips silently.
  if (text.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0]))) {
    throw UsageError(std::string(option) + " must be a whole number, not \"" + text + "\"");
  }
  // Text too far below zero comes back as the smallest long and is refused here, which leaves the
  // overflow upwards to the next test.
  if (value < low) {
    throw UsageError(std::string(option) + " must be at least " + std::to_string(low));
  }
  // An overflow upwards returns the largest long. The errno test matters where long is no wider
  // than int, as that value might then equal high.
  if (value > high || errno == ERANGE) {
    throw UsageError(std::string(option) + " must be at most " + std::to_string(high));
  }
  return static_cast<int>(value);
}

// --blend: a number from 0 to 1.
double BlendAmount(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // As with whole numbers, end must have reached the terminator, so "0.5x" is refused. The range
  // itself is decided by IsMixFraction.
  if (text.empty() || *end != '\0' || !denoir::IsMixFraction(value)) {
    throw UsageError("--blend must be a number from 0 to 1, not \"" + text + "\"");
  }
  return value;
}

// --module and info's MODULE: a choice or a module's path. A bare word that
// is neither a choice nor a file is a mistyped choice, refused with the
// choices; a path that leads nowhere is a missing file, which loading the
// module reports.
void CheckModuleChoice(const char* what, const std::string& module) {
  // The overload of exists that takes an error code returns false where the other would throw, so
  // a path that cannot be looked up goes on to the tests below.
  std::error_code ec;
  if (module == "smart" || module == "classic" || std::filesystem::exists(module, ec)) return;
  // A slash or a dot marks the text as a path: "mods/x" and "my.so" pass even when no such file
  // exists, while "smrt" is refused with the choices.
  if (module.find_first_of("/.") != std::string::npos) return;
  throw UsageError(std::string(what) +
                   " must be smart (DeNoir_64), classic (DENOIR) or the path of a module, not \"" +
                   module + "\"");
}

// The render's options on a command (render, submit), as typed: values are
// checked after parsing so that a wrong one is refused in the tool's words,
// its range spelled out.
struct RenderCli {
  // CLI11 keeps references to these fields and writes to them while parsing, so the struct must
  // stay where it is from AddRenderOptions until the parse is over.
  RenderOptions options;
  std::string depth, blend, downsample, frames, jobs, type, layer, input_alpha;
  // The app owns the options behind these pointers. Their count() tells whether an option was
  // typed, which an empty string could not show.
  CLI::Option *depth_opt = nullptr, *blend_opt = nullptr, *down_opt = nullptr,
              *frames_opt = nullptr, *jobs_opt = nullptr, *type_opt = nullptr, *layer_opt = nullptr,
              *input_alpha_opt = nullptr;
  std::vector<CLI::Option*> all;  // every option but IN and OUT
};

// The words here must agree with those in the help, the type name and the refusal for --type,
// which are written out separately.
const std::map<std::string, SampleType> kTypes = {{"u8", SampleType::kU8},
                                                  {"u16", SampleType::kU16},
                                                  {"half", SampleType::kHalf},
                                                  {"float", SampleType::kFloat}};

// Flags, the positionals and --module are bound straight to the fields of c.options. The other
// values are bound to strings and reach the options through TakeRenderOptions, which must
// therefore run after the parse.
void AddRenderOptions(CLI::App* r, RenderCli& c) {
  RenderOptions& render = c.options;
  r->add_option("IN", render.input, "Input image; may hold a frame pattern (#### or %04d)")
      ->type_name("")
      ->required();
  r->add_option("OUT", render.output, "Output image; a frame pattern when IN has one")
      ->type_name("")
      ->required();
  auto& all = c.all;
  // capture_default_str reads the field at this moment, so the default has to be in place before
  // the option is added.
  all.push_back(r->add_option("-m,--module", render.module,
                              "smart (DeNoir_64), classic (DENOIR) or the path of a module")
                    ->capture_default_str()
                    ->type_name("smart|classic|PATH"));
  // Bound to a string although it is a number: CLI11 then has nothing to convert, and a word such
  // as "abc" gets this tool's own message.
  all.push_back(c.depth_opt = r->add_option("-d,--depth", c.depth,
                                            "Render depth 8, 16 or 32 (default: the file's)")
                                  ->type_name("8|16|32"));
  all.push_back(c.blend_opt = r->add_option("--blend", c.blend,
                                            "Classic: Blend With Original, 0..1 (default 0)")
                                  ->type_name("0..1"));
  all.push_back(c.down_opt = r->add_option("--downsample", c.downsample,
                                           "Classic: downsampling X or X,Y, as 1/2 or 1/2,1/3")
                                 ->type_name("X[,Y]"));
  all.push_back(c.frames_opt = r->add_option("-f,--frames", c.frames,
                                             "Frames of a sequence: 1-240, 1,5,9, 1-240x2 or mixed")
                                   ->type_name("LIST"));
  all.push_back(c.jobs_opt =
                    r->add_option("-j,--jobs", c.jobs,
                                  "Frames rendered at once, 1 to " + std::to_string(kMaxJobs) +
                                      " (default: CPUs, as many as memory holds)")
                        ->type_name("N"));
  all.push_back(c.type_opt = r->add_option("-t,--type", c.type,
                                           "Output sample type u8, u16, half or float "
                                           "(default: the input's)")
                                 ->type_name("u8|u16|half|float"));
  all.push_back(c.layer_opt =
                    r->add_option("-l,--layer", c.layer,
                                  "Layer to render (default: the unnamed RGBA or the first)")
                        ->type_name("NAME"));
  all.push_back(r->add_flag("--straight", render.straight,
                            "EXR: keep straight colour (default: premultiplied)"));
  all.push_back(r->add_flag("--premultiply", render.premultiply,
                            "EXR: colour multiplied by alpha (the default)"));
  all.push_back(c.input_alpha_opt =
                    r->add_option("--input-alpha", c.input_alpha,
                                  "How IN stores colour, where the file says otherwise: straight "
                                  "or premultiplied (default: the file's convention or tag)")
                        ->type_name("straight|premultiplied"));
  all.push_back(
      r->add_flag("--clamp-alpha", render.clamp_alpha, "Clamp float results' alpha to 0..1"));
  all.push_back(
      r->add_flag("--keep-date", render.keep_date, "Keep the input's DateTime (default: now)"));
  all.push_back(r->add_flag("--force", render.force, "Overwrite existing outputs"));
  all.push_back(r->add_flag("--skip-existing", render.skip_existing,
                            "Render only frames whose output is not there yet (or not complete)"));
  all.push_back(r->add_flag("-q,--quiet", render.quiet, "Only errors"));
}

// Checks the values typed and puts them into c.options. Throws UsageError.
void TakeRenderOptions(RenderCli& c) {
  // Each value is copied only if its option was typed, so fields without one keep what
  // RenderOptions starts them with.
  RenderOptions& render = c.options;
  if (c.depth_opt->count()) {
    // Compared as text, so "08" is refused as well, and stoi below sees nothing but one of the
    // three words.
    if (c.depth != "8" && c.depth != "16" && c.depth != "32") {
      throw UsageError("--depth must be 8, 16 or 32, not \"" + c.depth + "\"");
    }
    render.depth = std::stoi(c.depth);
  }
  if (c.blend_opt->count()) render.blend = BlendAmount(c.blend);
  if (c.down_opt->count()) render.downsample = c.downsample;
  if (c.frames_opt->count()) render.frames = c.frames;
  if (c.layer_opt->count()) render.layer = c.layer;
  if (c.input_alpha_opt->count()) {
    if (c.input_alpha != "straight" && c.input_alpha != "premultiplied") {
      throw UsageError("--input-alpha must be straight or premultiplied, not \"" + c.input_alpha +
                       "\"");
    }
    render.input_associated = c.input_alpha == "premultiplied";
  }
  if (c.jobs_opt->count()) render.jobs = WholeNumber("--jobs", c.jobs, 1, kMaxJobs);
  if (c.type_opt->count()) {
    // Looked up first because at() would throw an exception that main reports as an internal error
    // and not as a usage error.
    if (!kTypes.count(c.type)) {
      throw UsageError("--type must be u8, u16, half or float, not \"" + c.type + "\"");
    }
    render.type = kTypes.at(c.type);
  }
  // Has no count() test: the field holds its default when --module is not typed, so the default
  // passes through the same check.
  CheckModuleChoice("--module", render.module);
}

// The render options given, as words of a command line, but --frames (which
// a submission splits into chunks).
std::vector<std::string> PassedOn(const RenderCli& c) {
  // Words follow the order in which the options were declared, not the order typed, and take the
  // long name: "-j 4" is passed on as "--jobs=4".
  std::vector<std::string> words;
  for (const CLI::Option* opt : c.all) {
    // The frames option is recognised by its pointer, so c.all and c.frames_opt must refer to the
    // same object, as AddRenderOptions sees to.
    if (!opt->count() || opt == c.frames_opt) continue;
    // An expected minimum of 0 marks a flag, which is passed on as its bare name because it has no
    // value to attach.
    if (opt->get_expected_min() == 0) {
      words.push_back(opt->get_name());
      continue;
    }
    // NAME=VALUE, so that a value starting with a minus sign stays a value.
    for (const std::string& value : opt->results()) words.push_back(opt->get_name() + "=" + value);
  }
  return words;
}

}  // namespace

// Declares the commands, looks at the words before the command itself, lets CLI11 parse, and then
// checks the values and runs the one command given. The variables bound to options live in this
// function, so they outlast the parse that writes to them.
int main(int argc, char** argv) {
  HoldLibraryMessages();
  // The image library's pools, before anything opens a file, as large as
  // the CPUs this process may use and no larger.
  LimitLibraryThreads(CpuBudget());
  CLI::App app{"Removes black from footage through the DeNoir effect modules on a simulated host."};
  app.name("denoir");
  // Exactly one command is required; leaving it out makes the parse throw the RequiredError that
  // is handled below.
  app.require_subcommand(1);
  app.set_version_flag("--version", SoftwareName());

  RenderCli render;
  CLI::App* r = app.add_subcommand("render", "Render an image or a frame sequence");
  AddRenderOptions(r, render);

  // denoir submit: the render's options, and how to cut the frames into
  // tasks and ask the scheduler for them.
  RenderCli submit_render;
  // The numbers are read as strings, like those of the render, and go into submit after the parse,
  // once WholeNumber has checked them.
  SubmitOptions submit;
  std::string chunk, cpus;
  CLI::App* s = app.add_subcommand(
      "submit", "Render a frame sequence on a Slurm farm: one job array of chunks and a check");
  // Submit has a RenderCli of its own, so the two commands share the declarations but not the
  // fields they fill.
  AddRenderOptions(s, submit_render);
  CLI::Option* chunk_opt =
      s->add_option("-c,--chunk", chunk, "Frames per task (default 10)")->type_name("N");
  s->add_option("-p,--partition", submit.partition, "Slurm partition")->type_name("NAME");
  s->add_option("--time", submit.time, "Time limit of each task, as sbatch takes it")
      ->type_name("LIMIT");
  CLI::Option* cpus_opt =
      s->add_option("--cpus", cpus, "CPUs per task (default: the partition's)")->type_name("N");
  s->add_option("--mem", submit.mem, "Memory per task, as sbatch takes it (e.g. 8G)")
      ->type_name("SIZE");
  // An option bound to a vector would otherwise go on taking the words after it: in "--sbatch X IN
  // OUT" the input and output would be swallowed too. With extra arguments off, each --sbatch
  // takes one word.
  s->add_option("--sbatch", submit.sbatch, "An option for sbatch, passed as it is (repeatable)")
      ->type_name("OPTION")
      ->allow_extra_args(false);
  s->add_option("--logs", submit.logs, "Folder of the tasks' logs")
      ->capture_default_str()
      ->type_name("DIR");
  s->add_flag("--dry-run", submit.dry_run, "Print the batch scripts instead of submitting them");

  std::string check_frames;
  RenderOptions check;
  CLI::App* c = app.add_subcommand(
      "check",
      "Check that every frame's output is there and complete, and name those that are not");
  c->add_option("IN", check.input, "Input image or frame pattern")->type_name("")->required();
  c->add_option("OUT", check.output, "Output image or frame pattern")->type_name("")->required();
  CLI::Option* check_frames_opt =
      c->add_option("-f,--frames", check_frames, "Frames of the sequence (default: IN's on disk)")
          ->type_name("LIST");
  c->add_flag("-q,--quiet", check.quiet, "Only the frames that are not complete");

  std::string info_module;
  CLI::App* i = app.add_subcommand("info", "Describe a module");
  i->add_option("MODULE", info_module, "smart, classic or the path of a module (.so, .aex)")
      ->required()
      ->type_name("");

  std::string demo_dir = "denoir-demo";
  bool demo_force = false;
  CLI::App* d = app.add_subcommand("demo", "Render a synthetic flare through both modules");
  d->add_option("DIR", demo_dir, "Folder for the pictures")->capture_default_str()->type_name("");
  d->add_flag("--force", demo_force, "Write over the demo's files from an earlier run");

  // Each command's usage line, from its options as declared above.
  const std::string tool_usage = ToolUsage(app);
  // The keys must equal the names given to add_subcommand, since the word typed is looked up here.
  // The map is built after all the options are added because the usage lines are read from them.
  const std::map<std::string, std::string> usages = {
      {"render", CommandUsage(*r)},
      {"submit", CommandUsage(*s, r, "render options")},
      {"check", CommandUsage(*c)},
      {"info", CommandUsage(*i)},
      {"demo", CommandUsage(*d)}};

  // The command first, and before it only the tool's own options.
  const int at = CommandIndex(argc, argv);
  // The test against argc comes first, as there is no word to look up when the command is missing.
  const auto found = at < argc ? usages.find(argv[at]) : usages.end();
  const bool command = found != usages.end();
  // Caught before the parse, so that "denoir rendr" is answered with the tool's own message and
  // the list of commands.
  if (at < argc && !command) {
    return UsageFailure("unknown command \"" + std::string(argv[at]) + "\"", tool_usage);
  }
  // Looks at the words before the command and no further. In "denoir --force render" the flag is
  // refused here, although render knows it; after the command it would be left to CLI11.
  for (int k = 1; k < at; ++k) {
    const std::string word = argv[k];
    if (word != "-h" && word != "--help" && word != "--version") {
      return UsageFailure("unknown option \"" + word + "\"", tool_usage);
    }
  }
  const std::string& usage = command ? found->second : tool_usage;
  try {
    // CLI11 reports help and version by throwing as well. Those types and RequiredError derive
    // from ParseError, so their handlers have to stand before its own.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // exit prints the help text and returns the code for the process to end with.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RequiredError& e) {
    // Without a command the error can only concern the missing command, so it is put in plain
    // words. With one, CLI11's message names what is missing.
    return UsageFailure(command ? e.what() : "no command given", usage);
  } catch (const CLI::ParseError& e) {
    return UsageFailure(e.what(), usage);
  }

  try {
    // An App converts to true when it was parsed, so this asks whether render was the command
    // given.
    if (*r) {
      TakeRenderOptions(render);
      // Installed after the values are checked and before any rendering begins, so a usage error
      // returns without it.
      InstallInterruptHandler();
      return RunRender(render.options);
    }
    if (*s) {
      TakeRenderOptions(submit_render);
      // Copied after TakeRenderOptions has filled the options in; taken earlier, the copy would
      // lack the depth, the jobs and the other checked values.
      submit.render = submit_render.options;
      // The same options once more, as words this time, for the command lines of the tasks. The
      // frames are left out there but remain in submit.render.
      submit.render_words = PassedOn(submit_render);
      if (chunk_opt->count())
        submit.chunk = WholeNumber("--chunk", chunk, 1, static_cast<int>(kMaxFrames));
      // Without --cpus the field keeps its starting value, which the help describes as the
      // partition's default.
      if (cpus_opt->count()) submit.cpus = WholeNumber("--cpus", cpus, 1, kMaxJobs);
      return RunSubmit(submit);
    }
    if (*c) {
      if (check_frames_opt->count()) check.frames = check_frames;
      return RunCheck(check);
    }
    if (*i) {
      // Runs before RunInfo, so a mistyped choice is answered with the choices and not with a
      // failure to load.
      CheckModuleChoice("MODULE", info_module);
      return RunInfo(info_module, stdout);
    }
    if (*d) {
      InstallInterruptHandler();
      return RunDemo(demo_dir, demo_force, stdout);
    }
  } catch (const UsageError& e) {
    return UsageFailure(e.what(), usage);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "denoir: internal error: %s\n", e.what());
    return kExitInternal;
  }
  // A fallback for a parse that ends without any command, which require_subcommand(1) already
  // turns into an error.
  return UsageFailure("no command", tool_usage);
}
