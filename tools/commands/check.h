// denoir check: whether the outputs of a render are all there and complete,
// as the job that denoir submit queues after the render asks.
#ifndef DENOIR_TOOLS_CHECK_H
#define DENOIR_TOOLS_CHECK_H

#include "tools/render/render_options.h"

namespace denoir::cli {

// Whether every frame's output is there and complete; names those that are
// not. 0 when all are, 1 otherwise.
int RunCheck(const RenderOptions& options);

}  // namespace denoir::cli

#endif
