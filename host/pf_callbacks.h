/* Host callbacks reachable from the input record: the utility callbacks
 * (handles, copy, fill, blend, ANSI strings and more) and the interact
 * callbacks (parameters, progress and more). Every member is declared, in the
 * host's order, so that the ones the modules call sit where the host puts
 * them; pointers to records these modules never read are untyped.
 *
 * A comment that opens with commands in brackets is the contract of the
 * member below it: the commands in which a module may call it ("any" for
 * every one), what it does, and what it answers when it refuses a call.
 * A member without one is not served to these modules: in every command a
 * call of it is refused with PF_Err_INVALID_CALLBACK (null, 0 or NaN for
 * members of other results). */
#ifndef DENOIR_HOST_PF_CALLBACKS_H
#define DENOIR_HOST_PF_CALLBACKS_H

#include "pf_basic.h"
#include "pf_params.h"
#include "pf_pixel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The input record, declared in pf_records.h; some callbacks take it. */
typedef struct PF_InData PF_InData;

/* The C library's maths and string functions as the host supplies them, in
 * its order: X(result, name, parameters) for each. The utility callbacks
 * carry them as their ansi member, the ANSI suite as its whole table. */
#define DENOIR_ANSI_FUNCTIONS(X)                                                   \
  X(A_FpLong, atan, (A_FpLong))                                                    \
  X(A_FpLong, atan2, (A_FpLong y, A_FpLong x))                                     \
  X(A_FpLong, ceil, (A_FpLong))                                                    \
  X(A_FpLong, cos, (A_FpLong))                                                     \
  X(A_FpLong, exp, (A_FpLong))                                                     \
  X(A_FpLong, fabs, (A_FpLong))                                                    \
  X(A_FpLong, floor, (A_FpLong))                                                   \
  X(A_FpLong, fmod, (A_FpLong x, A_FpLong y))                                      \
  X(A_FpLong, hypot, (A_FpLong x, A_FpLong y))                                     \
  X(A_FpLong, log, (A_FpLong))                                                     \
  X(A_FpLong, log10, (A_FpLong))                                                   \
  X(A_FpLong, pow, (A_FpLong x, A_FpLong y))                                       \
  X(A_FpLong, sin, (A_FpLong))                                                     \
  X(A_FpLong, sqrt, (A_FpLong))                                                    \
  X(A_FpLong, tan, (A_FpLong))                                                     \
  /* [any] formats into dst, which holds the text; refused: -1, nothing written */ \
  X(A_long, sprintf, (A_char * dst, const A_char *format, ...))                    \
  /* [any] copies src into dst, which holds it; refused: dst, nothing written */   \
  X(A_char *, strcpy, (A_char * dst, const A_char *src))                           \
  X(A_FpLong, asin, (A_FpLong))                                                    \
  X(A_FpLong, acos, (A_FpLong))
#define DENOIR_ANSI_MEMBER(result, name, parameters) result(*name) parameters;

typedef struct PF_ANSICallbacks {
  DENOIR_ANSI_FUNCTIONS(DENOIR_ANSI_MEMBER)
  A_long ansi_procs[1];
} PF_ANSICallbacks;

/* Colour-space conversions; these modules call none of them. */
typedef struct PF_ColorCallbacks {
  PF_Err (*procs[8])(void);
} PF_ColorCallbacks;

