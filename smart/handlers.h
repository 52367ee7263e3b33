// The command handlers of DeNoir_64, one per command, each taking the host's
// records in the host's order and returning the error word.
#ifndef DENOIR_SMART_HANDLERS_H
#define DENOIR_SMART_HANDLERS_H

#include "host/pf_params.h"
#include "host/pf_records.h"
#include "host/pf_smart.h"

namespace denoir::smart {

PF_Err About(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);
PF_Err GlobalSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_LayerDef* output);
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      PF_LayerDef* output, PF_PreRenderExtra* extra);
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output, PF_SmartRenderExtra* extra);

}  // namespace denoir::smart

#endif
