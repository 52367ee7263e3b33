// The DeNoir OpenFX image effect: the standard's two exports, the plug-in
// record, and one handler per action it handles. Every other action answers
// kOfxStatReplyDefault, so the host does its default.
#include <string.h>

#include <new>

#include "core/denoir_core.h"
#include "core/mix.h"
#include "ofx/ofx_api.h"
#include "ofx/suites.h"

#if defined(_WIN32)
#define DENOIR_OFX_EXPORT extern "C"
#else
#define DENOIR_OFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace denoir {
namespace ofx {

OfxHost* g_host = nullptr;
const OfxPropertySuiteV1* g_prop = nullptr;
const OfxImageEffectSuiteV1* g_effect = nullptr;
const OfxParameterSuiteV1* g_param = nullptr;
const OfxMultiThreadSuiteV1* g_threads = nullptr;
const OfxMessageSuiteV1* g_message = nullptr;
alignas(64) uint8_t g_table[kDivisionTableSize];
Instances g_instances;

void Tell(const void* handle, const char* text) {
  if (g_message != nullptr) {
    g_message->message(const_cast<void*>(handle), kOfxMessageError, "", "DeNoir: %s", text);
  }
}

namespace {

constexpr char kBlend[] = "blend";
constexpr char kComponentsOutput[] = "OfxImageClipPropComponents_Output";

const void* Fetch(const char* name, int version) {
  return g_host->fetchSuite(g_host->host, name, version);
}

// The suites of a host that is gone, or that lacks one the plug-in needs.
void Forget() {
  g_prop = nullptr;
  g_effect = nullptr;
  g_param = nullptr;
  g_threads = nullptr;
  g_message = nullptr;
}

// Load: fetches the suites and builds the table; a host without the property,
// image effect or parameter suite is answered kOfxStatErrMissingHostFeature.
OfxStatus Load() {
  Forget();
  if (g_host == nullptr || g_host->fetchSuite == nullptr) return kOfxStatErrMissingHostFeature;
  g_message = static_cast<const OfxMessageSuiteV1*>(Fetch(kOfxMessageSuite, 2));
  if (g_message == nullptr)
    g_message = static_cast<const OfxMessageSuiteV1*>(Fetch(kOfxMessageSuite, 1));
  g_prop = static_cast<const OfxPropertySuiteV1*>(Fetch(kOfxPropertySuite, 1));
  g_effect = static_cast<const OfxImageEffectSuiteV1*>(Fetch(kOfxImageEffectSuite, 1));
  g_param = static_cast<const OfxParameterSuiteV1*>(Fetch(kOfxParameterSuite, 1));
  g_threads = static_cast<const OfxMultiThreadSuiteV1*>(Fetch(kOfxMultiThreadSuite, 1));
  if (g_prop == nullptr || g_effect == nullptr || g_param == nullptr) {
    Tell(nullptr, "the host lacks the property, image effect or parameter suite");
    Forget();  // every later action then answers the same
    return kOfxStatErrMissingHostFeature;
  }
  BuildDivisionTable(g_table);
  return kOfxStatOK;
}

// Describe: the effect's labels, grouping, contexts, depths and threading on
// its descriptor.
OfxStatus Describe(OfxImageEffectHandle effect) {
  OfxPropertySetHandle p;
  if (g_effect->getPropertySet(effect, &p) != kOfxStatOK) return kOfxStatFailed;
  g_prop->propSetString(p, kOfxPropLabel, 0, "DeNoir");
  g_prop->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, "Dralo");
  g_prop->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
  g_prop->propSetString(p, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
  g_prop->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte);
  g_prop->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort);
  g_prop->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat);
  g_prop->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 1);
  g_prop->propSetInt(p, kOfxImageEffectPropSupportsMultiResolution, 0, 1);
  g_prop->propSetInt(p, kOfxImageEffectPropTemporalClipAccess, 0, 0);
  g_prop->propSetInt(p, kOfxImageEffectPropSupportsMultipleClipDepths, 0, 0);
  g_prop->propSetInt(p, kOfxImageEffectPluginPropSingleInstance, 0, 0);
  g_prop->propSetString(p, kOfxImageEffectPluginRenderThreadSafety, 0,
                        kOfxImageEffectRenderFullySafe);
  g_prop->propSetInt(p, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
  return kOfxStatOK;
}

