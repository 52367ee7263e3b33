// What the host gave the plug-in: its record and suites, fetched at load, and
// the plug-in's own module-wide state. Written by setHost and the Load action
// (before any instance exists), read unchanged by every later action.
#ifndef DENOIR_OFX_SUITES_H
#define DENOIR_OFX_SUITES_H

#include <stdint.h>

#include "core/denoir_core.h"
#include "ofx/instances.h"
#include "ofx/ofx_api.h"

namespace denoir {
namespace ofx {

extern OfxHost* g_host;
extern const OfxPropertySuiteV1* g_prop;
extern const OfxImageEffectSuiteV1* g_effect;
extern const OfxParameterSuiteV1* g_param;
extern const OfxMultiThreadSuiteV1* g_threads;  // optional: renders alone without it
extern const OfxMessageSuiteV1* g_message;      // optional: no messages without it
extern uint8_t g_table[kDivisionTableSize];     // built at Load, read-only after
extern Instances g_instances;

// An error message to the user, through the message suite where there is one.
void Tell(const void* handle, const char* text);

// The blend at a time as the mix's ratio 0..0x10000; false when the host
// cannot say.
bool BlendRatio(OfxImageEffectHandle effect, OfxTime time, int32_t* ratio);

// The Render action (render.cpp).
OfxStatus Render(OfxImageEffectHandle effect, OfxPropertySetHandle in);

}  // namespace ofx
}  // namespace denoir

#endif
