// Small modules that break one rule of the host's lifecycle each, for the
// simulated host to catch. Each is an entry point of this one library, loaded
// by name: FAULTY_ENTRY in the smart calling form, CLASSIC_ENTRY in the
// classic one.
#include <cstring>

#include "core/downsample.h"
#include "host/pf_entry.h"
#include "host/pf_smart.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#ifdef _WIN32
#define FAULTY_EXPORT __declspec(dllexport)
#else
#define FAULTY_EXPORT __attribute__((visibility("default")))
#endif
#define FAULTY_ENTRY(name)                                                          \
  extern "C" FAULTY_EXPORT PF_Err name(                                             \
      PF_Cmd cmd, PF_InData* in_data, [[maybe_unused]] PF_OutData* out_data,        \
      [[maybe_unused]] PF_ParamDef* params[], [[maybe_unused]] PF_LayerDef* output, \
      [[maybe_unused]] void* extra)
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

// The frames a demanding host hands out, each met by a module that makes the
// mistake the host's strictness shows.
namespace {

// A pre-render that asks for the input over the output's request and
// answers the input's rectangles.
PF_Err AskForTheRequest(PF_InData* in_data, void* extra) {
  auto* pre = static_cast<PF_PreRenderExtra*>(extra);
  PF_RenderRequest request = pre->input->output_request;
  PF_CheckoutResult result{};
  const PF_Err err =
      pre->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                              in_data->time_step, in_data->time_scale, &result);
  pre->output->result_rect = result.result_rect;
  pre->output->max_result_rect = result.max_result_rect;
  return err;
}

// A render's two checkouts; a null input with a successful checkout is
// answered with 512 when damaged says so.
PF_Err CheckOut(PF_InData* in_data, void* extra, PF_EffectWorld** input, PF_EffectWorld** output,
                bool damaged) {
  auto* smart = static_cast<PF_SmartRenderExtra*>(extra);
  if (PF_Err err = smart->cb->checkout_layer_pixels(in_data->effect_ref, 0, input)) return err;
  if (*input == nullptr && damaged) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  return smart->cb->checkout_output(in_data->effect_ref, output);
}

// The classic source copied onto the output over rect of both.
PF_Err CopyPart(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, PF_Rect rect) {
  PF_Rect same = rect;
  return in_data->utils->copy(in_data->effect_ref, &params[0]->u.ld, output, &rect, &same);
}

}  // namespace

// Copies its input onto its output as two whole worlds, whatever their sizes
// and places.
FAULTY_ENTRY(CopiesWholeWorlds) {
  if (cmd == PF_Cmd_SMART_PRE_RENDER) return AskForTheRequest(in_data, extra);
  if (cmd != PF_Cmd_SMART_RENDER) return PF_Err_NONE;
  PF_EffectWorld *input = nullptr, *world = nullptr;
  if (PF_Err err = CheckOut(in_data, extra, &input, &world, true)) return err;
  return in_data->utils->copy(in_data->effect_ref, input, world, nullptr, nullptr);
}

// Takes a checkout without pixels for damage.
FAULTY_ENTRY(FailsWithoutInputPixels) {
  if (cmd == PF_Cmd_SMART_PRE_RENDER) return AskForTheRequest(in_data, extra);
  if (cmd != PF_Cmd_SMART_RENDER) return PF_Err_NONE;
  PF_EffectWorld *input = nullptr, *world = nullptr;
  return CheckOut(in_data, extra, &input, &world, true);
}

// Clears the output over the whole rectangle it was asked for, through the
// output's rows, as though the world were that large.
FAULTY_ENTRY(WritesTheWholeRequest) {
  if (cmd == PF_Cmd_SMART_PRE_RENDER) return AskForTheRequest(in_data, extra);
  if (cmd != PF_Cmd_SMART_RENDER) return PF_Err_NONE;
  PF_EffectWorld *input = nullptr, *world = nullptr;
  if (PF_Err err = CheckOut(in_data, extra, &input, &world, true)) return err;
  const PF_LRect& r = static_cast<PF_SmartRenderExtra*>(extra)->input->output_request.rect;
  for (A_long y = 0; y < r.bottom - r.top; ++y) {
    std::memset(static_cast<char*>(world->data) + y * world->rowbytes, 0,
                sizeof(PF_Pixel) * static_cast<size_t>(r.right - r.left));
  }
  return PF_Err_NONE;
}

// Renders the downsampled frame's count of columns and rows, whatever the
// worlds hold.
CLASSIC_ENTRY(RendersTheFrameCount) {
  if (cmd != PF_Cmd_RENDER) return PF_Err_NONE;
  const A_long columns = denoir::DownsampledCount(in_data->width, in_data->downsample_x.num,
                                                  in_data->downsample_x.den);
  const A_long rows = denoir::DownsampledCount(in_data->height, in_data->downsample_y.num,
                                               in_data->downsample_y.den);
  return CopyPart(in_data, params, output, PF_Rect{0, 0, columns, rows});
}

// Renders only inside the output's extent hint.
CLASSIC_ENTRY(RendersItsExtentOnly) {
  if (cmd != PF_Cmd_RENDER) return PF_Err_NONE;
  return CopyPart(in_data, params, output, output->extent_hint);
}

// Renders in a rounding mode of its own and leaves it set.
CLASSIC_ENTRY(LeavesItsFloatMode) {
#if defined(__SSE__)
  if (cmd == PF_Cmd_RENDER) _mm_setcsr(_mm_getcsr() | 0x6000);  // toward zero
#endif
  return PF_Err_NONE;
}
