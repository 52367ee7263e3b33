/*
 * Prints the report of denoir info, choosing by a file's first four bytes how much of it can be
 * shown. RunInfo settles the path and the format first; a frei0r plug-in leaves for its own
 * printer, and a Windows module has its file report printed before the question of running it
 * comes up. Whatever this host can run is then loaded into a LoadedModule, and PrintRunTime
 * starts, queries and stops its module and sets the results against its property list with
 * Compare. The report goes to the out stream, reasons for failure to stderr.
 */
#include "tools/commands/info.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/pipl.h"
#include "tools/base/status.h"
#include "tools/commands/info_parts.h"
#include "tools/modules/elf_file.h"
#include "tools/modules/module_format.h"
#include "tools/modules/module_host.h"
#include "tools/modules/pe_file.h"

namespace denoir::cli {

// digits is a minimum width, not a limit: Hex(0x1F, 4) gives "0x001F", while a value that needs
// more digits is printed whole. Eight digits, the prefix and the terminator take 11 of the 16
// bytes; a much larger digits would be cut short by snprintf.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

namespace {

// Indexed by the stage number of an unpacked version, so the order matters. VersionText masks the
// stage with 3, which keeps the index inside these four entries; a change in their number needs
// another mask.
constexpr const char* kStageNames[] = {"develop", "alpha", "beta", "release"};

// "MAJOR.MINOR.FIX STAGE, build N (0xWORD)", e.g. "2.0.3 release, build 1".
std::string VersionText(uint32_t word) {
  const sim::PackedVersion v = sim::UnpackVersion(word);
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.fix) +
         " " + kStageNames[v.stage & 3] + ", build " + std::to_string(v.build) + " (" +
         Hex(word, 8) + ")";
}

std::string FlagsLine(uint32_t word, const std::vector<FlagName>& names) {
  return Hex(word, 8) + ": " + FlagText(word, names);
}

// PF_Fixed is 16.16 fixed point, so dividing by 65536 gives the value: 98304 prints as "1.5" and
// 65536 as "1", since %g drops trailing zeros.
std::string Fixed(PF_Fixed v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v / 65536.0);
  return text;
}

