// The instance's lookup table, its sequence data: built at setup, kept at
// resetup, disposed of at setdown. The block is the bare 65,536-byte table, so
// the host stores it as flat data and the module flattens nothing.
#include "classic/error_words.h"
#include "classic/handlers.h"
#include "core/denoir_core.h"

namespace denoir::classic {

bool HoldsTable(const PF_UtilCallbacks* utils, PF_Handle handle) {
  return static_cast<A_u_long>(utils->host_get_handle_size(handle)) >= kTableBytes;
}

static_assert(kTableBytes == kDivisionTableSize, "the sequence block is the table, nothing more");

// Reads the handle callbacks; writes out_data->sequence_data (null when the
// allocation fails) and out_data->flat_sdata_size; returns 0, or
// kErrTableOutOfMemory (-108) when no lockable block can be had.
PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  PF_UtilCallbacks* const utils = in_data->utils;
  out_data->sequence_data = utils->host_new_handle(kTableBytes);
  if (out_data->sequence_data == nullptr) return kErrTableOutOfMemory;

  // The table is reached through the handle's own word; the lock only keeps
  // the block in place while it is written. A lock the host refuses locked
  // nothing: give the block back, so the instance has no table at all rather
  // than one written while it could move.
  if (utils->host_lock_handle(out_data->sequence_data) == nullptr) {
    utils->host_dispose_handle(out_data->sequence_data);
    out_data->sequence_data = nullptr;
    return kErrTableOutOfMemory;
  }
  BuildDivisionTable(static_cast<uint8_t*>(*out_data->sequence_data));
  utils->host_unlock_handle(out_data->sequence_data);
  out_data->flat_sdata_size = static_cast<A_long>(kTableBytes);
  return PF_Err_NONE;
}

// Reads in_data->sequence_data; when it holds a table, writes nothing and
// returns 0; otherwise disposes of a block too short to be one and does what
// SequenceSetup does, returning its result.
PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                       PF_LayerDef* output) {
  const PF_Handle restored = in_data->sequence_data;
  if (restored != nullptr) {
    // A table the host gives back is the one it stored: kept, not rebuilt.
    if (HoldsTable(in_data->utils, restored)) return PF_Err_NONE;
    // A shorter block cannot be read as one; the table depends on nothing,
    // so a new one loses nothing and the instance renders again.
    in_data->utils->host_dispose_handle(restored);
    out_data->sequence_data = nullptr;
  }
  return SequenceSetup(in_data, out_data, params, output);
}

// Reads in_data->sequence_data; when it is set, disposes of it and writes null
// into out_data->sequence_data; returns 0.
PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  if (in_data->sequence_data != nullptr) {
    in_data->utils->host_dispose_handle(in_data->sequence_data);
    out_data->sequence_data = nullptr;
  }
  return PF_Err_NONE;
}

}  // namespace denoir::classic
