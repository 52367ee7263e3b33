/* The input and output records that the host passes with every command. */
#ifndef DENOIR_HOST_PF_RECORDS_H
#define DENOIR_HOST_PF_RECORDS_H

#include "pf_basic.h"
#include "pf_callbacks.h"
#include "sp_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_SpecVersion {
  A_short major;
  A_short minor;
} PF_SpecVersion;

/* Audio of a layer; these modules read none of it. */
typedef struct PF_SoundWorld {
  A_FpLong rate;
  A_long format[2];
  void *data;
  A_long num_samples;
} PF_SoundWorld;

/* The host fills this by offset, so members that go unread must keep their place and type. */
struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks *utils;
  PF_ProgPtr effect_ref;
  A_long quality;
  PF_SpecVersion version;
  A_long serial_num;
  A_long appl_id;
  A_long num_params;
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  /* Times count units of 1/time_scale second: current_time 50 at time_scale 25 is 2 seconds. */
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  A_u_long time_scale;
  A_long field;
  PF_Fixed shutter_angle;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long output_origin_x;
  A_long output_origin_y;
  /* Fractions of full resolution; a half-resolution preview has 1/2, and pixel distances must be
     scaled by it. */
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  A_long in_flags;
  /* Handles the effect stored in the same-named members of PF_OutData during earlier commands come
     back here. */
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  A_long start_sampL;
  A_long dur_sampL;
  A_long total_sampL;
  PF_SoundWorld src_snd;
  const SPBasicSuite *pica_basicP;
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
};

typedef struct PF_OutData {
  A_u_long my_version;
  A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
  PF_Handle global_data;
  A_long num_params;
  PF_Handle sequence_data;
  A_long flat_sdata_size;
  PF_Handle frame_data;
  A_long width;
  A_long height;
  PF_Point origin;
  A_long out_flags;
  /* Holds at most PF_MAX_EFFECT_MSG_LEN characters, plus the terminating zero. */
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  A_long start_sampL;
  A_long dur_sampL;
  PF_SoundWorld dest_snd;
  A_long out_flags2;
} PF_OutData;

#ifdef __cplusplus
}
#endif

#endif
