/* Parameter definitions: the input layer (index 0) and the fixed-point
 * slider. */
#ifndef DENOIR_HOST_PF_PARAMS_H
#define DENOIR_HOST_PF_PARAMS_H

#include "pf_basic.h"
#include "pf_pixel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef A_long PF_ParamType;
enum {
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5
};

typedef A_long PF_ParamFlags;
typedef A_short PF_ValueDisplayFlags;
enum {
  PF_ValueDisplayFlag_NONE = 0,
  PF_ValueDisplayFlag_PERCENT = 1,
  PF_ValueDisplayFlag_PIXEL = 2
};

/* PF_Fixed holds 16.16 fixed point, so a slider value of 1.5 is stored as 98304 (1.5 * 65536) and
   must be divided by 65536 before use as a real number. */
typedef struct PF_FixedSliderDef {
  PF_Fixed value;
  A_char value_str[PF_MAX_PARAM_VALUE_LEN + 1];
  A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
  /* The valid pair limits what the parameter may hold; the slider pair limits only how far
     dragging reaches, so it may be the narrower of the two. */
  PF_Fixed valid_min, valid_max;
  PF_Fixed slider_min, slider_max;
  PF_Fixed dephault;
  A_short precision;
  PF_ValueDisplayFlags display_flags;
} PF_FixedSliderDef;

/* The definitions of the parameter types these modules never register or
 * read, as storage of their size and alignment only. */
typedef struct PF_SliderDef {
  A_long storage[22];
} PF_SliderDef;
typedef struct PF_AngleDef {
  A_long storage[4];
} PF_AngleDef;
typedef struct PF_CheckBoxDef {
  A_long storage[2];
  void *pointer;
} PF_CheckBoxDef;
typedef struct PF_ColorDef {
  A_long storage[2];
} PF_ColorDef;
typedef struct PF_PointDef {
  A_long storage[5];
} PF_PointDef;
typedef struct PF_PopupDef {
  A_long storage[2];
  void *pointer;
} PF_PopupDef;
typedef struct PF_FloatSliderDef {
  /* Eleven doubles, 88 bytes; the element type also gives the union the alignment of a double. */
  A_FpLong storage[11];
} PF_FloatSliderDef;
typedef struct PF_ArbitraryDef {
  void *storage[4];
} PF_ArbitraryDef;
typedef struct PF_PathDef {
  A_long storage[3];
} PF_PathDef;
typedef struct PF_ButtonDef {
  void *storage[2];
} PF_ButtonDef;
typedef struct PF_Point3DDef {
  A_FpLong storage[8];
} PF_Point3DDef;

/* Embedded by value in PF_ParamDef, so shrinking or realigning a member can change the record's
   size and break the host's layout. */
typedef union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FixedSliderDef fd;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
  PF_FloatSliderDef fs_d;
  PF_ArbitraryDef arb_d;
  PF_PathDef path_d;
  PF_ButtonDef button_d;
  PF_Point3DDef point3d_d;
} PF_ParamDefUnion;

/* param_type tells which member of u is valid: PF_Param_LAYER goes with u.ld, PF_Param_FIX_SLIDER
   with u.fd. Reading another member reinterprets the same bytes. */
typedef struct PF_ParamDef {
  union {
    A_long id;
  } uu;
  A_long ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  PF_ParamFlags flags;
  A_long unused;
  PF_ParamDefUnion u;
} PF_ParamDef, *PF_ParamDefPtr, **PF_ParamList;

#ifdef __cplusplus
}
#endif

#endif
