/* The exported entry points. The smart-render module exports EntryPointFunc
 * (six arguments); the classic module exports main (the same without extra). */
#ifndef DENOIR_HOST_PF_ENTRY_H
#define DENOIR_HOST_PF_ENTRY_H

#include "pf_params.h"
#include "pf_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef PF_Err (*PF_SmartEntryFunc)(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                                    PF_ParamDef *params[], PF_LayerDef *output, void *extra);
typedef PF_Err (*PF_ClassicEntryFunc)(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                                      PF_ParamDef *params[], PF_LayerDef *output);

#ifdef __cplusplus
}
#endif

#endif