// DescribeInContext: the Source and Output clips and the blend parameter, in
// the Filter and General contexts; any other is kOfxStatErrUnsupported.
OfxStatus DescribeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  char* context = nullptr;
  if (g_prop->propGetString(in, kOfxImageEffectPropContext, 0, &context) != kOfxStatOK ||
      (strcmp(context, kOfxImageEffectContextFilter) != 0 &&
       strcmp(context, kOfxImageEffectContextGeneral) != 0)) {
    return kOfxStatErrUnsupported;
  }
  OfxPropertySetHandle clip;
  if (g_effect->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &clip) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  g_prop->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  g_prop->propSetString(clip, kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentRGB);
  g_prop->propSetInt(clip, kOfxImageEffectPropSupportsTiles, 0, 1);
  if (g_effect->clipDefine(effect, kOfxImageEffectOutputClipName, &clip) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  g_prop->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  g_prop->propSetInt(clip, kOfxImageEffectPropSupportsTiles, 0, 1);

  OfxParamSetHandle params;
  OfxPropertySetHandle blend;
  if (g_effect->getParamSet(effect, &params) != kOfxStatOK ||
      g_param->paramDefine(params, kOfxParamTypeDouble, kBlend, &blend) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  g_prop->propSetString(blend, kOfxPropLabel, 0, "Blend With Original");
  g_prop->propSetString(blend, kOfxParamPropScriptName, 0, kBlend);
  g_prop->propSetString(blend, kOfxParamPropHint, 0, "Mixes the result back toward the source");
  g_prop->propSetDouble(blend, kOfxParamPropDefault, 0, 0.0);
  g_prop->propSetDouble(blend, kOfxParamPropMin, 0, 0.0);
  g_prop->propSetDouble(blend, kOfxParamPropMax, 0, 1.0);
  g_prop->propSetDouble(blend, kOfxParamPropDisplayMin, 0, 0.0);
  g_prop->propSetDouble(blend, kOfxParamPropDisplayMax, 0, 1.0);
  return kOfxStatOK;
}

}  // namespace

bool BlendRatio(OfxImageEffectHandle effect, OfxTime time, int32_t* ratio) {
  OfxParamSetHandle params;
  OfxParamHandle blend;
  double value = 0.0;
  if (g_effect->getParamSet(effect, &params) != kOfxStatOK ||
      g_param->paramGetHandle(params, kBlend, &blend, nullptr) != kOfxStatOK ||
      g_param->paramGetValueAtTime(blend, time, &value) != kOfxStatOK) {
    return false;
  }
  *ratio = MixRatio(value);
  return true;
}

namespace {

// GetClipPreferences: the output is RGBA and premultiplied.
OfxStatus GetClipPreferences(OfxPropertySetHandle out) {
  g_prop->propSetString(out, kComponentsOutput, 0, kOfxImageComponentRGBA);
  g_prop->propSetString(out, kOfxImageEffectPropPreMultiplication, 0, kOfxImagePreMultiplied);
  return kOfxStatOK;
}

// Whether the Source clip says it is premultiplied RGBA, what the output is
// declared to hold, so that passing it on as it is gives the output.
bool SourceIsLikeOutput(OfxImageEffectHandle effect) {
  OfxImageClipHandle clip = nullptr;
  OfxPropertySetHandle props = nullptr;
  char* components = nullptr;
  char* state = nullptr;
  return g_effect->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &clip, &props) ==
             kOfxStatOK &&
         props != nullptr &&
         g_prop->propGetString(props, kOfxImageEffectPropComponents, 0, &components) ==
             kOfxStatOK &&
         g_prop->propGetString(props, kOfxImageEffectPropPreMultiplication, 0, &state) ==
             kOfxStatOK &&
         components != nullptr && strcmp(components, kOfxImageComponentRGBA) == 0 &&
         state != nullptr && strcmp(state, kOfxImagePreMultiplied) == 0;
}

