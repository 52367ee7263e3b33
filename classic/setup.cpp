// Identity and set-up of DENOIR: the about text, the version and flag words,
// and the "Blend With Original" slider.
#include <stddef.h>

#include "classic/handlers.h"

namespace denoir::classic {
namespace {

constexpr A_long kMajorVersion = 1;
constexpr A_long kMinorVersion = 0;
// 1.0.0, release stage, build 0; the property list carries the same word.
constexpr A_u_long kPackedVersion = PF_VERSION(1, 0, 0, PF_Stage_RELEASE, 0);
static_assert(kPackedVersion == 0x80600, "version word 1.0.0 release build 0");

// Also in the property list's global flags.
constexpr A_long kOutFlags = PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT;
static_assert(kOutFlags == 0x440, "out flags 0x440");

// The name, the version, then the authorship and what the effect does, one
// line each, lines separated by a lone carriage return.
constexpr char kAboutFormat[] = "%s, v%d.%d\r%s";
constexpr char kEffectName[] = "Denoir";
constexpr char kDescription[] =
    "Denoir project, 2026\r"
    "Makes a Harry keyable RGBA from a light effect";

constexpr char kBlendName[] = "Blend With Original";
constexpr A_long kParamCount = 2;  // the input layer and the slider

// Zeroes size bytes one at a time. The module is built so that the compiler
// does not turn this loop into a call to memset, which it may not import.
void ZeroBytes(void* start, size_t size) {
  auto* p = static_cast<unsigned char*>(start);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

// Reads utils->ansi.sprintf; writes the about text into out_data->return_msg;
// cannot fail, returns 0.
PF_Err About(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  in_data->utils->ansi.sprintf(out_data->return_msg, kAboutFormat, kEffectName, kMajorVersion,
                               kMinorVersion, kDescription);
  return PF_Err_NONE;
}

// Reads nothing; writes out_data->my_version and ORs 0x440 into
// out_data->out_flags; cannot fail, returns 0.
//
// out_flags2 is left as the host made it: the module declares no threaded
// rendering, as the words of its interface generation go and as stored
// projects know it. Its render would be safe on several threads at once,
// also for one instance: it keeps no state of its own, only reads the
// instance's table, and the host's handle lock counts its locks (the
// concurrency suite renders one instance on many threads at once).
PF_Err GlobalSetup(PF_InData*, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  out_data->my_version = kPackedVersion;
  out_data->out_flags |= kOutFlags;
  return PF_Err_NONE;
}

// Reads and writes nothing: the module has no global data; returns 0.
PF_Err GlobalSetdown(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }

// Reads utils->ansi.strcpy, inter.add_param and effect_ref; writes
// out_data->num_params only when add_param succeeds; returns add_param's
// error word unchanged.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  PF_ParamDef def;
  ZeroBytes(&def, sizeof def);
  def.param_type = PF_Param_FIX_SLIDER;
  in_data->utils->ansi.strcpy(def.name, kBlendName);
  // A new instance starts unblended; the value runs from 0 to 1.0, shown as
  // a percentage with one decimal. value_str, value_desc and flags stay zero.
  def.u.fd.value = 0;
  def.u.fd.dephault = 0;
  def.u.fd.valid_min = 0;
  def.u.fd.slider_min = 0;
  def.u.fd.valid_max = PF_FIXED_ONE;
  def.u.fd.slider_max = PF_FIXED_ONE;
  def.u.fd.precision = 1;
  def.u.fd.display_flags = PF_ValueDisplayFlag_PERCENT;

  // Index -1: the host places the slider after the input layer, as
  // parameter 1, where the render reads it.
  const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
  if (err == PF_Err_NONE) out_data->num_params = kParamCount;
  return err;
}

}  // namespace denoir::classic