// The about text with the host's line breaks (a lone carriage return) as
// new lines, indented.
std::string Indented(const std::string& text) {
  // The first line gets its indent here and later ones get theirs with the break, so "a\rb"
  // becomes two lines of two spaces and a letter, with no newline at the end; the caller adds
  // that.
  std::string out = "  ";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A carriage return and line feed together are one break: the line feed is skipped here, or
      // the pair would leave an empty line between two lines of text.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\n  ";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// A property the list lacks still gets its row, as "(none)", so absence shows in the report. A
// string that is present but empty appears as a pair of quotes instead, which keeps the two cases
// apart.
void PrintList(const sim::PiplInfo& list, std::FILE* out) {
  auto row = [&](const char* what, const std::string& value) {
    std::fprintf(out, "  %-16s %s\n", what, value.c_str());
  };
  auto text = [](const std::optional<std::string>& s) {
    return s ? "\"" + PrintableName(*s) + "\"" : "(none)";
  };
  auto version = [](const std::optional<sim::PiplVersion>& v) {
    return v ? std::to_string(v->major) + "." + std::to_string(v->minor) : std::string("(none)");
  };
  std::fprintf(out, "Property list\n");
  row("kind", list.kind ? "\"" + sim::FourCharText(*list.kind) + "\"" +
                              (*list.kind == sim::kEffectKind ? " (an effect)" : "")
                        : "(none)");
  row("name", text(list.name));
  row("category", text(list.category));
  row("match name", text(list.match_name));
  if (list.entry_points.empty()) row("entry point", "(none)");
  for (const auto& [key, name] : list.entry_points) {
    // The joined label is a temporary that lives until the row call ends, which is long enough
    // because row prints at once and keeps no pointer.
    row(("entry \"" + key + "\"").c_str(), PrintableName(name));
  }
  row("list version", version(list.pipl_version));
  row("host version", version(list.spec_version));
  row("effect version", list.effect_version ? VersionText(*list.effect_version) : "(none)");
  row("info flags", list.info_flags ? Hex(*list.info_flags, 4) : "(none)");
  row("global flags", list.out_flags ? FlagsLine(*list.out_flags, kOutFlagNames) : "(none)");
  row("global flags 2", list.out_flags2 ? FlagsLine(*list.out_flags2, kOutFlag2Names) : "(none)");
  row("reserved", list.reserved_info ? Hex(*list.reserved_info, 8) : "(none)");
  for (const sim::PiplProperty& p : list.properties) {
    // Both the vendor and the key must be known for a property to be left out here, as the rows
    // above cover those. A known key under another vendor is therefore still listed, by size and
    // id rather than decoded.
    if (p.vendor == sim::kPiplVendor && sim::KnownPropertyKey(p.key)) continue;
    row(("\"" + sim::FourCharText(p.vendor) + "\" \"" + sim::FourCharText(p.key) + "\"").c_str(),
        std::to_string(p.data.size()) + " bytes, id " + std::to_string(p.id));
  }
}

namespace {

// The heading gives the count the module reports, the rows come from what it registered, and the
// last line speaks up when the two differ, for example 4 reported and 3 registered.
void PrintParams(const sim::Effect& effect, std::FILE* out) {
  std::fprintf(out, "Parameters (%d, the input layer first)\n", effect.num_params());
  const std::vector<PF_ParamDef>& params = effect.params();
  for (size_t i = 0; i < params.size(); ++i) {
    const PF_ParamDef& p = params[i];
    switch (p.param_type) {
      case PF_Param_LAYER:
        std::fprintf(out, "  %zu  layer%s\n", i, i == 0 ? " (the effect's input)" : "");
        break;
      case PF_Param_FIX_SLIDER: {
        const PF_FixedSliderDef& f = p.u.fd;
        // The name is a fixed array in the parameter, so the precision of %.*s stops the read at
        // its size even when no terminator fits. The five bounds are PF_Fixed and go through
        // Fixed; precision is a plain integer.
        std::fprintf(out,
                     "  %zu  fixed slider \"%.*s\": default %s, valid %s..%s, slider %s..%s, "
                     "precision %d%s\n",
                     i, static_cast<int>(sizeof p.name), p.name, Fixed(f.dephault).c_str(),
                     Fixed(f.valid_min).c_str(), Fixed(f.valid_max).c_str(),
                     Fixed(f.slider_min).c_str(), Fixed(f.slider_max).c_str(), f.precision,
                     f.display_flags & PF_ValueDisplayFlag_PERCENT ? ", shown as percent" : "");
        break;
      }
      default:
        // Types without a case of their own show the raw type number and the name only; the union
        // is left alone because its valid member depends on the type.
        std::fprintf(out, "  %zu  type %d \"%.*s\"\n", i, p.param_type,
                     static_cast<int>(sizeof p.name), p.name);
        break;
    }
  }
  if (static_cast<size_t>(effect.num_params()) != params.size()) {
    std::fprintf(out, "  (the module reports %d parameters but registered %zu)\n",
                 effect.num_params(), params.size());
  }
}

// One word of the list against its run-time counterpart.
void Compare(const char* what, const char* list_key, const std::optional<uint32_t>& listed,
             uint32_t run_time, const std::vector<FlagName>* names, std::FILE* out,
             int* disagreements) {
  // A word missing from the list counts as a disagreement whatever the run-time value is, even
  // zero. A caller that accepts a missing word has to test for that before calling.
  if (!listed) {
    std::fprintf(out, "  %-14s the list has no \"%s\"; run time %s\n", what, list_key,
                 Hex(run_time, 8).c_str());
    ++*disagreements;
    return;
  }
  if (*listed == run_time) {
    std::fprintf(out, "  %-14s agree (%s)\n", what, Hex(run_time, 8).c_str());
    return;
  }
  ++*disagreements;
  std::fprintf(out, "  %-14s DISAGREE: \"%s\" %s, run time %s\n", what, list_key,
               Hex(*listed, 8).c_str(), Hex(run_time, 8).c_str());
  // names chooses how a difference is explained: with a table the words are flags and are compared
  // bit by bit, with null they are packed versions and both are spelled out.
  if (names) {
    // Each mask keeps the bits set on one side alone. With 0x6 listed and 0x3 at run time,
    // only_list is 0x4 and only_run is 0x1; the shared 0x2 is in neither.
    const uint32_t only_list = *listed & ~run_time, only_run = run_time & ~*listed;
    if (only_list) {
      std::fprintf(out, "  %-14s only in the list: %s\n", "", FlagText(only_list, *names).c_str());
    }
    if (only_run) {
      std::fprintf(out, "  %-14s only at run time: %s\n", "", FlagText(only_run, *names).c_str());
    }
  } else {
    std::fprintf(out, "  %-14s list %s, run time %s\n", "", VersionText(*listed).c_str(),
                 VersionText(run_time).c_str());
  }
}

// The run-time part: the module loaded and started as the host does, its
// about text, parameters and global-setup words, and those words against the
// list. Returns the exit status.
int PrintRunTime(const LoadedModule& loaded, std::FILE* out) {
  const std::unique_ptr<sim::Module>& module = loaded.module;
  const bool classic = module->kind() == sim::EntryKind::kClassic;
  const sim::PiplInfo* list = &loaded.list;
  std::string error;
  // Declared outside the block below, so that the host outlives the session and can still be
  // examined once the session is gone.
  sim::Host host;
  int status = kExitOk;
  {
    Session session(host, *module, 1);
    if (!session.Start(&error)) {
      std::fprintf(stderr, "denoir: %s\n", error.c_str());
      return kExitFailed;
    }
    sim::Effect& effect = session.instance(0);

    std::string about;
    // A failed about call marks the exit status but does not end the report: parameters and flags
    // are still printed, and the session is still stopped below.
    if (PF_Err err = effect.About(&about)) {
      std::fprintf(stderr, "denoir: %s: %s returned error %s\n", ModuleLabel(*module).c_str(),
                   CommandText(PF_Cmd_ABOUT).c_str(), ErrorWordText(err).c_str());
      status = kExitFailed;
    } else {
      std::fprintf(out, "\nAbout\n%s\n", Indented(about).c_str());
    }

    std::fprintf(out, "\n");
    PrintParams(effect, out);

    std::fprintf(out, "\nAt run time (global setup)\n");
    std::fprintf(out, "  %-16s %s\n", "version", VersionText(effect.my_version()).c_str());
    std::fprintf(out, "  %-16s %s\n", "out flags",
                 FlagsLine(static_cast<uint32_t>(effect.out_flags()), kOutFlagNames).c_str());
    std::fprintf(out, "  %-16s %s\n", "out flags 2",
                 FlagsLine(static_cast<uint32_t>(effect.out_flags2()), kOutFlag2Names).c_str());
    if (classic) {
      std::fprintf(out, "  %-16s %d bytes of flat data\n", "sequence data", effect.flat_size());
    }

    {
      // The count only feeds the summary line. Disagreements are findings of the report and leave
      // the exit status as it was.
      int disagreements = 0;
      std::fprintf(out, "\nList against run time\n");
      Compare("version", "eVER", list->effect_version, effect.my_version(), nullptr, out,
              &disagreements);
      Compare("out flags", "eGLO", list->out_flags, static_cast<uint32_t>(effect.out_flags()),
              &kOutFlagNames, out, &disagreements);
      // Unlike the two words above, this one may be missing without remark when the run-time word
      // is zero too, as there is then nothing to disagree about.
      if (list->out_flags2 || effect.out_flags2() != 0) {
        Compare("out flags 2", "eGL2", list->out_flags2, static_cast<uint32_t>(effect.out_flags2()),
                &kOutFlag2Names, out, &disagreements);
      }
      if (list->out_flags && (*list->out_flags & PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS)) {
        std::fprintf(out,
                     "  (the list sets PiPL_OVERRIDES_OUTDATA_OUTFLAGS: a host takes the "
                     "list's flags over those of global setup)\n");
      }
      if (disagreements) {
        std::fprintf(out, "  %d disagreement%s between the list and the module\n", disagreements,
                     disagreements == 1 ? "" : "s");
      }
    }

    // Stopped explicitly rather than left to the end of the block, so that a failure can be
    // printed and returned.
    if (!session.Stop(&error)) {
      std::fprintf(stderr, "denoir: %s\n", error.c_str());
      status = kExitFailed;
    }
  }
  // Checked after the session's block has closed. A host not left as found outranks any status
  // collected above and is returned as kExitInternal.
  return HostLeftAsFound(host, ModuleLabel(*module)) ? status : kExitInternal;
}

// The bytes of a file, up to limit of them; false with *error giving the
// operating system's reason.
bool ReadBytes(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
               std::string* error) {
  // Replaces the content of *bytes rather than adding to it, which lets RunInfo use one vector for
  // the first bytes and then for the whole file. When the open fails, the vector is left
  // untouched.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->clear();
  uint8_t buffer[65536];
  size_t n = 0;
  while (bytes->size() < limit && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // A read may bring more than is wanted, so only the part up to limit is kept: with a limit of
    // 4 and a longer file, four bytes are stored and the loop ends.
    bytes->insert(bytes->end(), buffer, buffer + std::min(n, limit - bytes->size()));
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno and so lose the reason for the failed read.
  const int e = errno;
  std::fclose(f);
  if (failed) *error = std::strerror(e);
  return !failed;
}

}  // namespace

int RunInfo(const std::string& choice, std::FILE* out) {
  const std::string path = ModulePath(choice);
  std::error_code ec;
  // The error_code overloads do not throw; a path that cannot be examined comes out as false and
  // is reported here like a missing one.
  if (!std::filesystem::exists(path, ec)) {
    std::fprintf(stderr,
                 "denoir: cannot load %s: no such file (MODULE is smart, classic or the "
                 "path of a module)\n",
                 path.c_str());
    return kExitFailed;
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "denoir: %s: not a module (not a file)\n", path.c_str());
    return kExitFailed;
  }
  // The first bytes say what the file is; only a Windows module is read whole
  // (the reader refuses one too large for a module).
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadBytes(path, 4, &bytes, &error)) {
    std::fprintf(stderr, "denoir: cannot read %s: %s\n", path.c_str(), error.c_str());
    return kExitFailed;
  }
  const ModuleFormat format = SniffModuleFormat(bytes.data(), bytes.size());
  // One byte over the limit is asked for, so that an oversized file still looks oversized to the
  // reader instead of being cut to an acceptable length.
  if (format == ModuleFormat::kPe && !ReadBytes(path, kMaxPeFileSize + 1, &bytes, &error)) {
    std::fprintf(stderr, "denoir: cannot read %s: %s\n", path.c_str(), error.c_str());
    return kExitFailed;
  }
  if (format == ModuleFormat::kNone) {
    std::fprintf(stderr,
                 "denoir: %s: not a module (neither a Windows module nor a shared "
                 "object)\n",
                 path.c_str());
    return kExitFailed;
  }
  if (format == ModuleFormat::kPe) {
    bool can_run = false;
    const int status = PrintPeModule(path, bytes, &can_run, out);
    // Going on to the load needs both a good file report and a host able to run the module.
    // Otherwise the file report is the whole answer and its status is the command's.
    if (status != kExitOk || !can_run) return status;
  } else if (format != NativeModuleFormat()) {
    std::fprintf(stderr, "denoir: %s: one of the %s, which this host neither loads nor reads\n",
                 path.c_str(), ModuleFormatText(format));
    return kExitFailed;
  } else if (format == ModuleFormat::kElf) {
    // The file is checked before LoadModule is tried, and a frei0r plug-in returns from here
    // because it is no effect module and has no property list to show.
    ElfFacts facts;
    if (!CheckElfFile(path, &facts, &error)) {
      std::fprintf(stderr, "denoir: %s\n", error.c_str());
      return kExitFailed;
    }
    if (facts.frei0r) return PrintFrei0r(path, out);
  }

  std::optional<LoadedModule> loaded = LoadModule(choice, &error);
  if (!loaded) {
    std::fprintf(stderr, "denoir: %s\n", error.c_str());
    return kExitFailed;
  }
  const sim::Module& module = *loaded->module;
  // For a Windows module PrintPeModule has already printed the heading and the list, so printing
  // them again here would double them.
  if (format != ModuleFormat::kPe) {
    std::fprintf(out, "%s\n  %s\n  %s form, entry %s\n", ModuleLabel(module).c_str(),
                 module.path().c_str(),
                 module.kind() == sim::EntryKind::kClassic ? "classic" : "smart-render",
                 module.entry_name().c_str());
    if (!loaded->note.empty()) std::fprintf(out, "  (%s)\n", loaded->note.c_str());
    std::fprintf(out, "\n");
    PrintList(loaded->list, out);
  }
  return PrintRunTime(*loaded, out);
}

}  // namespace denoir::cli
