// denoir info on a Windows module read from its file.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/pipl.h"
#include "tools/base/status.h"
#include "tools/commands/info_parts.h"
#include "tools/modules/module_format.h"
#include "tools/modules/module_host.h"
#include "tools/modules/pe_file.h"

namespace denoir::cli {
namespace {

// The code key of a machine's entry in a property list.
const char* CodeKeyOf(uint16_t machine) {
  // A null result means that no key is known for the machine; PrintPeModule then treats the list
  // as having no entry for it.
  switch (machine) {
    case kPeMachineX64:
      return sim::kCodeKeyX64;
    case kPeMachineX86:
      return sim::kCodeKeyX86;
    default:
      return nullptr;
  }
}

// The separator goes in only once there is text, so two items give "a, b" and an empty list gives
// "none".
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

}  // namespace

// Everything that can refuse the file comes before the first line of the report, so those failures
// print to stderr alone. They also return before *can_run is assigned, so the caller must set it
// beforehand, as RunInfo does with false.
int PrintPeModule(const std::string& path, const std::vector<uint8_t>& bytes, bool* can_run,
                  std::FILE* out) {
  PeFile pe;
  std::string error;
  if (!ReadPe(bytes.data(), bytes.size(), &pe, &error)) {
    std::fprintf(stderr, "denoir: %s: damaged Windows module: %s\n", path.c_str(), error.c_str());
    return kExitFailed;
  }
  if (pe.debug_file) {
    std::fprintf(stderr, "denoir: %s: %s\n", path.c_str(), DebugFileText(path).c_str());
    return kExitFailed;
  }
  const PeResource* resource = nullptr;
  if (!FindPiplResource(pe, &resource, &error)) {
    std::fprintf(stderr, "denoir: %s: %s\n", path.c_str(), error.c_str());
    return kExitFailed;
  }
  sim::PiplInfo list;
  // The list is decoded straight from the file's bytes at the resource's offset, so nothing of the
  // module is loaded or run for it.
  if (!sim::DecodePipl(bytes.data() + resource->offset, resource->size, &list, &error)) {
    std::fprintf(stderr, "denoir: %s: its property list (resource PIPL %s) is damaged: %s\n",
                 path.c_str(), PrintableName(resource->name).c_str(), error.c_str());
    return kExitFailed;
  }

  auto row = [&](const char* what, const std::string& value) {
    std::fprintf(out, "  %-16s %s\n", what, value.c_str());
  };
  std::fprintf(out, "%s\n  %s\n", std::filesystem::path(path).filename().string().c_str(),
               path.c_str());
  row("format", std::string(pe.pe32_plus ? "PE32+ (64-bit)" : "PE32 (32-bit)") + " Windows " +
                    (pe.dll ? "dynamic library" : "program, not a dynamic library"));
  row("machine", PeMachineText(pe.machine));
  row("code at load",
      pe.entry_point ? "an attach hook at " + Hex(pe.entry_point, 8) : "none (no entry point)");
  // These are copies made printable for display. The check of the entry point further down
  // searches pe.exports itself, so that names are compared exactly as stored.
  std::vector<std::string> exports;
  for (const std::string& e : pe.exports) exports.push_back(PrintableName(e));
  // Exports without a name cannot be listed, so they are added as one item with their count.
  if (pe.exports_by_ordinal_only) {
    exports.push_back(std::to_string(pe.exports_by_ordinal_only) + " by number only");
  }
  row("exports", Joined(exports));
  std::vector<std::string> imports;
  for (const PeImport& i : pe.imports) {
    imports.push_back(PrintableName(i.library) + " (" + std::to_string(i.functions) +
                      (i.functions == 1 ? " function)" : " functions)"));
  }
  row("imports", Joined(imports));
  std::vector<std::string> resources;
  for (const PeResource& r : pe.resources) {
    // Type 24 is the side-by-side manifest, the one numbered type a module holds.
    resources.push_back((r.type == "24" ? "manifest" : r.type) + " " + r.name + " (language " +
                        std::to_string(r.language) + ", " + std::to_string(r.size) + " bytes)");
  }
  row("resources", Joined(resources));

  std::fprintf(out, "\n");
  PrintList(list, out);
  int status = kExitOk;
  const char* key = CodeKeyOf(pe.machine);
  // With no key the search is skipped and the end iterator stands in, which avoids building a map
  // key from a null pointer and leads to the same message as a key that is not found.
  const auto entry = key ? list.entry_points.find(key) : list.entry_points.end();
  if (entry == list.entry_points.end()) {
    // The four %s after "no entry point for" are the machine and, when a key is known, that key in
    // brackets and quotes; without a key the last three are empty.
    std::fprintf(out,
                 "  PROBLEM: the list names no entry point for %s%s%s%s: a host finds "
                 "nothing to call\n",
                 PeMachineText(pe.machine).c_str(), key ? " (\"" : "", key ? key : "",
                 key ? "\")" : "");
    // A list that leads to no callable entry is a failure of the module, yet the function goes on,
    // so the closing note on run time can still appear. RunInfo sees the status and does not load
    // the module.
    status = kExitFailed;
  } else if (std::find(pe.exports.begin(), pe.exports.end(), entry->second) == pe.exports.end()) {
    // Reached only when the entry was found, so key is not null here or in the branch below.
    std::fprintf(out,
                 "  PROBLEM: the list's entry \"%s\" names %s, which the module does not "
                 "export\n",
                 key, PrintableName(entry->second).c_str());
    status = kExitFailed;
  } else {
    std::fprintf(out, "  (the entry \"%s\" is the module's export %s)\n", key,
                 PrintableName(entry->second).c_str());
  }

  *can_run = NativeModuleFormat() == ModuleFormat::kPe && pe.machine == NativePeMachine();
  // Depends only on the host and the machine, not on status: it takes a host whose native format
  // is PE and a module built for that host's own machine. A 32-bit x86 module on a 64-bit x64 host
  // therefore gets the note as well.
  if (!*can_run) {
    std::fprintf(out,
                 "\nAt run time\n  not shown: the about text, the parameters and the words of "
                 "global setup come from\n  running the module, which only Windows on %s (or "
                 "Wine) does; this host\n  runs %s natively\n",
                 PeMachineText(pe.machine).c_str(), ModuleFormatText(NativeModuleFormat()));
  }
  return status;
}

}  // namespace denoir::cli
