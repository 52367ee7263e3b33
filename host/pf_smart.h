/* The two-phase smart-render protocol: the extra records of selectors 23
 * (pre-render) and 24 (smart render) and their callbacks. */
#ifndef DENOIR_HOST_PF_SMART_H
#define DENOIR_HOST_PF_SMART_H

#include "pf_basic.h"
#include "pf_pixel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef A_long PF_Field;
enum { PF_Field_FRAME = 0, PF_Field_UPPER = 1, PF_Field_LOWER = 2 };

/* The graphics framework a frame renders on; these modules render on none. */
typedef A_long PF_GPU_Framework;
enum {
  PF_GPU_Framework_NONE = 0,
  PF_GPU_Framework_OPENCL = 1,
  PF_GPU_Framework_METAL = 2,
  PF_GPU_Framework_CUDA = 3
};
typedef A_long PF_ChannelMask;
/* One bit for each channel, so masks combine with OR: 0x1 | 0x2 | 0x4 | 0x8 gives 0xF, the full
   set. */
enum {
  PF_ChannelMask_ALPHA = 0x1,
  PF_ChannelMask_RED = 0x2,
  PF_ChannelMask_GREEN = 0x4,
  PF_ChannelMask_BLUE = 0x8,
  PF_ChannelMask_ARGB = 0xF
};

/* Both phases' input records begin with this request by value, so its size fixes the offset of
   bitdepth in each. */
typedef struct PF_RenderRequest {
  PF_LRect rect;
  PF_Field field;
  PF_ChannelMask channel_mask;
  PF_Boolean preserve_rgb_of_zero_alpha;
  A_char unused[3];
  A_long reserved[4];
} PF_RenderRequest;

typedef struct PF_CheckoutResult {
  /* result_rect is what the layer can supply for this request and may be smaller than asked or
     empty; max_result_rect is what it could supply for any request. */
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_RationalScale par;
  PF_Boolean solid;
  PF_Boolean reservedB[3];
  A_long ref_width;
  A_long ref_height;
  A_long reserved[6];
} PF_CheckoutResult;

typedef struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  /* Bits in one channel, not in a pixel: 8, 16 or 32, which selects PF_Pixel8, PF_Pixel16 or
     PF_PixelFloat. */
  A_short bitdepth;
  const void *gpu_data;
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
} PF_PreRenderInput;

/* Filled in by the effect during pre-render; the rectangles tell the host what the later render
   will produce. */
typedef struct PF_PreRenderOutput {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_Boolean solid;
  PF_Boolean reserved;
  A_short flags;
  /* Carries state between the phases: the pointer set here arrives as pre_render_data in
     PF_SmartRenderInput. */
  void *pre_render_data;
  /* The host calls this to free pre_render_data, so it must match the way that block was
     allocated, and the render phase must not free the block itself. */
  void (*delete_pre_render_data_func)(void *pre_render_data);
} PF_PreRenderOutput;

/* The checkout_idL chosen in this phase is the key by which checkout_layer_pixels later finds the
   layer, so the ids must differ between checkouts. */
typedef struct PF_PreRenderCallbacks {
  /* [SMART_PRE_RENDER] declares checkout id of a layer; fills the result; refused:
   * PF_Err_BAD_CALLBACK_PARAM */
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                           const PF_RenderRequest *req, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_CheckoutResult *checkout_result);
  /* Adds buf_size bytes to the identity of the cached frame, for state the host cannot see that
     changes the result. */
  PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_size, const void *buf);
} PF_PreRenderCallbacks;

typedef struct PF_PreRenderExtra {
  PF_PreRenderInput *input;
  PF_PreRenderOutput *output;
  PF_PreRenderCallbacks *cb;
} PF_PreRenderExtra;

typedef struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  void *pre_render_data;
  const void *gpu_data;
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
} PF_SmartRenderInput;

typedef struct PF_SmartRenderCallbacks {
  /* [SMART_RENDER] pixels of a pre-render checkout id; refused: PF_Err_BAD_CALLBACK_PARAM */
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                  PF_EffectWorld **pixels);
  /* Ends the use of the pixels obtained under the same id; the world pointer must not be used
     afterwards. */
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
  /* [SMART_RENDER] the output world; refused: PF_Err_BAD_CALLBACK_PARAM */
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld **output);
} PF_SmartRenderCallbacks;

typedef struct PF_SmartRenderExtra {
  PF_SmartRenderInput *input;
  PF_SmartRenderCallbacks *cb;
} PF_SmartRenderExtra;

#ifdef __cplusplus
}
#endif

#endif
