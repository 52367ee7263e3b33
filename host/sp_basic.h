/* The suite broker handed out in in_data->pica_basicP, and the ANSI suite
 * that it serves. */
#ifndef DENOIR_HOST_SP_BASIC_H
#define DENOIR_HOST_SP_BASIC_H

#include <stddef.h>

#include "pf_basic.h"
#include "pf_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef A_long SPErr;
typedef A_long SPBoolean;
enum {
  kSPNoError = 0,
  kSPUnimplementedError = 0x21494d50, /* '!IMP' */
  kSPBadParameterError = 0x5061726d,  /* 'Parm' */
  kSPOutOfMemoryError = -148,
  kSPSuiteNotFoundError = 0x53214664 /* 'S!Fd' */
};

typedef struct SPBasicSuite {
  /* [any] the suite's table, held until released; refused: kSPBadParameterError */
  SPErr (*AcquireSuite)(const char *name, A_long version, const void **suite);
  /* [any] gives back one acquisition; refused: kSPBadParameterError */
  SPErr (*ReleaseSuite)(const char *name, A_long version);
  SPBoolean (*IsEqual)(const char *token1, const char *token2);
  SPErr (*AllocateBlock)(size_t size, void **block);
  SPErr (*FreeBlock)(void *block);
  SPErr (*ReallocateBlock)(void *block, size_t new_size, void **new_block);
  SPErr (*Undefined)(void);
} SPBasicSuite;

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1

/* The same functions as the utility callbacks' ansi member, as a suite. */
typedef struct PF_ANSICallbacksSuite1 {
  DENOIR_ANSI_FUNCTIONS(DENOIR_ANSI_MEMBER)
} PF_ANSICallbacksSuite1;

#ifdef __cplusplus
}
#endif

#endif
