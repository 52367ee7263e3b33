// denoir render: image files and frame sequences through a module on the
// simulated host.
#ifndef DENOIR_TOOLS_RENDER_H
#define DENOIR_TOOLS_RENDER_H

#include <functional>
#include <optional>
#include <string>

#include "tools/base/status.h"
#include "tools/render/render_options.h"
#include "tools/render/render_plan.h"

namespace denoir::cli {

// Carries out the render and returns the exit status. Throws UsageError.
// instead_of_rendering, when given, is called with the plan once the module
// has loaded and every check has passed, in place of rendering (denoir submit
// hands the frames to a scheduler); its answer is the exit status.
int RunRender(const RenderOptions& options,
              const std::function<int(const RenderPlan&)>& instead_of_rendering = nullptr);

// --downsample's text as its factors; nullopt with *error saying why when
// it is not sound.
std::optional<Downsampling> ParseDownsampling(const std::string& text, std::string* error);

}  // namespace denoir::cli

#endif
