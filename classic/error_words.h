// The one error word of DENOIR's own: its answer to a lookup table that cannot
// be allocated. It is the out-of-memory word of the interface generation the
// module was written for, and projects stored with the module may rely on it,
// so it stays; it is not the host's PF_Err_OUT_OF_MEMORY.
#ifndef DENOIR_CLASSIC_ERROR_WORDS_H
#define DENOIR_CLASSIC_ERROR_WORDS_H

#include "host/pf_basic.h"

namespace denoir::classic {

constexpr PF_Err kErrTableOutOfMemory = -108;
constexpr char kErrTableOutOfMemoryName[] = "DENOIR_Err_TABLE_OUT_OF_MEMORY";

}  // namespace denoir::classic

#endif
