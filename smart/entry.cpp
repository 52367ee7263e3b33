// The exported entry point of DeNoir_64: dispatches each command to its
// handler and lets no exception leave the module.
#include "host/pf_entry.h"
#include "smart/handlers.h"

namespace denoir::smart {
namespace {

using Handler = PF_Err (*)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void*);

template <PF_Err (*H)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*)>
PF_Err Plain(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
             void*) {
  return H(in_data, out_data, params, output);
}

template <typename Extra,
          PF_Err (*H)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, Extra*)>
PF_Err WithExtra(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                 PF_LayerDef* output, void* extra) {
  return H(in_data, out_data, params, output, static_cast<Extra*>(extra));
}

// The commands the module answers; every other selector answers 0.
struct Route {
  PF_Cmd cmd;
  Handler handler;
};
constexpr Route kRoutes[] = {
    {PF_Cmd_ABOUT, Plain<About>},
    {PF_Cmd_GLOBAL_SETUP, Plain<GlobalSetup>},
    {PF_Cmd_GLOBAL_SETDOWN, Plain<GlobalSetdown>},
    {PF_Cmd_PARAMS_SETUP, Plain<ParamsSetup>},
    {PF_Cmd_SMART_PRE_RENDER, WithExtra<PF_PreRenderExtra, SmartPreRender>},
    {PF_Cmd_SMART_RENDER, WithExtra<PF_SmartRenderExtra, SmartRender>},
};

// The routes as a table indexed by selector, 0 to 24, built at compile time.
constexpr A_u_long kLastSelector = PF_Cmd_SMART_RENDER;
struct HandlerTable {
  Handler by_selector[kLastSelector + 1] = {};
};
constexpr HandlerTable MakeHandlerTable() {
  HandlerTable table;
  for (const Route& r : kRoutes) table.by_selector[r.cmd] = r.handler;
  return table;
}
constexpr HandlerTable kHandlers = MakeHandlerTable();

}  // namespace
}  // namespace denoir::smart

// Reads the selector and hands the records to its handler; returns the
// handler's error word, 0 for a selector without one, and 512 for any
// exception that escapes a handler.
extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(
    PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
    PF_LayerDef* output, void* extra) {
  using namespace denoir::smart;
  PF_Err err = PF_Err_NONE;
  try {
    const auto selector = static_cast<A_u_long>(cmd);  // negative selectors land above 24
    if (selector <= kLastSelector && kHandlers.by_selector[selector] != nullptr) {
      err = kHandlers.by_selector[selector](in_data, out_data, params, output, extra);
    }
  } catch (...) {
    err = PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  return err;
}
