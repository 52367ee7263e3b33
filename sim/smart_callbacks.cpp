// The smart-render callbacks: the layer checkout of a pre-render, and the
// pixel and output checkouts of a render.
#include <algorithm>

#include "sim/guard.h"

namespace denoir::sim {
namespace {

// Stores the request in the frame under the module's id. CheckoutLayerPixels looks in the same
// map, so this call has to come first, with the same FrameContext.
PF_Err CheckoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long id, const PF_RenderRequest* req,
                     A_long what_time, A_long time_step, A_u_long time_scale,
                     PF_CheckoutResult* result) {
  return Guarded(Callback::kCheckoutLayer, &ref, [&](const Call& call) -> PF_Err {
    if (req == nullptr || result == nullptr) return call.Refuse("null argument");
    FrameContext* frame = call.scope->frame;
    if (frame == nullptr || frame->input == nullptr) return call.Refuse("no layer in this frame");
    if (index != 0) return PF_Err_INVALID_INDEX;  // the only layer is parameter 0
    const World& in = *frame->input;
    const PF_LRect bounds{0, 0, in.width(), in.height()};
    // Clips the request to the layer: for a 100 by 80 layer, left -10, top 20, right 150, bottom
    // 60 becomes 0, 20, 100, 60.
    result->result_rect = PF_LRect{std::max(req->rect.left, 0), std::max(req->rect.top, 0),
                                   std::min(req->rect.right, bounds.right),
                                   std::min(req->rect.bottom, bounds.bottom)};
    // Checking out an id again replaces its earlier record.
    frame->checkouts[id] =
        FrameContext::Checkout{index, *req, what_time, time_step, time_scale, result->result_rect};
    // The whole layer, however small the request was.
    result->max_result_rect = bounds;
    result->par = PF_RationalScale{1, 1};
    result->solid = 0;
    result->ref_width = in.width();
    result->ref_height = in.height();
    return PF_Err_NONE;
  });
}

PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long id, PF_EffectWorld** pixels) {
  return Guarded(Callback::kCheckoutLayerPixels, &ref, [&](const Call& call) -> PF_Err {
    if (pixels == nullptr) return call.Refuse("null argument");
    FrameContext* frame = call.scope->frame;
    if (frame == nullptr || frame->input == nullptr) return call.Refuse("no layer in this frame");
    // Uses count rather than operator[], which would add the id and so make a later call with it
    // succeed.
    if (frame->checkouts.count(id) == 0) {
      return call.Refuse("id " + std::to_string(id) + " was not checked out at pre-render");
    }
    // Each successful call adds an entry, so a repeated id is listed repeatedly. It is listed even
    // when no_input_pixels makes the call succeed with a null world.
    frame->checked_out.push_back(id);
    *pixels = frame->no_input_pixels ? nullptr : frame->input->get();
    return PF_Err_NONE;
  });
}

PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
  return Guarded(Callback::kCheckoutOutput, &ref, [&](const Call& call) -> PF_Err {
    if (output == nullptr) return call.Refuse("null argument");
    FrameContext* frame = call.scope->frame;
    if (frame == nullptr || frame->output == nullptr) return call.Refuse("no output in this frame");
    // Set only once the arguments and the frame's output have been checked, so a refused call
    // leaves it unchanged.
    frame->output_checked_out = true;
    *output = frame->output->get();
    return PF_Err_NONE;
  });
}

}  // namespace

// The callbacks are local to this source file; modules reach them through these two tables, which
// must both be non-null.
void InstallSmartCallbacks(PF_PreRenderCallbacks* pre_render, PF_SmartRenderCallbacks* smart) {
  pre_render->checkout_layer = CheckoutLayer;
  smart->checkout_layer_pixels = CheckoutLayerPixels;
  smart->checkout_output = CheckoutOutput;
}

}  // namespace denoir::sim
