/* Scalar types, error words, command selectors and flag bits of the effect
 * interface. Names are the host's published ones; the numbers bind. Plain C so
 * that a module and a host built by different compilers agree. */
#ifndef DENOIR_HOST_PF_BASIC_H
#define DENOIR_HOST_PF_BASIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t A_char_s;
typedef char A_char;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int64_t A_longlong;
typedef uint64_t A_u_longlong;
typedef uint8_t A_u_char;
typedef uint8_t PF_Boolean;
typedef A_long PF_ParamIndex;
typedef A_u_longlong A_HandleSize;
typedef double A_FpLong;

/* Signed 16.16 fixed point: 0x10000 is 1.0. */
typedef A_long PF_Fixed;
#define A_Fixed_ONE ((PF_Fixed)0x10000)
#define PF_FIXED_ONE A_Fixed_ONE

/* A host-owned movable block: the first pointer-sized word holds the block's
 * address. */
typedef void **PF_Handle;

/* Opaque reference the host gives every command; passed back to callbacks. */
typedef struct PF_ProgressInfo *PF_ProgPtr;

typedef struct PF_LRect {
  A_long left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;

typedef struct PF_Point {
  A_long h, v;
} PF_Point;

typedef struct PF_RationalScale {
  A_long num;
  A_u_long den;
} PF_RationalScale;

/* Error word. */
typedef A_long PF_Err;
enum {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
  PF_Interrupt_CANCEL = 517,
  PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518
};

/* Command selectors. */
typedef A_long PF_Cmd;
enum {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24
};

/* out_flags bits. */
enum {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_KEEP_RESOURCE_OPEN = 0x1,
  PF_OutFlag_USE_OUTPUT_EXTENT = 0x40,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x100,
  PF_OutFlag_PIX_INDEPENDENT = 0x400,
  PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS = 0x800000,
  PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000
};

/* out_flags2 bits. */
enum {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 0x8,
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000
};

/* Packed version word: build 0-8, stage 9-10, fix 11-14, minor 15-18,
 * major 19-21. */
#define PF_VERSION(major, minor, fix, stage, build)                                 \
  ((A_u_long)((((major)&0x7) << 19) | (((minor)&0xF) << 15) | (((fix)&0xF) << 11) | \
              (((stage)&0x3) << 9) | ((build)&0x1FF)))
enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

#define PF_MAX_EFFECT_MSG_LEN 255
#define PF_MAX_EFFECT_NAME_LEN 31
#define PF_MAX_EFFECT_PARAM_NAME_LEN 31
#define PF_MAX_PARAM_VALUE_LEN 31
#define PF_MAX_PARAM_DESCRIPTION_LEN 31

#ifdef __cplusplus
}
#endif

#endif
