// denoir info on a frei0r plug-in: what its plug-in and parameter
// information say, through the library's own entry points, as a frei0r host
// asks for them.
#include <dlfcn.h>
#include <frei0r.h>

#include <cstddef>
#include <string>

#include "tools/base/status.h"
#include "tools/commands/info_parts.h"

namespace denoir::cli {
namespace {

// frei0r's numbered words, by their published values.
constexpr const char* kPluginTypes[] = {"filter (one input)", "source (no input)",
                                        "mixer of two inputs", "mixer of three inputs"};
// The position of each word is its number in frei0r.h, so entries must not be reordered.
constexpr const char* kColourModels[] = {"BGRA8888", "RGBA8888", "PACKED32"};
constexpr const char* kParamTypes[] = {"bool", "double", "colour", "position", "string"};
// Ties the last index of each table to the header's constant, so that a differing value stops the
// build instead of mislabelling a plug-in.
static_assert(F0R_PLUGIN_TYPE_MIXER3 == 3 && F0R_COLOR_MODEL_PACKED32 == 2 &&
              F0R_PARAM_STRING == 4);

// N is deduced from the table, so the bound follows its length. A number outside it, negative ones
// included, gives "unknown": colour model 3 does, as that table ends at 2.
template <size_t N>
const char* Word(const char* const (&words)[N], int value) {
  return value >= 0 && static_cast<size_t>(value) < N ? words[value] : "unknown";
}

// Tests for null first, because building a std::string from a null pointer is undefined.
std::string Quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "(none)"; }

}  // namespace

int PrintFrei0r(const std::string& path, std::FILE* out) {
  // RTLD_NOW resolves the library's symbols at load, so an unresolved function fails here with a
  // message instead of at a later call. RTLD_LOCAL keeps its symbols out of later lookups by other
  // libraries.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // Called once and kept, since dlerror clears its message when read and a second call could
    // return null.
    const char* why = dlerror();
    std::fprintf(stderr, "denoir: cannot load %s: %s\n", path.c_str(), why ? why : "no reason");
    return kExitFailed;
  }
  using PluginInfo = void (*)(f0r_plugin_info_t*);
  using ParamInfo = void (*)(f0r_param_info_t*, int);
  const auto plugin_info = reinterpret_cast<PluginInfo>(dlsym(library, "f0r_get_plugin_info"));
  const auto param_info = reinterpret_cast<ParamInfo>(dlsym(library, "f0r_get_param_info"));
  if (plugin_info == nullptr) {
    std::fprintf(stderr, "denoir: %s: exports no f0r_get_plugin_info\n", path.c_str());
    dlclose(library);
    return kExitFailed;
  }
  // Zeroed first, so that a field the plug-in leaves unset prints as "(none)" or 0.
  f0r_plugin_info_t info{};
  plugin_info(&info);
  std::fprintf(out,
               "frei0r plug-in, for FFmpeg, MLT and the other frei0r hosts (not an effect "
               "module of the compositing host)\n  %s\n\n",
               path.c_str());
  auto row = [&](const char* what, const std::string& value) {
    std::fprintf(out, "  %-16s %s\n", what, value.c_str());
  };
  std::fprintf(out, "Plug-in information\n");
  row("name", Quoted(info.name));
  row("author", Quoted(info.author));
  row("type", Word(kPluginTypes, info.plugin_type));
  row("colour model", Word(kColourModels, info.color_model));
  row("frei0r version", std::to_string(info.frei0r_version));
  row("version", std::to_string(info.major_version) + "." + std::to_string(info.minor_version));
  row("explanation", Quoted(info.explanation));
  std::fprintf(out, "\nParameters (%d)\n", info.num_params);
  // Stops at 256 rows whatever count is reported, and prints none when the library exports no
  // f0r_get_param_info.
  for (int i = 0; i < info.num_params && i < 256 && param_info; ++i) {
    f0r_param_info_t p{};
    param_info(&p, i);
    std::fprintf(out, "  %d  %s %s: %s\n", i, Word(kParamTypes, p.type), Quoted(p.name).c_str(),
                 p.explanation ? p.explanation : "(no explanation)");
  }
  // Closed last because the strings printed above are the plug-in's own pointers, which may lie in
  // the library's memory.
  dlclose(library);
  return kExitOk;
}

}  // namespace denoir::cli
