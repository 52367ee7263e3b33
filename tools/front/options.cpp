/*
 * Builds the table that describes the command line: one row of data per option, gathered into a
 * vector per command. Each row carries two plain function pointers, one that writes a checked
 * value into a Request and one that reads the field's starting value as text. Both are generated
 * from a pair of member pointers, the part of the Request and the field within it, and the
 * overloads of Assign and Shown choose the conversion by the field's type. Small builders make the
 * rows and wrappers set their marks. The order of rows matters, because an option may exclude the
 * one right before it.
 */
#include "tools/front/options.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/depth.h"
#include "tools/modules/module_host.h"
#include "tools/pixels/sample_type.h"
#include "tools/render/frames.h"

namespace denoir::cli {
namespace {

// Where a checked value goes: the field of a part of the request, by the
// field's type.
void Assign(bool& to, const Value& v) { to = v.flag; }
// The number travels as a long. The row's low and high, or the int held by its choice, must keep
// it within int before this cast.
void Assign(int& to, const Value& v) { to = static_cast<int>(v.number); }
void Assign(double& to, const Value& v) { to = v.fraction; }
void Assign(std::string& to, const Value& v) { to = v.text; }
void Assign(std::vector<std::string>& to, const Value& v) { to = v.texts; }
// The choice carries the enumerator as its number, so this cast undoes the one in
// SampleTypeChoices.
void Assign(SampleType& to, const Value& v) { to = static_cast<SampleType>(v.number); }
// The inner type picks the overload that converts, so an optional int goes through the int one.
// Overloads for inner types have to be declared above this template, or the call inside it does
// not find them. The optional is filled only when a value is stored, which keeps a typed 0 apart
// from an option that was not given.
template <class T>
void Assign(std::optional<T>& to, const Value& v) {
  T value{};
  Assign(value, v);
  to = value;
}

// A field's value as --help shows it: words and numbers; nothing for the rest.
std::string Shown(const std::string& value) { return value; }
std::string Shown(int value) { return std::to_string(value); }
// A double or bool matches this template exactly and so is not converted to the int overload; its
// default shows as empty text, as does that of an optional or a vector.
template <class T>
std::string Shown(const T&) {
  return {};
}

// The expression reads left to right: first the part of the request, then the field inside that
// part. Each pair of member pointers makes a function of its own, so the row needs no captured
// state.
template <auto kPart, auto kField>
void Store(Request& request, const Value& value) {
  Assign(request.*kPart.*kField, value);
}
// Reads the field from a fresh Request, so the default in the help is the struct's own initializer
// and cannot drift from it: for the demo's DIR it gives "denoir-demo".
template <auto kPart, auto kField>
std::string Initial() {
  return Shown(Request{}.*kPart.*kField);
}

// The field an option's value goes to.
struct Field {
  // Both pointers are null in the rows of --help and --version, which are made with an empty Field
  // and store nothing.
  void (*store)(Request&, const Value&);
  std::string (*initial)();
};
template <auto kPart, auto kField>
constexpr Field kTo{&Store<kPart, kField>, &Initial<kPart, kField>};

template <auto kField>
constexpr Field kRender = kTo<&Request::render, kField>;
template <auto kField>
constexpr Field kSubmit = kTo<&Request::submit, kField>;
// render and check are both RenderOptions, so the field alone does not say where a value goes:
// &RenderOptions::input lands in request.render through kRender and in request.check through this
// one.
template <auto kField>
constexpr Field kCheck = kTo<&Request::check, kField>;

// Sets what every kind of option has. The range, the choices and the yes-or-no marks keep the
// defaults of Option until a builder or wrapper changes them.
Option Make(const char* names, Takes takes, const char* word, const char* help, Field to) {
  Option o;
  o.names = names;
  o.takes = takes;
  o.word = word;
  o.help = help;
  o.store = to.store;
  o.initial = to.initial;
  return o;
}

// The kinds of option, as the table below declares them.
Option Flag(const char* names, const char* help, Field to) {
  return Make(names, Takes::kFlag, "", help, to);
}
Option Text(const char* names, const char* word, const char* help, Field to) {
  return Make(names, Takes::kText, word, help, to);
}
// Assign replaces the whole vector, so all the repeats of the option must arrive together in one
// Value.
Option Texts(const char* names, const char* word, const char* help, Field to) {
  return Make(names, Takes::kTexts, word, help, to);
}
// The bounds are kept as data so that the help and the check read the same pair: --jobs, with 1
// and kMaxJobs, shows "1 to 1024" for {range}.
Option Whole(const char* names, const char* word, long low, long high, const char* help, Field to) {
  Option o = Make(names, Takes::kWhole, word, help, to);
  o.low = low;
  o.high = high;
  return o;
}
// Leaves low and high at 0, because the kind itself fixes the range at 0 to 1.
Option Fraction(const char* names, const char* word, const char* help, Field to) {
  return Make(names, Takes::kFraction, word, help, to);
}
// The word stays empty since the choices make it, as in "8|16|32". The vector is taken by value
// and moved, so a shared list such as kAlphas is copied and stays intact.
Option OneOf(const char* names, std::vector<Choice> choices, const char* help, Field to) {
  Option o = Make(names, Takes::kChoice, "", help, to);
  o.choices = std::move(choices);
  return o;
}
// "smart" and "classic" name the modules installed beside the tool.
Option Module(const char* names, const char* help, Field to) {
  Option o = Make(names, Takes::kModule, "PATH", help, to);
  // The value is 0 for each of them: a module is stored as text, whether choice or path, so no
  // number is needed. The module's name becomes the note.
  for (const InstalledModule& m : kInstalledModules) o.choices.push_back({m.choice, m.name, 0});
  return o;
}
// The option with one of its yes-or-no fields set.
template <bool Option::*kField>
Option With(Option o) {
  // Takes and returns the option by value, so the wrappers fit around any builder and around each
  // other.
  o.*kField = true;
  return o;
}
constexpr Option (*Required)(Option) = &With<&Option::required>;
constexpr Option (*ShowingDefault)(Option) = &With<&Option::show_default>;
// Refers to whatever row stands directly before it. A row put between --straight and --premultiply
// would become the excluded one.
constexpr Option (*ExcludingPrevious)(Option) = &With<&Option::excludes_previous>;
constexpr Option (*PerTask)(Option) = &With<&Option::per_task>;

// The render depths by their bits and the sample types by their words, as
// the two vocabularies name them.
std::vector<Choice> DepthChoices() {
  std::vector<Choice> choices;
  for (const sim::Depth depth : sim::kDepths) {
    // The bits serve as both word and value: typing 16 stores the number 16.
    choices.push_back({std::to_string(sim::Bits(depth)), "", sim::Bits(depth)});
  }
  return choices;
}
std::vector<Choice> SampleTypeChoices() {
  std::vector<Choice> choices;
  for (const SampleFacts& facts : SampleTable::kRows) {
    // The rows' order in the sample table is the order in which the choices are listed.
    choices.push_back({facts.word, "", static_cast<int>(facts.type)});
  }
  return choices;
}
// Whether the input's colour is associated (premultiplied).
const std::vector<Choice> kAlphas = {{"straight", "", 0}, {"premultiplied", "", 1}};

// The render's options, on render and submit.
const std::vector<Option> kRenderOptions = {
    Required(Text("IN", "", "Input image or movie; may hold a frame pattern (####, @@@@ or %04d)",
                  kRender<&RenderOptions::input>)),
    Required(Text("OUT", "", "Output image; a frame pattern when IN has one or is a movie",
                  kRender<&RenderOptions::output>)),
    ShowingDefault(Module("-m,--module", "{choices}", kRender<&RenderOptions::module>)),
    OneOf("-d,--depth", DepthChoices(), "Render depth {choices} (default: the file's)",
          kRender<&RenderOptions::depth>),
    Fraction("--blend", "0..1", "Classic: Blend With Original, 0..1 (default 0)",
             kRender<&RenderOptions::blend>),
    Text("--downsample", "X[,Y]", "Classic: downsampling X or X,Y, as 1/2 or 1/2,1/3",
         kRender<&RenderOptions::downsample>),
    PerTask(Text("-f,--frames", "LIST", "Frames of a sequence: 1-240, 1,5,9, 1-240x2 or mixed",
                 kRender<&RenderOptions::frames>)),
    Whole("-j,--jobs", "N", 1, kMaxJobs,
          "Frames rendered at once, {range} (default: CPUs, as many as memory holds)",
          kRender<&RenderOptions::jobs>),
    OneOf("-t,--type", SampleTypeChoices(), "Output sample type {choices} (default: the input's)",
          kRender<&RenderOptions::type>),
    Text("-l,--layer", "NAME", "Layer to render (default: the unnamed RGBA or the first)",
         kRender<&RenderOptions::layer>),
    Flag("--straight", "EXR: keep straight colour (default: premultiplied)",
         kRender<&RenderOptions::straight>),
    ExcludingPrevious(Flag("--premultiply", "EXR: colour multiplied by alpha (the default)",
                           kRender<&RenderOptions::premultiply>)),
    OneOf("--input-alpha", kAlphas,
          "How IN stores colour, where the file says otherwise: {choices} (default: the file's "
          "convention or tag)",
          kRender<&RenderOptions::input_associated>),
    Flag("--clamp-alpha", "Clamp float results' alpha to 0..1",
         kRender<&RenderOptions::clamp_alpha>),
    Flag("--keep-date", "Keep the input's DateTime (default: now)",
         kRender<&RenderOptions::keep_date>),
    Flag("--force", "Overwrite existing outputs", kRender<&RenderOptions::force>),
    ExcludingPrevious(Flag("--skip-existing",
                           "Render only frames whose output is not there yet (or not complete)",
                           kRender<&RenderOptions::skip_existing>)),
    Flag("-q,--quiet", "Only errors", kRender<&RenderOptions::quiet>),
};

// denoir submit's own: how to cut the frames into tasks and ask the
// scheduler for them.
const std::vector<Option> kSubmitOptions = {
    Whole("-c,--chunk", "N", 1, static_cast<long>(kMaxFrames),
          "Frames per task (default {default})", kSubmit<&SubmitOptions::chunk>),
    Text("-p,--partition", "NAME", "Slurm partition", kSubmit<&SubmitOptions::partition>),
    Text("--time", "LIMIT", "Time limit of each task, as sbatch takes it",
         kSubmit<&SubmitOptions::time>),
    Whole("--cpus", "N", 1, kMaxJobs, "CPUs per task (default: the partition's)",
          kSubmit<&SubmitOptions::cpus>),
    Text("--mem", "SIZE", "Memory per task, as sbatch takes it (e.g. 8G)",
         kSubmit<&SubmitOptions::mem>),
    Texts("--sbatch", "OPTION", "An option for sbatch, passed as it is (repeatable)",
          kSubmit<&SubmitOptions::sbatch>),
    ShowingDefault(
        Text("--logs", "DIR", "Folder of the tasks' logs", kSubmit<&SubmitOptions::logs>)),
    Flag("--dry-run", "Print the batch scripts instead of submitting them",
         kSubmit<&SubmitOptions::dry_run>),
};

// Stores into the request's check part, so nothing typed here reaches the render's fields. IN
// stands before OUT because the usage line lists positionals in table order.
const std::vector<Option> kCheckOptions = {
    Required(Text("IN", "", "Input image, frame pattern or movie", kCheck<&RenderOptions::input>)),
    Required(Text("OUT", "", "Output image or frame pattern", kCheck<&RenderOptions::output>)),
    Text("-f,--frames", "LIST", "Frames of the sequence (default: IN's on disk)",
         kCheck<&RenderOptions::frames>),
    Flag("-q,--quiet", "Only the frames that are not complete", kCheck<&RenderOptions::quiet>),
};

const std::vector<Option> kInfoOptions = {
    Required(Module("MODULE", "{words} (.so, .aex)", kTo<&Request::info, &InfoRequest::module>)),
};

// DIR is not marked as required, so the usage line puts it in brackets and the request's own
// folder name stands when it is left out.
const std::vector<Option> kDemoOptions = {
    ShowingDefault(
        Text("DIR", "", "Folder for the pictures", kTo<&Request::demo, &DemoRequest::dir>)),
    Flag("--force", "Write over the demo's files from an earlier run",
         kTo<&Request::demo, &DemoRequest::force>),
};

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Its commands hold the addresses of the vectors above, so it must not be read from
// another file's static initializer, which may run before those vectors are filled. Submit shares
// the render's vector, and its render options therefore land in Request::render.
const Tool& TheTool() {
  static const Tool tool = {
      "denoir",
      "Removes black from footage through the DeNoir effect modules on a simulated host.",
      {Make("-h,--help", Takes::kHelp, "", "Print this help message and exit", {}),
       Make("--version", Takes::kVersion, "", "Display program version information and exit", {})},
      {{CommandId::kRender, "render", "Render an image or a frame sequence", &kRenderOptions},
       {CommandId::kSubmit, "submit",
        "Render a frame sequence on a Slurm farm: one job array of chunks and a check",
        &kSubmitOptions, &kRenderOptions, "render options"},
       {CommandId::kCheck, "check",
        "Check that every frame's output is there and complete, and name those that are not",
        &kCheckOptions},
       {CommandId::kInfo, "info", "Describe a module", &kInfoOptions},
       {CommandId::kDemo, "demo", "Render a synthetic flare through both modules", &kDemoOptions}},
  };
  return tool;
}

}  // namespace denoir::cli
