// A module on the simulated host for the tool: finding and loading it, the
// instances that render through it from set-up to set-down, and the names of
// its commands, error words and flags for messages.
#ifndef DENOIR_TOOLS_MODULE_HOST_H
#define DENOIR_TOOLS_MODULE_HOST_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/effect.h"
#include "sim/host.h"
#include "sim/module.h"
#include "sim/names.h"
#include "sim/pipl.h"

namespace denoir::cli {

// The modules installed beside the tool, by the word that chooses them.
struct InstalledModule {
  const char* choice;
  const char* name;
};
inline constexpr InstalledModule kInstalledModules[] = {
    {"smart", "DeNoir_64"},
    {"classic", "DENOIR"},
};

// "smart" and "classic" name the modules installed beside the tool; anything
// else is a path.
std::string ModulePath(const std::string& choice);

// A module loaded by its property list, and the list.
struct LoadedModule {
  std::unique_ptr<sim::Module> module;
  sim::PiplInfo list;
  // Set when the list names no entry for this host's architecture and the
  // entry of another was taken (DENOIR's list names only the 32-bit one,
  // and the simulated host runs every module natively); says which.
  std::string note;
};

// Loads the module as the host does: reads its property list without running
// it, takes the entry point the list names for this architecture (or, lacking
// one, the list's only other entry), and the calling form from the list's
// smart-render flag. Returns nothing with *error naming the file and the
// reason when the module has no usable list or does not export its entry.
std::optional<LoadedModule> LoadModule(const std::string& choice, std::string* error);

// "512 (PF_Err_INTERNAL_STRUCT_DAMAGED)", the host's words and DENOIR's own.
std::string ErrorWordText(PF_Err err);
// "DENOIR.so: render returned error 512 (PF_Err_INTERNAL_STRUCT_DAMAGED)",
// and after a colon the message the host showed for the command, if any.
std::string CommandFailure(const std::string& module, PF_Cmd cmd, PF_Err err,
                           const std::string& shown = {});
// The host's names of commands ("global setup") and flag bits.
using sim::CommandText;
using sim::FlagName;
using sim::FlagText;
using sim::kOutFlag2Names;
using sim::kOutFlagNames;

// One or more instances of one loaded module on one host, started in the
// host's order (global and parameter setup once for all, then sequence setup
// for each) and stopped in reverse. The smart form renders every frame through
// one instance; the classic form gives each worker an instance of its own.
class Session {
 public:
  Session(sim::Host& host, const sim::Module& module, int instances);
  ~Session();

  // Starts every instance. On failure returns false with *error naming the
  // command and its error word; instances already started are stopped.
  bool Start(std::string* error);
  // Stops every started instance, all of them even when one fails.
  bool Stop(std::string* error);

  sim::Effect& instance(int i) { return *instances_[i]; }
  int instance_count() const { return static_cast<int>(instances_.size()); }
  const sim::Module& module() const { return module_; }

  // What the host's ledger holds against the module once everything is
  // stopped: every misuse and everything left live.
  std::vector<std::string> LedgerViolations();

 private:
  sim::Host& host_;
  const sim::Module& module_;
  sim::Plugin plugin_;  // global setup once, shared by the instances
  std::vector<std::unique_ptr<sim::Effect>> instances_;
  std::vector<bool> started_;
};

// What a debug file split from a module is, and the module beside it if
// there is one: "a debug file (the debug information split from a module),
// not a module; its module is DeNoir_64.so".
std::string DebugFileText(const std::string& path);

// The name of the module's file, for messages.
std::string ModuleLabel(const sim::Module& module);

// Whether the module, its session stopped, left the host as it found it;
// each misuse the host's ledger holds is printed as an internal error of the
// module named label.
bool HostLeftAsFound(sim::Host& host, const std::string& label);

}  // namespace denoir::cli

#endif
