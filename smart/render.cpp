// The two phases of a smart render.
#include "core/denoir_core.h"
#include "smart/handlers.h"

namespace denoir::smart {
namespace {

constexpr PF_ParamIndex kInputLayer = 0;
constexpr A_long kInputCheckout = 0;

PixelFormatCode FormatForBitDepth(A_short bitdepth) {
  switch (bitdepth) {
    case 8:
      return PixelFormat8;
    case 16:
      return PixelFormat16;
    default:
      return PixelFormatFloat;
  }
}

}  // namespace

// Reads extra->input->output_request and the time fields of in_data; asks for
// the input layer over the same request with preserve_rgb_of_zero_alpha set;
// writes extra->output's two rectangles even when the checkout fails; returns
// the checkout's error word.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*,
                      PF_PreRenderExtra* extra) {
  PF_RenderRequest request = extra->input->output_request;
  request.preserve_rgb_of_zero_alpha = 1;
  PF_CheckoutResult result{};  // a failed checkout passes on zero rectangles
  const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, kInputLayer, kInputCheckout,
                                               &request, in_data->current_time, in_data->time_step,
                                               in_data->time_scale, &result);
  extra->output->result_rect = result.result_rect;
  extra->output->max_result_rect = result.max_result_rect;
  return err;
}

// Reads the input checkout, in_data->global_data (the table) and
// extra->input->bitdepth; writes the output world's pixels: the host's copy of
// the input, converted in place. Returns a failed checkout's error word at
// once, and 512 without writing a pixel when the table or a world is missing.
PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*,
                   PF_SmartRenderExtra* extra) {
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  if (PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, kInputCheckout, &input)) {
    return err;
  }
  if (PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output)) return err;

  // The table's handle stays locked from global setup on: its first word is
  // the block's address.
  const PF_Handle global = in_data->global_data;
  const auto* table = global ? static_cast<const uint8_t*>(*global) : nullptr;
  if (table == nullptr || input == nullptr || output == nullptr) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }

  in_data->utils->copy(in_data->effect_ref, input, output, nullptr, nullptr);
  RemoveBlackInPlace(output, table, FormatForBitDepth(extra->input->bitdepth));
  return PF_Err_NONE;
}

}  // namespace denoir::smart
