// The OpenFX structs and constants as the standard's headers make them,
// measured on x86-64 Linux (gcc 12) and Win64 (mingw-w64 g++ 12), identical
// on both: every struct the declarations in ofx/ hold, with its size,
// alignment and each member's offset and size, and the value of every
// constant they declare. Checked on each target by ofx_layout_test.
#ifndef DENOIR_TESTS_OFX_LAYOUT_FIGURES_H
#define DENOIR_TESTS_OFX_LAYOUT_FIGURES_H

#include <cstddef>

#include "ofx/ofx_api.h"

namespace denoir::ofx_test {

// Sets two accounts of the OpenFX binary interface side by side: literal figures typed into the
// tables, and what the compiler building this header makes of ofx/ofx_api.h. Each row carries a
// name for reporting, the expected figures and the local ones, so a test can walk a table and
// compare within the row, with no lookup between tables. Struct and member rows go through macros
// that compute the local half; string and integer rows spell out both halves. Nothing is compared
// here, so a wrong declaration that still compiles shows up only when the rows are read.
struct StructFigure {
  const char* name;
  // The first pair is the expected one, the second comes from sizeof and alignof. An agreeing row
  // for OfxPlugin reads 48, 8, 48, 8. The rows fill these fields by position and all four are
  // size_t, so reordering them would still compile and put figures in the wrong column.
  size_t size, align, here_size, here_align;
};
// One row per struct member. Its name holds struct and member joined by a dot, as in
// OfxPlugin.apiVersion, so a mismatch can be reported without knowing which struct the row came
// from.
struct MemberFigure {
  const char* name;
  // Offsets are bytes from the start of the struct. Offset plus size need not reach the next
  // member's offset: OfxPlugin.apiVersion is at 8 with size 4 and so ends at 12, yet
  // pluginIdentifier starts at 16, after 4 bytes of padding.
  size_t offset, size, here_offset, here_size;
};
// One row per string constant. All three fields are plain C strings filled by position, so a row
// with its entries in the wrong order still compiles.
struct StringFigure {
  const char* name;
  const char* value;
  // The text our declaration expands to. Compare it with value by content, not by pointer: whether
  // two equal literals share an address is up to the compiler.
  const char* here;
};
// One row per integer constant, covering status codes and the API version alike.
struct IntFigure {
  const char* name;
  // The expected number, then ours. long long is 64 bits wide on both targets, whereas long is 32
  // bits on Win64, so the int constants fit without narrowing.
  long long value, here;
};

// Takes the expected size and alignment as literals and adds the local ones. Never derive the two
// literals from the type itself: the row would then compare the compiler with itself and could not
// fail.
#define DENOIR_STRUCT(s, size, align) \
  { #s, size, align, sizeof(s), alignof(s) }
// The adjacent literals #s, "." and #m merge into one name at compile time. sizeof(s::m) needs no
// object, because its operand is not evaluated. A member that is renamed or removed in the
// declarations stops the build here, while one that has moved or changed size still compiles and
// yields differing figures.
#define DENOIR_MEMBER(s, m, offset, size) \
  { #s "." #m, offset, size, offsetof(s, m), sizeof(s::m) }

// Pointers count 8 bytes here, so the figures hold for 64-bit targets only. A suite is a plain run
// of function pointers: OfxImageEffectSuiteV1 has 13 of them, hence 104. Alignment is needed
// beside size, since OfxRectI and OfxPointD are both 16 bytes but align to 4 and 8. Packing would
// show too: the members of OfxPlugin add up to 44 bytes, and padding makes it 48.
inline const StructFigure kStructs[] = {
    DENOIR_STRUCT(OfxHost, 16, 8),
    DENOIR_STRUCT(OfxPlugin, 48, 8),
    DENOIR_STRUCT(OfxPointD, 16, 8),
    DENOIR_STRUCT(OfxRangeD, 16, 8),
    DENOIR_STRUCT(OfxRectI, 16, 4),
    DENOIR_STRUCT(OfxRectD, 32, 8),
    DENOIR_STRUCT(OfxPropertySuiteV1, 144, 8),
    DENOIR_STRUCT(OfxImageEffectSuiteV1, 104, 8),
    DENOIR_STRUCT(OfxParameterSuiteV1, 144, 8),
    DENOIR_STRUCT(OfxMultiThreadSuiteV1, 72, 8),
    DENOIR_STRUCT(OfxMessageSuiteV1, 8, 8),
    DENOIR_STRUCT(OfxMessageSuiteV2, 24, 8),
};

// Catches what the struct sizes cannot. If host and fetchSuite changed places, OfxHost would still
// be 16 bytes, but host would be at 8 instead of 0. In a suite such a swap makes the caller run
// the wrong function, because a call through the struct finds its function by offset alone.
// Conversely, a member added at the end moves nothing listed here and shows only in the size in
// kStructs, so a new member needs a row here and a new size there. Rows follow the member order of
// each struct, with suite offsets rising by 8.
inline const MemberFigure kMembers[] = {
    DENOIR_MEMBER(OfxHost, host, 0, 8),
    DENOIR_MEMBER(OfxHost, fetchSuite, 8, 8),
    DENOIR_MEMBER(OfxPlugin, pluginApi, 0, 8),
    DENOIR_MEMBER(OfxPlugin, apiVersion, 8, 4),
    DENOIR_MEMBER(OfxPlugin, pluginIdentifier, 16, 8),
    DENOIR_MEMBER(OfxPlugin, pluginVersionMajor, 24, 4),
    DENOIR_MEMBER(OfxPlugin, pluginVersionMinor, 28, 4),
    DENOIR_MEMBER(OfxPlugin, setHost, 32, 8),
    DENOIR_MEMBER(OfxPlugin, mainEntry, 40, 8),
    DENOIR_MEMBER(OfxPointD, x, 0, 8),
    DENOIR_MEMBER(OfxPointD, y, 8, 8),
    DENOIR_MEMBER(OfxRangeD, min, 0, 8),
    DENOIR_MEMBER(OfxRangeD, max, 8, 8),
    DENOIR_MEMBER(OfxRectI, x1, 0, 4),
    DENOIR_MEMBER(OfxRectI, y1, 4, 4),
    DENOIR_MEMBER(OfxRectI, x2, 8, 4),
    DENOIR_MEMBER(OfxRectI, y2, 12, 4),
    DENOIR_MEMBER(OfxRectD, x1, 0, 8),
    DENOIR_MEMBER(OfxRectD, y1, 8, 8),
    DENOIR_MEMBER(OfxRectD, x2, 16, 8),
    DENOIR_MEMBER(OfxRectD, y2, 24, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propSetPointer, 0, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propSetString, 8, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propSetDouble, 16, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propSetInt, 24, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propSetPointerN, 32, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propSetStringN, 40, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propSetDoubleN, 48, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propSetIntN, 56, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetPointer, 64, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetString, 72, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetDouble, 80, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetInt, 88, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetPointerN, 96, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetStringN, 104, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetDoubleN, 112, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetIntN, 120, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propReset, 128, 8),
    DENOIR_MEMBER(OfxPropertySuiteV1, propGetDimension, 136, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, getPropertySet, 0, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, getParamSet, 8, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, clipDefine, 16, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, clipGetHandle, 24, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, clipGetPropertySet, 32, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, clipGetImage, 40, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, clipReleaseImage, 48, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, clipGetRegionOfDefinition, 56, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, abort, 64, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, imageMemoryAlloc, 72, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, imageMemoryFree, 80, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, imageMemoryLock, 88, 8),
    DENOIR_MEMBER(OfxImageEffectSuiteV1, imageMemoryUnlock, 96, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramDefine, 0, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetHandle, 8, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramSetGetPropertySet, 16, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetPropertySet, 24, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetValue, 32, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetValueAtTime, 40, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetDerivative, 48, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetIntegral, 56, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramSetValue, 64, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramSetValueAtTime, 72, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetNumKeys, 80, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetKeyTime, 88, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramGetKeyIndex, 96, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramDeleteKey, 104, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramDeleteAllKeys, 112, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramCopy, 120, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramEditBegin, 128, 8),
    DENOIR_MEMBER(OfxParameterSuiteV1, paramEditEnd, 136, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, multiThread, 0, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, multiThreadNumCPUs, 8, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, multiThreadIndex, 16, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread, 24, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, mutexCreate, 32, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, mutexDestroy, 40, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, mutexLock, 48, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, mutexUnLock, 56, 8),
    DENOIR_MEMBER(OfxMultiThreadSuiteV1, mutexTryLock, 64, 8),
    DENOIR_MEMBER(OfxMessageSuiteV1, message, 0, 8),
    DENOIR_MEMBER(OfxMessageSuiteV2, message, 0, 8),
    DENOIR_MEMBER(OfxMessageSuiteV2, setPersistentMessage, 8, 8),
    DENOIR_MEMBER(OfxMessageSuiteV2, clearPersistentMessage, 16, 8),
};

// The value cannot be worked out from the constant's name, so copy it exactly when adding a row.
// kOfxImagePreMultiplied is "OfxImageAlphaPremultiplied",
// kOfxImageEffectPropSupportsMultipleClipDepths has no "Supports" in its value,
// kOfxImageEffectPluginApi ends in "API", and the two clip names are just "Output" and "Source".
// Host and plug-in are separate binaries that agree on these strings by their text, case included.
// The test host includes the same ofx_api.h, so a misspelling there could match itself in a render
// test; the literals here do not depend on that header.
inline const StringFigure kStrings[] = {
    {"kOfxImageEffectPluginApi", "OfxImageEffectPluginAPI", kOfxImageEffectPluginApi},
    {"kOfxActionLoad", "OfxActionLoad", kOfxActionLoad},
    {"kOfxActionUnload", "OfxActionUnload", kOfxActionUnload},
    {"kOfxActionDescribe", "OfxActionDescribe", kOfxActionDescribe},
    {"kOfxImageEffectActionDescribeInContext", "OfxImageEffectActionDescribeInContext",
     kOfxImageEffectActionDescribeInContext},
    {"kOfxActionCreateInstance", "OfxActionCreateInstance", kOfxActionCreateInstance},
    {"kOfxActionDestroyInstance", "OfxActionDestroyInstance", kOfxActionDestroyInstance},
    {"kOfxImageEffectActionGetRegionOfDefinition", "OfxImageEffectActionGetRegionOfDefinition",
     kOfxImageEffectActionGetRegionOfDefinition},
    {"kOfxImageEffectActionGetRegionsOfInterest", "OfxImageEffectActionGetRegionsOfInterest",
     kOfxImageEffectActionGetRegionsOfInterest},
    {"kOfxImageEffectActionGetClipPreferences", "OfxImageEffectActionGetClipPreferences",
     kOfxImageEffectActionGetClipPreferences},
    {"kOfxImageEffectActionIsIdentity", "OfxImageEffectActionIsIdentity",
     kOfxImageEffectActionIsIdentity},
    {"kOfxImageEffectActionRender", "OfxImageEffectActionRender", kOfxImageEffectActionRender},
    {"kOfxImageEffectActionBeginSequenceRender", "OfxImageEffectActionBeginSequenceRender",
     kOfxImageEffectActionBeginSequenceRender},
    {"kOfxImageEffectActionEndSequenceRender", "OfxImageEffectActionEndSequenceRender",
     kOfxImageEffectActionEndSequenceRender},
    {"kOfxActionBeginInstanceChanged", "OfxActionBeginInstanceChanged",
     kOfxActionBeginInstanceChanged},
    {"kOfxActionInstanceChanged", "OfxActionInstanceChanged", kOfxActionInstanceChanged},
    {"kOfxActionEndInstanceChanged", "OfxActionEndInstanceChanged", kOfxActionEndInstanceChanged},
    {"kOfxPropertySuite", "OfxPropertySuite", kOfxPropertySuite},
    {"kOfxImageEffectSuite", "OfxImageEffectSuite", kOfxImageEffectSuite},
    {"kOfxParameterSuite", "OfxParameterSuite", kOfxParameterSuite},
    {"kOfxMultiThreadSuite", "OfxMultiThreadSuite", kOfxMultiThreadSuite},
    {"kOfxMessageSuite", "OfxMessageSuite", kOfxMessageSuite},
    {"kOfxPropLabel", "OfxPropLabel", kOfxPropLabel},
    {"kOfxPropShortLabel", "OfxPropShortLabel", kOfxPropShortLabel},
    {"kOfxPropLongLabel", "OfxPropLongLabel", kOfxPropLongLabel},
    {"kOfxPropName", "OfxPropName", kOfxPropName},
    {"kOfxPropTime", "OfxPropTime", kOfxPropTime},
    {"kOfxPropInstanceData", "OfxPropInstanceData", kOfxPropInstanceData},
    {"kOfxImageEffectPluginPropGrouping", "OfxImageEffectPluginPropGrouping",
     kOfxImageEffectPluginPropGrouping},
    {"kOfxImageEffectPropSupportedContexts", "OfxImageEffectPropSupportedContexts",
     kOfxImageEffectPropSupportedContexts},
    {"kOfxImageEffectPropSupportedPixelDepths", "OfxImageEffectPropSupportedPixelDepths",
     kOfxImageEffectPropSupportedPixelDepths},
    {"kOfxImageEffectPropSupportedComponents", "OfxImageEffectPropSupportedComponents",
     kOfxImageEffectPropSupportedComponents},
    {"kOfxImageEffectPluginPropSingleInstance", "OfxImageEffectPluginPropSingleInstance",
     kOfxImageEffectPluginPropSingleInstance},
    {"kOfxImageEffectPluginRenderThreadSafety", "OfxImageEffectPluginRenderThreadSafety",
     kOfxImageEffectPluginRenderThreadSafety},
    {"kOfxImageEffectPluginPropHostFrameThreading", "OfxImageEffectPluginPropHostFrameThreading",
     kOfxImageEffectPluginPropHostFrameThreading},
    {"kOfxImageEffectPropSupportsMultiResolution", "OfxImageEffectPropSupportsMultiResolution",
     kOfxImageEffectPropSupportsMultiResolution},
    {"kOfxImageEffectPropSupportsTiles", "OfxImageEffectPropSupportsTiles",
     kOfxImageEffectPropSupportsTiles},
    {"kOfxImageEffectPropTemporalClipAccess", "OfxImageEffectPropTemporalClipAccess",
     kOfxImageEffectPropTemporalClipAccess},
    {"kOfxImageEffectPropSupportsMultipleClipDepths", "OfxImageEffectPropMultipleClipDepths",
     kOfxImageEffectPropSupportsMultipleClipDepths},
    {"kOfxImageEffectPropContext", "OfxImageEffectPropContext", kOfxImageEffectPropContext},
    {"kOfxImageEffectPropPixelDepth", "OfxImageEffectPropPixelDepth",
     kOfxImageEffectPropPixelDepth},
    {"kOfxImageEffectPropComponents", "OfxImageEffectPropComponents",
     kOfxImageEffectPropComponents},
    {"kOfxImageEffectPropPreMultiplication", "OfxImageEffectPropPreMultiplication",
     kOfxImageEffectPropPreMultiplication},
    {"kOfxImageEffectPropRenderWindow", "OfxImageEffectPropRenderWindow",
     kOfxImageEffectPropRenderWindow},
    {"kOfxImageClipPropOptional", "OfxImageClipPropOptional", kOfxImageClipPropOptional},
    {"kOfxImagePropData", "OfxImagePropData", kOfxImagePropData},
    {"kOfxImagePropBounds", "OfxImagePropBounds", kOfxImagePropBounds},
    {"kOfxImagePropRowBytes", "OfxImagePropRowBytes", kOfxImagePropRowBytes},
    {"kOfxParamPropDefault", "OfxParamPropDefault", kOfxParamPropDefault},
    {"kOfxParamPropMin", "OfxParamPropMin", kOfxParamPropMin},
    {"kOfxParamPropMax", "OfxParamPropMax", kOfxParamPropMax},
    {"kOfxParamPropDisplayMin", "OfxParamPropDisplayMin", kOfxParamPropDisplayMin},
    {"kOfxParamPropDisplayMax", "OfxParamPropDisplayMax", kOfxParamPropDisplayMax},
    {"kOfxParamPropDoubleType", "OfxParamPropDoubleType", kOfxParamPropDoubleType},
    {"kOfxParamPropHint", "OfxParamPropHint", kOfxParamPropHint},
    {"kOfxParamPropScriptName", "OfxParamPropScriptName", kOfxParamPropScriptName},
    {"kOfxParamPropAnimates", "OfxParamPropAnimates", kOfxParamPropAnimates},
    {"kOfxImageEffectContextFilter", "OfxImageEffectContextFilter", kOfxImageEffectContextFilter},
    {"kOfxImageEffectContextGeneral", "OfxImageEffectContextGeneral",
     kOfxImageEffectContextGeneral},
    {"kOfxBitDepthByte", "OfxBitDepthByte", kOfxBitDepthByte},
    {"kOfxBitDepthShort", "OfxBitDepthShort", kOfxBitDepthShort},
    {"kOfxBitDepthFloat", "OfxBitDepthFloat", kOfxBitDepthFloat},
    {"kOfxImageComponentRGBA", "OfxImageComponentRGBA", kOfxImageComponentRGBA},
    {"kOfxImageComponentRGB", "OfxImageComponentRGB", kOfxImageComponentRGB},
    {"kOfxImageOpaque", "OfxImageOpaque", kOfxImageOpaque},
    {"kOfxImagePreMultiplied", "OfxImageAlphaPremultiplied", kOfxImagePreMultiplied},
    {"kOfxImageUnPreMultiplied", "OfxImageAlphaUnPremultiplied", kOfxImageUnPreMultiplied},
    {"kOfxImageEffectRenderFullySafe", "OfxImageEffectRenderFullySafe",
     kOfxImageEffectRenderFullySafe},
    {"kOfxParamTypeDouble", "OfxParamTypeDouble", kOfxParamTypeDouble},
    {"kOfxParamDoubleTypeScale", "OfxParamDoubleTypeScale", kOfxParamDoubleTypeScale},
    {"kOfxImageEffectOutputClipName", "Output", kOfxImageEffectOutputClipName},
    {"kOfxImageEffectSimpleSourceClipName", "Source", kOfxImageEffectSimpleSourceClipName},
    {"kOfxMessageError", "OfxMessageError", kOfxMessageError},
};

// The general status codes run from 0 to 14 without a gap, while kOfxStatErrImageFormat stands
// apart at 1000. The last row is not a status but the API version, so its 1 does not clash with
// kOfxStatFailed; look rows up by name, not by number. The numbers matter because a status crosses
// between plug-in and host as a bare integer: a code off by one would turn kOfxStatReplyYes, 12,
// into kOfxStatReplyNo, 13.
inline const IntFigure kInts[] = {
    {"kOfxStatOK", 0, kOfxStatOK},
    {"kOfxStatFailed", 1, kOfxStatFailed},
    {"kOfxStatErrFatal", 2, kOfxStatErrFatal},
    {"kOfxStatErrUnknown", 3, kOfxStatErrUnknown},
    {"kOfxStatErrMissingHostFeature", 4, kOfxStatErrMissingHostFeature},
    {"kOfxStatErrUnsupported", 5, kOfxStatErrUnsupported},
    {"kOfxStatErrExists", 6, kOfxStatErrExists},
    {"kOfxStatErrFormat", 7, kOfxStatErrFormat},
    {"kOfxStatErrMemory", 8, kOfxStatErrMemory},
    {"kOfxStatErrBadHandle", 9, kOfxStatErrBadHandle},
    {"kOfxStatErrBadIndex", 10, kOfxStatErrBadIndex},
    {"kOfxStatErrValue", 11, kOfxStatErrValue},
    {"kOfxStatReplyYes", 12, kOfxStatReplyYes},
    {"kOfxStatReplyNo", 13, kOfxStatReplyNo},
    {"kOfxStatReplyDefault", 14, kOfxStatReplyDefault},
    {"kOfxStatErrImageFormat", 1000, kOfxStatErrImageFormat},
    {"kOfxImageEffectPluginApiVersion", 1, kOfxImageEffectPluginApiVersion},
};

#undef DENOIR_STRUCT
#undef DENOIR_MEMBER

}  // namespace denoir::ofx_test

#endif