// IsIdentity: at blend 1 the result is the source, which the host may pass on
// where it is premultiplied RGBA; any other source is rendered, premultiplied.
OfxStatus IsIdentity(OfxImageEffectHandle effect, OfxPropertySetHandle in,
                     OfxPropertySetHandle out) {
  OfxTime time = 0.0;
  int32_t ratio = 0;
  if (g_prop->propGetDouble(in, kOfxPropTime, 0, &time) != kOfxStatOK ||
      !BlendRatio(effect, time, &ratio) || ratio < 0x10000 || !SourceIsLikeOutput(effect)) {
    return kOfxStatReplyDefault;
  }
  g_prop->propSetString(out, kOfxPropName, 0, kOfxImageEffectSimpleSourceClipName);
  g_prop->propSetDouble(out, kOfxPropTime, 0, time);
  return kOfxStatOK;
}

// CreateInstance: the instance joins the live ones; kOfxStatErrMemory when
// there is no memory for it.
OfxStatus CreateInstance(OfxImageEffectHandle effect) {
  return g_instances.Add(effect) ? kOfxStatOK : kOfxStatErrMemory;
}

// DestroyInstance: waits for the instance's renders, refusing new ones.
OfxStatus DestroyInstance(OfxImageEffectHandle effect) {
  return g_instances.Remove(effect) ? kOfxStatOK : kOfxStatErrBadHandle;
}

// The actions this plug-in handles, each by its handler; any other is the
// host's default.
OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle in,
                    OfxPropertySetHandle out) {
  if (action == nullptr) return kOfxStatErrBadHandle;
  if (strcmp(action, kOfxActionLoad) == 0) return Load();
  if (strcmp(action, kOfxActionUnload) == 0) {
    Forget();
    return kOfxStatOK;
  }
  if (g_prop == nullptr) return kOfxStatErrMissingHostFeature;  // Load failed or never came
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  if (strcmp(action, kOfxActionDescribe) == 0) return Describe(effect);
  if (strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) {
    return DescribeInContext(effect, in);
  }
  if (strcmp(action, kOfxActionCreateInstance) == 0) return CreateInstance(effect);
  if (strcmp(action, kOfxActionDestroyInstance) == 0) return DestroyInstance(effect);
  if (strcmp(action, kOfxImageEffectActionGetClipPreferences) == 0) return GetClipPreferences(out);
  if (strcmp(action, kOfxImageEffectActionIsIdentity) == 0) return IsIdentity(effect, in, out);
  if (strcmp(action, kOfxImageEffectActionRender) == 0) return Render(effect, in);
  return kOfxStatReplyDefault;
}

// No exception leaves the plug-in: an allocation that fails is the host's
// kOfxStatErrMemory, anything else kOfxStatErrFatal.
OfxStatus GuardedMainEntry(const char* action, const void* handle, OfxPropertySetHandle in,
                           OfxPropertySetHandle out) {
  try {
    return MainEntry(action, handle, in, out);
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatErrFatal;
  }
}

void SetHost(OfxHost* host) { g_host = host; }

OfxPlugin g_plugin = {kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion,
                      DENOIR_OFX_IDENTIFIER,    DENOIR_VERSION_MAJOR,
                      DENOIR_VERSION_MINOR,     SetHost,
                      GuardedMainEntry};

}  // namespace
}  // namespace ofx
}  // namespace denoir

DENOIR_OFX_EXPORT int OfxGetNumberOfPlugins(void) { return 1; }

DENOIR_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? &denoir::ofx::g_plugin : nullptr;
}
