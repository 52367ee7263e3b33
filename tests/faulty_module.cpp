// Small modules that break one rule of the host's lifecycle each, for the
// simulated host to catch. Each is an entry point of this one library, loaded
// by name: FAULTY_ENTRY in the smart calling form, CLASSIC_ENTRY in the
// classic one.
#include <cstring>

#include "host/pf_entry.h"

#ifdef _WIN32
#define FAULTY_EXPORT __declspec(dllexport)
#else
#define FAULTY_EXPORT __attribute__((visibility("default")))
#endif
#define FAULTY_ENTRY(name)                                                                   \
  extern "C" FAULTY_EXPORT PF_Err name(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, \
                                       [[maybe_unused]] PF_ParamDef* params[],               \
                                       [[maybe_unused]] PF_LayerDef* output,                 \
                                       [[maybe_unused]] void*)
#define CLASSIC_ENTRY(name)                                                                   \
  extern "C" FAULTY_EXPORT PF_Err name(                                                       \
      PF_Cmd cmd, [[maybe_unused]] PF_InData* in_data, [[maybe_unused]] PF_OutData* out_data, \
      [[maybe_unused]] PF_ParamDef* params[], [[maybe_unused]] PF_LayerDef* output)

namespace {

// Sequence setup and setdown of a block of size bytes, written with its
// first byte; flat_size is reported as the flat size unless negative.
PF_Err Sequence(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, A_HandleSize size,
                A_long flat_size, bool unlock) {
  PF_UtilCallbacks* u = in_data->utils;
  switch (cmd) {
    case PF_Cmd_SEQUENCE_SETUP: {
      PF_Handle h = u->host_new_handle(size);
      if (h == nullptr) return PF_Err_OUT_OF_MEMORY;
      std::memset(u->host_lock_handle(h), 0x42, static_cast<size_t>(size));
      if (unlock) u->host_unlock_handle(h);
      out_data->sequence_data = h;
      if (flat_size >= 0) out_data->flat_sdata_size = flat_size;
      return PF_Err_NONE;
    }
    case PF_Cmd_SEQUENCE_SETDOWN:
      if (in_data->sequence_data) u->host_dispose_handle(in_data->sequence_data);
      out_data->sequence_data = nullptr;
      return PF_Err_NONE;
    default:
      return PF_Err_NONE;
  }
}

}  // namespace

// Leaves its sequence data locked after sequence setup.
FAULTY_ENTRY(KeepsSequenceLocked) { return Sequence(cmd, in_data, out_data, 16, 16, false); }

// Reports no flat size for its sequence data.
FAULTY_ENTRY(NeverReportsFlatSize) { return Sequence(cmd, in_data, out_data, 16, -1, true); }

// Reports a flat size beyond its block.
FAULTY_ENTRY(FlatSizeBeyondBlock) { return Sequence(cmd, in_data, out_data, 16, 32, true); }

// Keeps the handle of the instance it saw last outside any record, and
// renders through it: a copy of an instance renders with the original's.
CLASSIC_ENTRY(KeepsHandleOutside) {
  static PF_Handle kept = nullptr;
  if (cmd == PF_Cmd_SEQUENCE_SETUP) {
    const PF_Err err = Sequence(cmd, in_data, out_data, 16, 16, true);
    kept = out_data->sequence_data;
    return err;
  }
  if (cmd == PF_Cmd_RENDER) {
    in_data->utils->host_lock_handle(kept);
    in_data->utils->host_unlock_handle(kept);
    return PF_Err_NONE;
  }
  return Sequence(cmd, in_data, out_data, 16, 16, true);
}

// Answers frame setup with the host's out-of-memory word; a render that ran
// anyway would fill the output.
CLASSIC_ENTRY(FailsFrameSetup) {
  if (cmd == PF_Cmd_FRAME_SETUP) return PF_Err_OUT_OF_MEMORY;
  if (cmd == PF_Cmd_RENDER)
    return in_data->utils->fill(in_data->effect_ref, nullptr, nullptr, output);
  return PF_Err_NONE;
}

// Answers frame setdown with 512 after a render that worked.
CLASSIC_ENTRY(FailsFrameSetdown) {
  return cmd == PF_Cmd_FRAME_SETDOWN ? PF_Err_INTERNAL_STRUCT_DAMAGED : PF_Err_NONE;
}
