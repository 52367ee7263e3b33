// The entry point of DENOIR: one handler per command selector, looked up in a
// table. The module runs nothing at load or unload and keeps no state: the
// table is constant data.
#include <type_traits>

#include "classic/handlers.h"
#include "host/pf_entry.h"

namespace denoir::classic {
namespace {

using Handler = PF_Err (*)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*);

// Indexed by selector; null where the command needs nothing from the module.
constexpr Handler kHandlers[] = {
    About,            // 0 PF_Cmd_ABOUT
    GlobalSetup,      // 1 PF_Cmd_GLOBAL_SETUP
    nullptr,          // 2 (no command)
    GlobalSetdown,    // 3 PF_Cmd_GLOBAL_SETDOWN
    ParamsSetup,      // 4 PF_Cmd_PARAMS_SETUP
    SequenceSetup,    // 5 PF_Cmd_SEQUENCE_SETUP
    SequenceResetup,  // 6 PF_Cmd_SEQUENCE_RESETUP
    nullptr,          // 7 PF_Cmd_SEQUENCE_FLATTEN: the table is flat already
    SequenceSetdown,  // 8 PF_Cmd_SEQUENCE_SETDOWN
    nullptr,          // 9 PF_Cmd_DO_DIALOG
    nullptr,          // 10 PF_Cmd_FRAME_SETUP
    Render,           // 11 PF_Cmd_RENDER
};
constexpr A_u_long kHandlerCount = sizeof kHandlers / sizeof kHandlers[0];
static_assert(kHandlerCount == PF_Cmd_RENDER + 1, "one slot per selector up to the render");

}  // namespace
}  // namespace denoir::classic

extern "C" {

// The entry point under a name of its own: compilers treat a function named
// main specially. It is exported as main, below on ELF systems and by the
// module-definition file on Windows.
PF_Err DenoirClassicMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                         PF_ParamDef* params[], PF_LayerDef* output) {
  using namespace denoir::classic;
  // Unsigned, so that a negative selector counts as one beyond the table.
  const A_u_long selector = static_cast<A_u_long>(cmd);
  if (selector >= kHandlerCount || kHandlers[selector] == nullptr) return PF_Err_NONE;
  return kHandlers[selector](in_data, out_data, params, output);
}

#if !defined(_WIN32)
// The exported name: an alias of the same code, checked against its type.
PF_Err DenoirClassicExport(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                           PF_ParamDef* params[], PF_LayerDef* output) __asm__("main")
    __attribute__((alias("DenoirClassicMain"), visibility("default")));
#endif

}  // extern "C"

static_assert(std::is_same_v<decltype(&DenoirClassicMain), PF_ClassicEntryFunc>,
              "the entry point has the host's classic form");
