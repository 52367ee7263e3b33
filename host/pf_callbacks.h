/* Host callbacks reachable from the input record: the utility callbacks
 * (handles, copy, fill, blend, ANSI strings) and the interact callbacks
 * (parameter registration, progress). */
#ifndef DENOIR_HOST_PF_CALLBACKS_H
#define DENOIR_HOST_PF_CALLBACKS_H

#include "pf_basic.h"
#include "pf_params.h"
#include "pf_pixel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_ANSICallbacks {
  A_long (*sprintf)(A_char *dst, const A_char *format, ...);
  A_long (*strcpy)(A_char *dst, const A_char *src);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
  /* Copies src onto dst; null rectangles mean the whole worlds. */
  PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld *src, PF_EffectWorld *dst, PF_Rect *src_r,
                 PF_Rect *dst_r);
  /* Fills dst_rect of world with color; a null color is transparent black,
   * a null rectangle the whole world. */
  PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel *color, const PF_Rect *dst_rect,
                 PF_EffectWorld *world);
  /* dst = src1 mixed toward src2 by ratio (0 gives src1, 1.0 gives src2). */
  PF_Err (*blend)(PF_ProgPtr effect_ref, const PF_EffectWorld *src1, const PF_EffectWorld *src2,
                  PF_Fixed ratio, PF_EffectWorld *dst);
  PF_Handle (*host_new_handle)(A_HandleSize size);
  void *(*host_lock_handle)(PF_Handle pf_handle);
  void (*host_unlock_handle)(PF_Handle pf_handle);
  void (*host_dispose_handle)(PF_Handle pf_handle);
  A_HandleSize (*host_get_handle_size)(PF_Handle pf_handle);
  PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

typedef struct PF_InteractCallbacks {
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
  /* Non-zero abort result means stop. */
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  /* Reports current of total; a non-zero result means stop. */
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
} PF_InteractCallbacks;

#ifdef __cplusplus
}
#endif

#endif
