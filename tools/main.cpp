// The denoir command line: render, info and demo.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tools/demo.h"
#include "tools/info.h"
#include "tools/render.h"

namespace {

using namespace denoir::cli;

constexpr char kUsage[] = "usage: denoir render|info|demo ... (denoir --help tells more)";
constexpr char kRenderUsage[] =
    "usage: denoir render [--module smart|classic|PATH] [--depth 8|16|32] [--blend 0..1]\n"
    "                     [--downsample X[,Y]] [--frames LIST] [--jobs N]\n"
    "                     [--type u8|u16|half|float] [--layer NAME] [--straight]\n"
    "                     [--clamp-alpha] [--keep-date] [--force] [--quiet] IN OUT";
constexpr char kInfoUsage[] = "usage: denoir info MODULE";
constexpr char kDemoUsage[] = "usage: denoir demo [DIR]";

int UsageFailure(const std::string& message, const char* usage) {
  std::fprintf(stderr, "denoir: %s\n%s\n", message.c_str(), usage);
  return kExitUsage;
}

// The subcommand the command line names, for the usage line of an error.
const char* UsageFor(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "render") == 0) return kRenderUsage;
    if (std::strcmp(argv[i], "info") == 0) return kInfoUsage;
    if (std::strcmp(argv[i], "demo") == 0) return kDemoUsage;
  }
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Removes black from footage through the DeNoir effect modules on a simulated host."};
  app.require_subcommand(1);

  RenderOptions render;
  int depth = 0, jobs = 0;
  double blend = 0;
  std::string downsample, frames, type, layer;
  CLI::App* r = app.add_subcommand("render", "Render an image or a frame sequence");
  r->add_option("IN", render.input, "Input image; may hold a frame pattern (#### or %04d)")
      ->required();
  r->add_option("OUT", render.output, "Output image; a frame pattern when IN has one")->required();
  r->add_option("-m,--module", render.module,
                "smart (DeNoir_64), classic (DENOIR) or the path of a module")
      ->capture_default_str();
  CLI::Option* depth_opt =
      r->add_option("-d,--depth", depth, "Render depth 8, 16 or 32 (default: the file's)")
          ->check(CLI::IsMember({8, 16, 32}));
  CLI::Option* blend_opt =
      r->add_option("--blend", blend, "Classic: Blend With Original, 0..1 (default 0)")
          ->check(CLI::Range(0.0, 1.0));
  CLI::Option* down_opt = r->add_option("--downsample", downsample,
                                        "Classic: downsampling X or X,Y, as 1/2 or 1/2,1/3");
  CLI::Option* frames_opt =
      r->add_option("-f,--frames", frames, "Frames of a sequence: 1-240, 1,5,9 or mixed");
  CLI::Option* jobs_opt =
      r->add_option("-j,--jobs", jobs,
                    "Frames rendered at once (default: cores, as many as memory holds)")
          ->check(CLI::PositiveNumber);
  const std::map<std::string, SampleType> types = {{"u8", SampleType::kU8},
                                                   {"u16", SampleType::kU16},
                                                   {"half", SampleType::kHalf},
                                                   {"float", SampleType::kFloat}};
  CLI::Option* type_opt =
      r->add_option("-t,--type", type, "Output sample type (default: the input's)")
          ->check(CLI::IsMember({"u8", "u16", "half", "float"}));
  CLI::Option* layer_opt = r->add_option(
      "-l,--layer", layer, "Layer to render (default: the unnamed RGBA or the first)");
  r->add_flag("--straight", render.straight, "EXR: keep straight colour (default: premultiplied)");
  r->add_flag("--premultiply", render.premultiply, "EXR: colour multiplied by alpha (the default)");
  r->add_flag("--clamp-alpha", render.clamp_alpha, "Clamp float results' alpha to 0..1");
  r->add_flag("--keep-date", render.keep_date, "Keep the input's DateTime (default: now)");
  r->add_flag("--force", render.force, "Overwrite existing outputs");
  r->add_flag("-q,--quiet", render.quiet, "Only errors");

  std::string info_module;
  CLI::App* i = app.add_subcommand("info", "Describe a module");
  i->add_option("MODULE", info_module, "smart, classic or the path of a module")->required();

  std::string demo_dir = "denoir-demo";
  CLI::App* d = app.add_subcommand("demo", "Render a synthetic flare through both modules");
  d->add_option("DIR", demo_dir, "Folder for the pictures")->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageFailure(e.what(), UsageFor(argc, argv));
  }

  if (*r) {
    if (depth_opt->count()) render.depth = depth;
    if (blend_opt->count()) render.blend = blend;
    if (down_opt->count()) render.downsample = downsample;
    if (frames_opt->count()) render.frames = frames;
    if (jobs_opt->count()) render.jobs = jobs;
    if (type_opt->count()) render.type = types.at(type);
    if (layer_opt->count()) render.layer = layer;
    InstallInterruptHandler();
  }
  try {
    if (*r) return RunRender(render);
    if (*i) return RunInfo(info_module, stdout);
    if (*d) {
      InstallInterruptHandler();
      return RunDemo(demo_dir, stdout);
    }
  } catch (const UsageError& e) {
    return UsageFailure(e.what(), kRenderUsage);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "denoir: internal error: %s\n", e.what());
    return kExitInternal;
  }
  return UsageFailure("no command", kUsage);
}
