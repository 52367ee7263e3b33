// denoir info on a frei0r plug-in: what its plug-in and parameter
// information say, through the library's own entry points, as a frei0r host
// asks for them.
#include <dlfcn.h>
#include <frei0r.h>

#include <string>

#include "tools/info_parts.h"
#include "tools/render.h"

namespace denoir::cli {
namespace {

// The number comes from the plug-in, so a value outside the four kinds is shown as "unknown"
// instead of ending the listing. The two functions below treat their numbers in the same way.
const char* TypeText(int type) {
  switch (type) {
    case F0R_PLUGIN_TYPE_FILTER:
      return "filter (one input)";
    case F0R_PLUGIN_TYPE_SOURCE:
      return "source (no input)";
    case F0R_PLUGIN_TYPE_MIXER2:
      return "mixer of two inputs";
    case F0R_PLUGIN_TYPE_MIXER3:
      return "mixer of three inputs";
    default:
      return "unknown";
  }
}

const char* ColourModelText(int model) {
  switch (model) {
    case F0R_COLOR_MODEL_BGRA8888:
      return "BGRA8888";
    case F0R_COLOR_MODEL_RGBA8888:
      return "RGBA8888";
    case F0R_COLOR_MODEL_PACKED32:
      return "PACKED32";
    default:
      return "unknown";
  }
}

const char* ParamTypeText(int type) {
  switch (type) {
    case F0R_PARAM_BOOL:
      return "bool";
    case F0R_PARAM_DOUBLE:
      return "double";
    case F0R_PARAM_COLOR:
      return "colour";
    case F0R_PARAM_POSITION:
      return "position";
    case F0R_PARAM_STRING:
      return "string";
    default:
      return "unknown";
  }
}

// The null test has to come first, because a std::string must not be built from a null pointer.
std::string Quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "(none)"; }

}  // namespace

int PrintFrei0r(const std::string& path, std::FILE* out) {
  // RTLD_NOW resolves the library's symbols at once, so an unresolved one is reported here and not
  // in the middle of the listing. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message when read and may return null, so it is called once and the
    // result kept.
    const char* why = dlerror();
    std::fprintf(stderr, "denoir: cannot load %s: %s\n", path.c_str(), why ? why : "no reason");
    return kExitFailed;
  }
  using PluginInfo = void (*)(f0r_plugin_info_t*);
  using ParamInfo = void (*)(f0r_param_info_t*, int);
  const auto plugin_info = reinterpret_cast<PluginInfo>(dlsym(library, "f0r_get_plugin_info"));
  // This one may be missing: the loop below tests it, and the plug-in information is still
  // printed.
  const auto param_info = reinterpret_cast<ParamInfo>(dlsym(library, "f0r_get_param_info"));
  if (plugin_info == nullptr) {
    std::fprintf(stderr, "denoir: %s: exports no f0r_get_plugin_info\n", path.c_str());
    dlclose(library);
    return kExitFailed;
  }
  // Zeroed first, so a text the plug-in does not fill in stays null and prints as "(none)".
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
  row("type", TypeText(info.plugin_type));
  row("colour model", ColourModelText(info.color_model));
  row("frei0r version", std::to_string(info.frei0r_version));
  row("version", std::to_string(info.major_version) + "." + std::to_string(info.minor_version));
  row("explanation", Quoted(info.explanation));
  std::fprintf(out, "\nParameters (%d)\n", info.num_params);
  // The heading prints the count as the plug-in reports it, but at most 256 parameters are listed,
  // which bounds the loop whatever that count is.
  for (int i = 0; i < info.num_params && i < 256 && param_info; ++i) {
    f0r_param_info_t p{};
    param_info(&p, i);
    std::fprintf(out, "  %d  %s %s: %s\n", i, ParamTypeText(p.type), Quoted(p.name).c_str(),
                 p.explanation ? p.explanation : "(no explanation)");
  }
  // Comes after the last print, since the names and explanations are pointers that may lead into
  // the library's own memory.
  dlclose(library);
  return kExitOk;
}

}  // namespace denoir::cli
