/*
 * Turns a library on disk into a Module whose entry point can be called, using the Windows loader
 * or the dl functions. Load takes the entry name and calling form from its caller, while
 * LoadAsHost derives both from the module's property list; Open then does the loading for either.
 * LoadNative tries LoadAsHost first and falls back to a list's single entry for another
 * architecture. The finished Module owns the library and closes it when destroyed, so the entry
 * address is good only while the Module lives.
 */
#include "sim/module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#include <cstring>
#include <vector>

namespace denoir::sim {
namespace {

#ifdef _WIN32
std::string LastError() { return WindowsErrorText(GetLastError()); }
void* OpenLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* FindSymbol(void* lib, const std::string& name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name.c_str()));
}
void CloseLibrary(void* lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
#else
std::string LastError() {
  const char* e = dlerror();
  // dlerror returns null when no error is pending, and a std::string must not be built from null.
  return e ? e : "unknown error";
}
// RTLD_NOW makes an unresolved function fail here, where it can be reported, instead of at its
// first call. RTLD_LOCAL keeps a module's symbols from resolving references in libraries loaded
// later.
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* FindSymbol(void* lib, const std::string& name) { return dlsym(lib, name.c_str()); }
void CloseLibrary(void* lib) { dlclose(lib); }
#endif

}  // namespace

std::unique_ptr<Module> Module::Load(const std::string& path, const std::string& entry_name,
                                     EntryKind kind, std::string* error) {
  return Open(path, entry_name, kind, "", error);
}

std::unique_ptr<Module> Module::Open(const std::string& path, const std::string& entry_name,
                                     EntryKind kind, const std::string& named_by,
                                     std::string* error) {
  void* lib = OpenLibrary(path);
  if (lib == nullptr) {
    *error = "cannot load " + path + ": " + LastError();
    return nullptr;
  }
  void* entry = FindSymbol(lib, entry_name);
  if (entry == nullptr) {
    *error = path + " exports no entry point named " + entry_name + named_by;
    // No Module owns the library yet, so this path must close it itself; once library_ is set the
    // destructor does.
    CloseLibrary(lib);
    return nullptr;
  }
  std::unique_ptr<Module> m(new Module());
  m->library_ = lib;
  m->entry_ = entry;
  m->kind_ = kind;
  m->path_ = path;
  m->entry_name_ = entry_name;
  return m;
}

// The library is opened only after every check on the list has passed, so a module refused for its
// list never gets to run its initialisers.
std::unique_ptr<Module> Module::LoadAsHost(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadModulePipl(path, &bytes, error)) return nullptr;
  PiplInfo list;
  std::string why;
  if (!DecodePipl(bytes.data(), bytes.size(), &list, &why)) {
    *error = path + " has a malformed property list: " + why;
    return nullptr;
  }
  if (list.kind != kEffectKind) {
    *error = path + " is not an effect: its property list's kind is " +
             (list.kind ? "\"" + FourCharText(*list.kind) + "\"" : std::string("missing")) +
             ", not \"eFKT\"";
    return nullptr;
  }
  const std::string code_key = HostCodeKey();
  const auto entry = list.entry_points.find(code_key);
  if (entry == list.entry_points.end()) {
    std::string named;
    for (const auto& [key, name] : list.entry_points) named += (named.empty() ? "" : ", ") + key;
    *error = path + " has no entry point for this host: its property list has no \"" + code_key +
             "\" code property (it has " + (named.empty() ? "none" : named) + ")";
    return nullptr;
  }
  // A list without out_flags2 gives the classic form.
  const bool smart = list.out_flags2 && (*list.out_flags2 & PF_OutFlag2_SUPPORTS_SMART_RENDER) != 0;
  std::unique_ptr<Module> m =
      Open(path, entry->second, smart ? EntryKind::kSmart : EntryKind::kClassic,
           ", the entry its property list names in \"" + code_key + "\"", error);
  if (!m) return nullptr;
  // The list is moved only after Open has returned, because entry points into it.
  m->pipl_ = std::move(list);
  return m;
}

std::unique_ptr<Module> Module::LoadNative(const std::string& path, std::string* error,
                                           std::string* note) {
  note->clear();
  std::unique_ptr<Module> m = LoadAsHost(path, error);
  if (m) return m;
  // Refused. Only when the list is sound and names one entry, for another
  // architecture, is that entry taken.
  std::vector<uint8_t> bytes;
  PiplInfo list;
  std::string why;
  // Failures go to why, so *error keeps LoadAsHost's reason. A list that does name an entry for
  // this host stops here too: LoadAsHost already tried that entry, and its error stands.
  if (!ReadModulePipl(path, &bytes, &why) || !DecodePipl(bytes.data(), bytes.size(), &list, &why) ||
      list.kind != kEffectKind || list.entry_points.size() != 1 ||
      list.entry_points.count(HostCodeKey()) != 0) {
    return nullptr;  // *error says why the host refused it
  }
  const auto& [key, entry] = *list.entry_points.begin();
  const bool smart = list.out_flags2 && (*list.out_flags2 & PF_OutFlag2_SUPPORTS_SMART_RENDER) != 0;
  // From here on a failure replaces *error, since it concerns the entry actually tried; *note
  // stays empty.
  m = Open(path, entry, smart ? EntryKind::kSmart : EntryKind::kClassic,
           ", the entry its property list names in \"" + key + "\"", error);
  if (!m) return nullptr;
  m->pipl_ = std::move(list);
  *note = "its list names no \"" + std::string(HostCodeKey()) + "\" entry for this host; the \"" +
          key + "\" entry " + entry + " is taken, as the simulated host runs every module natively";
  return m;
}

Module::~Module() {
  if (library_) CloseLibrary(library_);
}

// The casts trust kind_, which must match the signature the entry was built with. After Load that
// is the caller's word; otherwise it comes from the list's flags.
PF_Err Module::Call(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                    PF_LayerDef* output, void* extra) const {
  if (kind_ == EntryKind::kSmart) {
    return reinterpret_cast<PF_SmartEntryFunc>(entry_)(cmd, in_data, out_data, params, output,
                                                       extra);
  }
  return reinterpret_cast<PF_ClassicEntryFunc>(entry_)(cmd, in_data, out_data, params, output);
}

std::string ModuleFileName(const std::string& name) {
#ifdef _WIN32
  return name + ".aex";
#else
  return name + ".so";
#endif
}

std::string ExecutableDirectory() {
#ifdef _WIN32
  std::vector<char> buffer(MAX_PATH);
  DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::string path(buffer.data(), n);
  const size_t slash = path.find_last_of("\\/");
#else
  std::vector<char> buffer(PATH_MAX);
  // readlink adds no terminator and returns -1 on failure, so the path is built from the count.
  // Failure leaves it empty, which ends up as "." below.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  std::string path(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
  const size_t slash = path.find_last_of('/');
#endif
  // "/opt/app/run" gives "/opt/app"; a path without a separator gives the current directory.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string InstalledModulePath(const std::string& name) {
  return ExecutableDirectory() + "/" + ModuleFileName(name);
}

std::unique_ptr<Module> LoadInstalled(const std::string& name, std::string* error,
                                      std::string* note) {
  return Module::LoadNative(InstalledModulePath(name), error, note);
}

}  // namespace denoir::sim
