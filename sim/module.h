// A plug-in module loaded from its file as the host loads it: a dynamic
// library whose entry point is looked up by its exported name.
#ifndef DENOIR_SIM_MODULE_H
#define DENOIR_SIM_MODULE_H

#include <memory>
#include <optional>
#include <string>

#include "host/pf_entry.h"
#include "sim/pipl.h"

namespace denoir::sim {

// The two calling forms: the smart entry takes `extra`, the classic one does not.
enum class EntryKind { kSmart, kClassic };

class Module {
 public:
  // Loads the library at path and resolves entry_name. Returns null and sets
  // *error when either fails.
  static std::unique_ptr<Module> Load(const std::string& path, const std::string& entry_name,
                                      EntryKind kind, std::string* error);
  // Loads the module at path as the host does: reads its property list
  // without running its code, checks that the list describes an effect
  // ("eFKT"), and resolves the entry point named by the list's code property
  // for this host's architecture (HostCodeKey()). The calling form follows
  // from the list: smart when "eGL2" declares PF_OutFlag2_SUPPORTS_SMART_RENDER,
  // classic otherwise. Returns null, with *error saying which, when the module
  // has no list, the list is malformed, describes no effect, names no entry
  // for this architecture, or the library does not export that entry.
  static std::unique_ptr<Module> LoadAsHost(const std::string& path, std::string* error);
  // As LoadAsHost; but a module whose list names exactly one entry, for
  // another architecture (a 32-bit module's list may name only its own), is loaded by
  // that entry's name, since the simulated host runs every module built for
  // its own system. *note then says so; it is cleared otherwise.
  static std::unique_ptr<Module> LoadNative(const std::string& path, std::string* error,
                                            std::string* note);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  EntryKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const std::string& entry_name() const { return entry_name_; }
  // The property list the module was loaded by; null after Load.
  const PiplInfo* property_list() const { return pipl_ ? &*pipl_ : nullptr; }

  // Calls the entry point; extra is dropped for the classic form.
  PF_Err Call(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output, void* extra) const;

 private:
  Module() = default;
  // Load, with named_by telling where entry_name came from in the error.
  static std::unique_ptr<Module> Open(const std::string& path, const std::string& entry_name,
                                      EntryKind kind, const std::string& named_by,
                                      std::string* error);
  void* library_ = nullptr;
  void* entry_ = nullptr;
  EntryKind kind_ = EntryKind::kSmart;
  std::string path_, entry_name_;
  std::optional<PiplInfo> pipl_;
};

// The file name of a module as built for this system: "Name" becomes
// Name.so on Linux and Name.aex on Windows.
std::string ModuleFileName(const std::string& name);

// The folder of the running executable, where the modules are installed.
std::string ExecutableDirectory();

// The module of this name installed beside the running executable, and that
// module loaded as LoadNative loads one.
std::string InstalledModulePath(const std::string& name);
std::unique_ptr<Module> LoadInstalled(const std::string& name, std::string* error,
                                      std::string* note);

}  // namespace denoir::sim

#endif
