// The denoir frei0r filter: black removed to make alpha in RGBA8888 frames,
// with one parameter, blend, that mixes the result back toward the input.
// Each instance holds its size and its blend; the one division table is
// shared, built once and read-only afterwards.
#include <stdint.h>

#include <new>

extern "C" {
#include <frei0r.h>
}

#include "core/denoir_core.h"
#include "core/mix.h"
#include "frei0r/rgba_frame.h"

namespace {

struct Instance {
  unsigned width;
  unsigned height;
  double blend;    // 0..1 as set
  PF_Fixed ratio;  // blend as a mix ratio
};

// Built on first use; C++ makes that one thread's job and has the others wait.
const uint8_t* Table() {
  static const struct Built {
    Built() { denoir::BuildDivisionTable(bytes); }
    uint8_t bytes[denoir::kDivisionTableSize];
  } table;
  return table.bytes;
}

constexpr int kBlendParam = 0;

}  // namespace

// Builds the shared table, so that no frame waits for it; always succeeds.
extern "C" int f0r_init() {
  Table();
  return 1;
}

// Nothing to release: the table lives as long as the library.
extern "C" void f0r_deinit() {}

// Fills every field of info.
extern "C" void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = "denoir";
  info->author = "DeNoir";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = DENOIR_VERSION_MAJOR;
  info->minor_version = DENOIR_VERSION_MINOR;
  info->num_params = 1;
  info->explanation =
      "Removes black to make alpha, for light effects shot or rendered over black: the largest "
      "colour channel becomes a factor on alpha and each colour channel is divided by it";
}

// Fills every field of info for parameter 0, blend; any other index leaves it as it is.
extern "C" void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info == nullptr || param_index != kBlendParam) return;
  info->name = "blend";
  info->type = F0R_PARAM_DOUBLE;
  info->explanation = "Mix back toward the original: 0 the effect, 1 the original";
}

// A new instance for frames of width x height pixels, blend 0; 0 for an empty
// size or when memory runs out.
extern "C" f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (width == 0 || height == 0) return nullptr;
  return new (std::nothrow) Instance{width, height, 0.0, 0};
}

// Frees an instance of f0r_construct; a null instance is ignored.
extern "C" void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

// Sets blend from the double at param, clamped to 0..1 with NaN as 0; other
// indices and null pointers are ignored.
extern "C" void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || param_index != kBlendParam) return;
  auto* self = static_cast<Instance*>(instance);
  const double v = *static_cast<const f0r_param_double*>(param);
  self->blend = denoir::ClampMixFraction(v);
  self->ratio = denoir::MixRatio(self->blend);
}

// Writes blend as a double to param; other indices and null pointers are ignored.
extern "C" void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || param_index != kBlendParam) return;
  *static_cast<f0r_param_double*>(param) = static_cast<const Instance*>(instance)->blend;
}

// Converts the width x height pixels of inframe into outframe (the same frame
// or another); null frames are ignored.
extern "C" void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                           uint32_t* outframe) {
  if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
  const auto* self = static_cast<const Instance*>(instance);
  const size_t count = static_cast<size_t>(self->width) * self->height;
  denoir::RemoveBlackRgba(inframe, outframe, count, self->ratio, Table());
}

// The same as f0r_update on the first input; a filter has no other.
extern "C" void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                            const uint32_t* /*inframe2*/, const uint32_t* /*inframe3*/,
                            uint32_t* outframe) {
  f0r_update(instance, time, inframe1, outframe);
}
