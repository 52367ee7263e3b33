/* Pixel records and the image descriptor. Every pixel is alpha, red, green,
 * blue; pixels are contiguous within a row, rows `rowbytes` apart (signed). */
#ifndef DENOIR_HOST_PF_PIXEL_H
#define DENOIR_HOST_PF_PIXEL_H

#include "pf_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_Pixel {
  A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;

/* The full scale of an 8-bit and of a 16-bit channel. */
#define PF_MAX_CHAN8 255
#define PF_MAX_CHAN16 32768

/* 16-bit channels, full scale 32768. */
typedef struct PF_Pixel16 {
  A_u_short alpha, red, green, blue;
} PF_Pixel16;

/* Single-precision channels, full scale 1.0, never clamped. */
typedef struct PF_PixelFloat {
  float alpha, red, green, blue;
} PF_PixelFloat;
typedef PF_PixelFloat PF_Pixel32;

typedef A_long PF_WorldFlags;
enum {
  PF_WorldFlag_DEEP = 0x1, /* 16-bit channels */
  PF_WorldFlag_WRITEABLE = 0x2
};

typedef struct PF_LayerDef {
  void *reserved0;
  void *reserved1;
  PF_WorldFlags world_flags;
  void *data;      /* first pixel of the first row */
  A_long rowbytes; /* signed byte distance between row starts */
  A_long width;
  A_long height;
  PF_LRect extent_hint;
  void *platform_ref;
  A_long reserved_long1;
  void *reserved_long4;
  PF_RationalScale pix_aspect_ratio;
  void *reserved_long2;
  A_long origin_x;
  A_long origin_y;
  A_long reserved_long3;
  A_long dephault;
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

#ifdef __cplusplus
}
#endif

#endif
