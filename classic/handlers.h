// The handlers of DENOIR, one per command it answers. Each takes the host's
// records in the host's order and returns the error word that main passes
// back unchanged.
#ifndef DENOIR_CLASSIC_HANDLERS_H
#define DENOIR_CLASSIC_HANDLERS_H

#include "host/pf_params.h"
#include "host/pf_records.h"

namespace denoir::classic {

// The size of the instance's table, its sequence data.
constexpr A_u_long kTableBytes = 65536;

// Whether the handle's block holds a table: at least kTableBytes long (the
// table is its first kTableBytes). Reads only the low 32 bits of the size,
// which is all that a host of the module's interface generation defines.
bool HoldsTable(const PF_UtilCallbacks* utils, PF_Handle handle);

PF_Err About(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);
PF_Err GlobalSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_LayerDef* output);
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);
PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_LayerDef* output);
PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                       PF_LayerDef* output);
PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                       PF_LayerDef* output);
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

}  // namespace denoir::classic

#endif
