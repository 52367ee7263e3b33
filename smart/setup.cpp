// About, global setup and setdown, parameter setup.
#include "core/denoir_core.h"
#include "smart/handlers.h"
#include "smart/suite_holder.h"

namespace denoir::smart {
namespace {

// The project's version (1.1.1, packed 0x88E01), as the build gives it.
constexpr A_u_long kVersion =
    PF_VERSION(DENOIR_VERSION_MAJOR, DENOIR_VERSION_MINOR, DENOIR_VERSION_FIX, PF_Stage_RELEASE, 1);

constexpr A_long kOutFlags = PF_OutFlag_KEEP_RESOURCE_OPEN | PF_OutFlag_USE_OUTPUT_EXTENT |
                             PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_DEEP_COLOR_AWARE;
static_assert(kOutFlags == 0x2000441, "out_flags word");

constexpr A_long kOutFlags2 = PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG |
                              PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
static_assert(kOutFlags2 == 0x1408, "out_flags2 word");

}  // namespace

// Reads in_data->pica_basicP; writes out_data->return_msg; throws the error
// word 516 when the broker is missing or refuses the ANSI suite.
PF_Err About(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  SuiteHolder suites(in_data->pica_basicP);
  suites.Ansi()->sprintf(out_data->return_msg, "%s v%d.%d.%d\r%s", "DeNoir", DENOIR_VERSION_MAJOR,
                         DENOIR_VERSION_MINOR, DENOIR_VERSION_FIX,
                         "Remove black from the source to produce an alpha");
  return PF_Err_NONE;
}

// Reads in_data->utils; writes my_version, out_flags, out_flags2 and
// global_data (a locked handle holding the division table); returns
// PF_Err_OUT_OF_MEMORY and leaves global_data null when the handle cannot be
// made or locked.
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  out_data->my_version = kVersion;
  out_data->out_flags = kOutFlags;
  out_data->out_flags2 = kOutFlags2;

  PF_UtilCallbacks* utils = in_data->utils;
  out_data->global_data = utils->host_new_handle(kDivisionTableSize);
  if (out_data->global_data == nullptr) return PF_Err_OUT_OF_MEMORY;
  // Locked for the module's life: every smart render reads the table through
  // the handle without locking it again.
  auto* table = static_cast<uint8_t*>(utils->host_lock_handle(out_data->global_data));
  if (table == nullptr) {
    utils->host_dispose_handle(out_data->global_data);
    out_data->global_data = nullptr;
    return PF_Err_OUT_OF_MEMORY;
  }
  BuildDivisionTable(table);
  return PF_Err_NONE;
}

// Reads in_data->global_data; disposes of it (still locked) and nulls it in
// both records; calls nothing when there is none. Cannot fail.
PF_Err GlobalSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  if (in_data->global_data != nullptr) in_data->utils->host_dispose_handle(in_data->global_data);
  in_data->global_data = nullptr;
  out_data->global_data = nullptr;
  return PF_Err_NONE;
}

// Reads in_data->num_params; writes the same count to out_data->num_params:
// the effect adds no parameter. Cannot fail.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  out_data->num_params = in_data->num_params;
  return PF_Err_NONE;
}

}  // namespace denoir::smart
