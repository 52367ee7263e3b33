// Small modules that break one rule of the host's lifecycle each, for the
// simulated host to catch. Each is an entry point of this one library, in the
// smart calling form, loaded by name.
#include <cstring>

#include "host/pf_entry.h"

#ifdef _WIN32
#define FAULTY_EXPORT __declspec(dllexport)
#else
#define FAULTY_EXPORT __attribute__((visibility("default")))
#endif
#define FAULTY_ENTRY(name)                                                                   \
  extern "C" FAULTY_EXPORT PF_Err name(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, \
                                       PF_ParamDef* params[], PF_LayerDef*, void*)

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
FAULTY_ENTRY(KeepsSequenceLocked) {
  (void)params;
  return Sequence(cmd, in_data, out_data, 16, 16, false);
}
