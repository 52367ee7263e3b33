/*
 * Turns a module choice into a loaded module and runs its instances from set-up to set-down.
 * LoadModule resolves the path, sniffs the format, checks ELF files against their headers and for
 * a property list beside them, and then lets sim::Module load the file. A Session is built on the
 * loaded module and a host, which it holds by reference, so both must outlive it. Start sends the
 * set-up commands, Stop the set-down ones, and the host's ledger is read after that. Failures
 * reach the caller as text built by the message helpers here.
 */
#include "tools/modules/module_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "classic/error_words.h"
#include "tools/modules/elf_file.h"
#include "tools/modules/module_format.h"

namespace denoir::cli {

std::string ModulePath(const std::string& choice) {
  // The words match exactly, case included, so "Smart" is taken as a path.
  for (const InstalledModule& m : kInstalledModules) {
    if (choice == m.choice) return sim::InstalledModulePath(m.name);
  }
  return choice;
}

std::optional<LoadedModule> LoadModule(const std::string& choice, std::string* error) {
  const std::string path = ModulePath(choice);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = "cannot load " + path + ": " +
             (std::filesystem::exists(path, ec) ? "not a module file" : "no such file");
    return std::nullopt;
  }
  // The file's kind first, so that a picture or a Windows module is named
  // as such rather than by the loader's complaint about it.
  uint8_t head[4] = {};
  size_t head_size = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot load " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  head_size = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // A file shorter than four bytes gives a smaller head_size; an empty one gives 0 and is refused
  // as not a module.
  const ModuleFormat format = SniffModuleFormat(head, head_size);
  if (format == ModuleFormat::kNone) {
    *error = "cannot load " + path + ": not a module";
    return std::nullopt;
  }
  if (format != NativeModuleFormat()) {
    *error = "cannot load " + path + ": it is one of the " + ModuleFormatText(format) +
             ", and this host runs " + ModuleFormatText(NativeModuleFormat()) +
             " (denoir info describes it)";
    return std::nullopt;
  }
  if (format == ModuleFormat::kElf) {
    // Held against its own headers before the loader maps it, and named for
    // what it is when it is a library of another kind.
    ElfFacts facts;
    if (!CheckElfFile(path, &facts, error)) return std::nullopt;
    std::error_code missing;
    // The debug and frei0r tests come before the property list test, so that such a file gets the
    // more exact message even when it has no list either.
    if (facts.debug_file) {
      *error = "cannot load " + path + ": " + DebugFileText(path);
    } else if (facts.frei0r) {
      *error = "cannot load " + path +
               ": it is a frei0r plug-in, for FFmpeg, MLT and the other frei0r hosts, not an "
               "effect module (denoir info describes it)";
    } else if (!std::filesystem::exists(sim::PiplPathBeside(path), missing)) {
      *error = "cannot load " + path + ": not an effect module (a library without a property " +
               "list; a module's is the file " + sim::PiplPathBeside(path) + ")";
    } else {
      // The test after this chain takes text in *error as a refusal, so whatever the caller left
      // there must go first.
      error->clear();
    }
    if (!error->empty()) return std::nullopt;
  }
  LoadedModule loaded;
  loaded.module = sim::Module::LoadNative(path, error, &loaded.note);
  if (!loaded.module) return std::nullopt;
  loaded.list = *loaded.module->property_list();
  return loaded;
}

std::string DebugFileText(const std::string& path) {
  std::string text = "a debug file (the debug information split from a module), not a module";
  const std::string suffix = ".debug";
  std::error_code ec;
  // The path must be longer than the suffix, so a file called just ".debug" does not yield an
  // empty module path. "DENOIR.so.debug" yields "DENOIR.so", which is named if it is a regular
  // file.
  if (path.size() > suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
      std::filesystem::is_regular_file(path.substr(0, path.size() - suffix.size()), ec)) {
    text += "; its module is " + path.substr(0, path.size() - suffix.size());
  }
  return text;
}

std::string ErrorWordText(PF_Err err) {
  if (err == classic::kErrTableOutOfMemory) {
    return std::to_string(err) + " (" + classic::kErrTableOutOfMemoryName + ")";
  }
  return sim::ErrorWordText(err);
}

std::string CommandFailure(const std::string& module, PF_Cmd cmd, PF_Err err,
                           const std::string& shown) {
  return module + ": " + CommandText(cmd) + " returned error " + ErrorWordText(err) +
         (shown.empty() ? "" : ": " + shown);
}

std::string ModuleLabel(const sim::Module& module) {
  return std::filesystem::path(module.path()).filename().string();
}

Session::Session(sim::Host& host, const sim::Module& module, int instances)
    : host_(host), module_(module), plugin_(host, module) {
  // started_ runs parallel to instances_: entry i says whether Stop still owes instance i its
  // set-down.
  for (int i = 0; i < instances; ++i) {
    instances_.push_back(std::make_unique<sim::Effect>(plugin_));
    started_.push_back(false);
  }
}

Session::~Session() {
  std::string ignored;
  Stop(&ignored);
}

bool Session::Start(std::string* error) {
  // failed tracks which command an error belongs to. Load covers both global and parameter setup,
  // so an error after global setup has succeeded is put down to parameter setup.
  PF_Cmd failed = PF_Cmd_GLOBAL_SETUP;
  PF_Err err = plugin_.Load();
  if (err != PF_Err_NONE && plugin_.global_set_up()) failed = PF_Cmd_PARAMS_SETUP;
  for (size_t i = 0; err == PF_Err_NONE && i < instances_.size(); ++i) {
    // Marked before the call, so an instance whose sequence setup fails is also sent sequence
    // setdown by Stop.
    started_[i] = true;
    failed = PF_Cmd_SEQUENCE_SETUP;
    err = instances_[i]->SequenceSetup();
  }
  if (err) {
    *error = CommandFailure(ModuleLabel(module_), failed, err);
    std::string ignored;
    Stop(&ignored);
    return false;
  }
  return true;
}

bool Session::Stop(std::string* error) {
  bool ok = true;
  // Keeps the first error. The set-down call is an argument of send, so it runs even when an
  // earlier one has failed.
  auto send = [&](PF_Cmd cmd, PF_Err err) {
    if (err && ok) {
      *error = CommandFailure(ModuleLabel(module_), cmd, err);
      ok = false;
    }
  };
  for (size_t i = instances_.size(); i-- > 0;) {
    if (!started_[i]) continue;
    // Cleared before the call, so a later Stop, such as the destructor's, does not set this
    // instance down again. Unload below is called on each Stop.
    started_[i] = false;
    send(PF_Cmd_SEQUENCE_SETDOWN, instances_[i]->SequenceSetdown());
  }
  send(PF_Cmd_GLOBAL_SETDOWN, plugin_.Unload());
  return ok;
}

std::vector<std::string> Session::LedgerViolations() {
  host_.CheckBalanced();
  return host_.Violations();
}

// Prints to stderr and returns true when the ledger is empty; the violations do not go back to the
// caller.
bool HostLeftAsFound(sim::Host& host, const std::string& label) {
  host.CheckBalanced();
  const std::vector<std::string> violations = host.Violations();
  for (const std::string& v : violations) {
    std::fprintf(stderr, "denoir: internal error: %s misused the host: %s\n", label.c_str(),
                 v.c_str());
  }
  return violations.empty();
}

}  // namespace denoir::cli
