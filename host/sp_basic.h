/* The suite broker handed out in in_data->pica_basicP, and the ANSI suite
 * that it serves. */
#ifndef DENOIR_HOST_SP_BASIC_H
#define DENOIR_HOST_SP_BASIC_H

#include "pf_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef A_long SPErr;
enum { kSPNoError = 0, kSPSuiteNotFoundError = 0x214e4f53 /* 'S!NO' */ };

typedef struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char *name, A_long version, const void **suite);
  SPErr (*ReleaseSuite)(const char *name, A_long version);
} SPBasicSuite;

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1

typedef struct PF_ANSISuite1 {
  A_long (*sprintf)(A_char *dst, const A_char *format, ...);
  A_long (*strcpy)(A_char *dst, const A_char *src);
} PF_ANSISuite1;

#ifdef __cplusplus
}
#endif

#endif
