// A smart-form module that misbehaves on purpose, for the command-line tool's
// tests: DENOIR_CLI_FAULT names what it does wrong.
//   global-setup  answers global setup with 512
//   pre-render    answers smart pre-render with the host's out-of-memory word
//   leak          takes a handle at global setup and never gives it back
//   move-folder   at its second smart render, renames the folder "out" of the
//                 working folder to "out.moved"
//   replace-folder  the same, and makes a new, empty "out" in its place
// Anything else: answers every command with 0 and renders nothing.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/pf_entry.h"

namespace {

bool Fault(const char* name) {
  const char* fault = std::getenv("DENOIR_CLI_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
}

// The output folder moved away (or replaced) while a sequence renders.
void MoveFolderAtSecondFrame() {
  static std::atomic<int> frames{0};
  if (++frames != 2) return;
  if (Fault("move-folder") || Fault("replace-folder")) std::rename("out", "out.moved");
  if (Fault("replace-folder")) mkdir("out", 0777);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(
    PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*, void*) {
  switch (cmd) {
    case PF_Cmd_GLOBAL_SETUP:
      if (Fault("global-setup")) return PF_Err_INTERNAL_STRUCT_DAMAGED;
      if (Fault("leak")) in_data->utils->host_new_handle(16);
      out_data->my_version = 0x88E01;
      out_data->out_flags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER;
      return PF_Err_NONE;
    case PF_Cmd_SMART_PRE_RENDER:
      return Fault("pre-render") ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
    case PF_Cmd_SMART_RENDER:
      MoveFolderAtSecondFrame();
      return PF_Err_NONE;
    default:
      return PF_Err_NONE;
  }
}