typedef struct PF_UtilCallbacks {
  PF_Err (*begin_sampling)(PF_ProgPtr effect_ref, A_long quality, A_long mode_flags, void *params);
  PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const void *params,
                            PF_Pixel *dst_pixel);
  PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const void *params,
                        PF_Pixel *dst_pixel);
  void *get_batch_func_is_deprecated;
  PF_Err (*end_sampling)(PF_ProgPtr effect_ref, A_long quality, A_long mode_flags, void *params);
  PF_Err (*composite_rect)(PF_ProgPtr effect_ref, PF_Rect *src_rect, A_long src_opacity,
                           PF_EffectWorld *source_wld, A_long dest_x, A_long dest_y,
                           A_long field_rdr, A_long xfer_mode, PF_EffectWorld *dest_wld);
  /* [RENDER SMART_RENDER] dst = src1 toward src2 by ratio; one size and depth; refused:
   * PF_Err_BAD_CALLBACK_PARAM */
  PF_Err (*blend)(PF_ProgPtr effect_ref, const PF_EffectWorld *src1, const PF_EffectWorld *src2,
                  PF_Fixed ratio, PF_EffectWorld *dst);
  PF_Err (*convolve)(PF_ProgPtr effect_ref, PF_EffectWorld *src, const PF_Rect *area, A_long flags,
                     A_long kernel_size, void *a_kernel, void *r_kernel, void *g_kernel,
                     void *b_kernel, PF_EffectWorld *dst);
  /* [RENDER SMART_RENDER] src onto dst, one depth, rectangles inside the worlds or null for whole;
   * refused: PF_Err_BAD_CALLBACK_PARAM */
  PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld *src, PF_EffectWorld *dst, PF_Rect *src_r,
                 PF_Rect *dst_r);
  /* [RENDER SMART_RENDER] dst_rect inside world, null whole; colour null transparent black;
   * refused: PF_Err_BAD_CALLBACK_PARAM */
  PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel *color, const PF_Rect *dst_rect,
                 PF_EffectWorld *world);
  PF_Err (*gaussian_kernel)(PF_ProgPtr effect_ref, A_FpLong radius, A_long flags,
                            A_FpLong multiplier, A_long *diameter, void *kernel);
  PF_Err (*iterate)(PF_InData *in_data, A_long progress_base, A_long progress_final,
                    PF_EffectWorld *src, const PF_Rect *area, void *refcon, void *pix_fn,
                    PF_EffectWorld *dst);
  PF_Err (*premultiply)(PF_ProgPtr effect_ref, A_long forward, PF_EffectWorld *dst);
  PF_Err (*premultiply_color)(PF_ProgPtr effect_ref, PF_EffectWorld *src, const PF_Pixel *color,
                              A_long forward, PF_EffectWorld *dst);
  PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height, A_long flags,
                      PF_EffectWorld *world);
  PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld *world);
  PF_Err (*iterate_origin)(PF_InData *in_data, A_long progress_base, A_long progress_final,
                           PF_EffectWorld *src, const PF_Rect *area, const PF_Point *origin,
                           void *refcon, void *pix_fn, PF_EffectWorld *dst);
  PF_Err (*iterate_lut)(PF_InData *in_data, A_long progress_base, A_long progress_final,
                        PF_EffectWorld *src, const PF_Rect *area, A_u_char *a_lut, A_u_char *r_lut,
                        A_u_char *g_lut, A_u_char *b_lut, PF_EffectWorld *dst);
  PF_Err (*transfer_rect)(PF_ProgPtr effect_ref, A_long quality, A_long mode_flags, A_long field,
                          const PF_Rect *src_rec, PF_EffectWorld *src_world, const void *comp_mode,
                          const void *mask_world, A_long dest_x, A_long dest_y,
                          PF_EffectWorld *dst_world);
  PF_Err (*transform_world)(PF_ProgPtr effect_ref, A_long quality, A_long mode_flags, A_long field,
                            PF_EffectWorld *src_world, const void *comp_mode,
                            const void *mask_world, const void *matrices, A_long num_matrices,
                            PF_Boolean src2dst_matrix, const PF_Rect *dest_rect,
                            PF_EffectWorld *dst_world);
  /* [any] a block of size bytes of undefined contents; refused: null */
  PF_Handle (*host_new_handle)(A_HandleSize size);
  /* [any] the block's address, fixed until the last unlock; refused: null */
  void *(*host_lock_handle)(PF_Handle pf_handle);
  /* [any] undoes one lock; the last one lets the block move; refused: nothing */
  void (*host_unlock_handle)(PF_Handle pf_handle);
  /* [any] frees the handle, locked or not; refused: nothing */
  void (*host_dispose_handle)(PF_Handle pf_handle);
  PF_Err (*get_callback_addr)(PF_ProgPtr effect_ref, A_long quality, A_long mode_flags,
                              A_long which_callback, void **fn_ptr);
  PF_Err (*app)(PF_ProgPtr effect_ref, A_long selector, ...);
  PF_ANSICallbacks ansi;
  PF_ColorCallbacks colorCB;
  PF_Err (*get_platform_data)(PF_ProgPtr effect_ref, A_long which, void *data);
  /* A host of an older interface may answer in 32 bits only, leaving the
   * upper half undefined. */
  /* [any] the block's size in bytes; refused: 0 */
  A_HandleSize (*host_get_handle_size)(PF_Handle pf_handle);
  PF_Err (*iterate_origin_non_clip_src)(PF_InData *in_data, A_long progress_base,
                                        A_long progress_final, PF_EffectWorld *src,
                                        const PF_Rect *area, const PF_Point *origin, void *refcon,
                                        void *pix_fn, PF_EffectWorld *dst);
  PF_Err (*iterate_generic)(A_long iterations, void *refcon, void *fn_func);
  PF_Err (*host_resize_handle)(A_HandleSize new_size, PF_Handle *handle);
  PF_Err (*subpixel_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const void *params,
                              PF_Pixel16 *dst_pixel);
  PF_Err (*area_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const void *params,
                          PF_Pixel16 *dst_pixel);
  PF_Err (*fill16)(PF_ProgPtr effect_ref, const PF_Pixel16 *color, const PF_Rect *dst_rect,
                   PF_EffectWorld *world);
  PF_Err (*premultiply_color16)(PF_ProgPtr effect_ref, PF_EffectWorld *src, const PF_Pixel16 *color,
                                A_long forward, PF_EffectWorld *dst);
  PF_Err (*iterate16)(PF_InData *in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld *src, const PF_Rect *area, void *refcon, void *pix_fn,
                      PF_EffectWorld *dst);
  PF_Err (*iterate_origin16)(PF_InData *in_data, A_long progress_base, A_long progress_final,
                             PF_EffectWorld *src, const PF_Rect *area, const PF_Point *origin,
                             void *refcon, void *pix_fn, PF_EffectWorld *dst);
  PF_Err (*iterate_origin_non_clip_src16)(PF_InData *in_data, A_long progress_base,
                                          A_long progress_final, PF_EffectWorld *src,
                                          const PF_Rect *area, const PF_Point *origin, void *refcon,
                                          void *pix_fn, PF_EffectWorld *dst);
  PF_Err (*get_pixel_data8)(PF_EffectWorld *world, void *pixels, PF_Pixel8 **pixel_data);
  PF_Err (*get_pixel_data16)(PF_EffectWorld *world, void *pixels, PF_Pixel16 **pixel_data);
  A_long reserved[1];
} PF_UtilCallbacks;

typedef struct PF_InteractCallbacks {
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                           A_long time_step, A_u_long time_scale, PF_ParamDef *param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef *param);
  /* [PARAMS_SETUP] index -1 appends; copies the definition; refused: PF_Err_BAD_CALLBACK_PARAM */
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
  /* Non-zero abort result means stop. */
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  /* [RENDER SMART_RENDER] current of total, 0 to total; non-zero answer: stop; refused:
   * PF_Err_BAD_CALLBACK_PARAM */
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
  PF_Err (*register_ui)(PF_ProgPtr effect_ref, void *cust_info);
  PF_Err (*checkout_layer_audio)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
                                 A_long duration, A_u_long time_scale, A_long rate,
                                 A_long bytes_per_sample, A_long num_channels, A_long fmt_signed,
                                 void **audio);
  PF_Err (*checkin_layer_audio)(PF_ProgPtr effect_ref, void *audio);
  PF_Err (*get_audio_data)(PF_ProgPtr effect_ref, void *audio, void **data, A_long *num_samples,
                           A_long *rate, A_long *bytes_per_sample, A_long *num_channels,
                           A_long *fmt_signed);
  void *reserved_str[3];
  void *reserved[10];
} PF_InteractCallbacks;

#ifdef __cplusplus
}
#endif

#endif
