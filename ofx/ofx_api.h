// Our declarations of the OpenFX C interface: the part an RGBA image-effect
// plug-in with one double parameter uses, with the standard's names, string
// values, member orders and layouts (the same on x86-64 Linux and Win64; the
// layout test holds each struct against the measured figures). Names are the
// standard's; where a name's string differs from the name without its k, the
// string is the standard's, not the name.
#ifndef DENOIR_OFX_OFX_API_H
#define DENOIR_OFX_OFX_API_H

#include <stddef.h>

extern "C" {

// Holds one of the kOfxStat values below. Nonzero does not always mean failure, since the reply
// codes 12 to 14 are answers to an action.
typedef int OfxStatus;
typedef double OfxTime;
// The handle types point to structs that are left undefined here: the plug-in can pass them on but
// not look inside, and the compiler rejects a clip handle where a parameter handle is due.
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxMutex* OfxMutexHandle;

// A function type, not a pointer type, which is why OfxPlugin declares its member with a star.
// What handle refers to depends on the action: for instance actions it is the effect instance, and
// it must be cast to OfxImageEffectHandle before use with the suites.
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
// threadIndex runs from 0 to threadMax - 1. Work is split from these two: with 100 rows and
// threadMax 4, index 1 can take rows 25 to 49, from 100 * 1 / 4 up to but not including 100 * 2 /
// 4.
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax,
                                  void* customArg);

struct OfxHost {
  OfxPropertySetHandle host;
  // The first argument is the host member above. The result is null when the host lacks that suite
  // or version; otherwise it must be cast to the struct of exactly the version asked for.
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
};

// The host keeps using the returned record and its strings, so they need storage that lasts as
// long as the library is loaded.
struct OfxPlugin {
  const char* pluginApi;
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  // Called before the first action, so that the load action can already fetch suites through the
  // stored pointer.
  void (*setHost)(OfxHost* host);
  // The one entry for every action; the action is told apart by comparing string contents, since
  // the host's pointer need not equal the constants below.
  OfxPluginEntryPoint* mainEntry;
};

struct OfxPointD {
  double x, y;
};
struct OfxRangeD {
  double min, max;
};
// x2 and y2 lie just outside the rectangle: x1 = 10 and x2 = 110 cover 100 columns, 10 to 109.
// Equal edges mean it is empty.
struct OfxRectI {
  int x1, y1, x2, y2;
};
// Used for regions in canonical coordinates, which are not pixels: render scale and pixel aspect
// ratio lie between this and an OfxRectI.
struct OfxRectD {
  double x1, y1, x2, y2;
};

// A table of function pointers supplied by the host and called by offset, so the order of the
// members must not change. The single calls address one element by a zero-based index; the N calls
// transfer the first count elements.
struct OfxPropertySuiteV1 {
  OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void* value);
  OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                             const char* value);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double value);
  OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int value);
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void* const* value);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              const char* const* value);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              const double* value);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           const int* value);
  OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                              void** value);
  // Yields a pointer to the host's own string, which the caller must neither modify nor free.
  OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                             char** value);
  OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                             double* value);
  OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index,
                          int* value);
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                               void** value);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                              char** value);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                              double* value);
  // Reads a rectangle in one call: count 4 fills x1, y1, x2 and y2 in that order, matching the
  // layout of OfxRectI.
  OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                           int* value);
  OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
  // Gives the number of elements a property has, for lists whose length is not fixed, such as the
  // supported contexts.
  OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
};

struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  // Declares a clip while a context is being described; clipGetHandle then finds it by the same
  // name in an instance.
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                          OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                             OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  // The image comes back as a property set, from which data, bounds and row bytes are read. Each
  // successful call needs one clipReleaseImage, after which the pixel pointer is no longer valid.
  // A null region leaves the choice of area to the host.
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  // Returns a truth value, not a status: 0 means carry on and nonzero means stop rendering.
  // Testing it against kOfxStatOK as if it were a success code would turn the meaning round.
  int (*abort)(OfxImageEffectHandle imageEffect);
  // Yields a handle, not an address; imageMemoryLock gives the pointer, which is valid until the
  // matching unlock.
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
};

struct OfxParameterSuiteV1 {
  OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
  // The compiler cannot check the variable arguments. A double parameter needs a double*; passing
  // a float* would let the host write eight bytes into four.
  OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
  // Reads an animated parameter at the given time; a render should pass its own frame time here,
  // since the value at the host's current time may differ.
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
  // Takes the value itself, unlike the getters, which take its address.
  OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
  OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction,
                                int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
  OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                         const OfxRangeD* frameRange);
  // Groups the changes up to paramEditEnd under one name, so that the host can treat them as one
  // undo step.
  OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
};

struct OfxMultiThreadSuiteV1 {
  // Returns only after every call of func has finished, so customArg may point to a local variable
  // of the caller. Concurrent calls share that one pointer, so they must write to separate parts
  // or lock.
  OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
  OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
  OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
  // A truth value rather than a status; it matters because multiThread must not be called from a
  // thread that it spawned itself.
  int (*multiThreadIsSpawnedThread)(void);
  OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
  OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
  OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
};

// Version 2 begins with version 1's one member; the plug-in uses only it.
struct OfxMessageSuiteV1 {
  // format follows printf, so text that may contain a percent sign belongs in an argument for
  // "%s", not in format itself.
  OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                       const char* format, ...);
};
struct OfxMessageSuiteV2 {
  OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                       const char* format, ...);
  // The message stays on the instance until clearPersistentMessage is called, so an effect that
  // recovers has to clear it.
  OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId,
                                    const char* format, ...);
  OfxStatus (*clearPersistentMessage)(void* handle);
};

// The exports a host looks up.
typedef int (*OfxGetNumberOfPluginsFunction)(void);
// nth counts from 0 up to one less than the number that the other export returns.
typedef OfxPlugin* (*OfxGetPluginFunction)(int nth);

}  // extern "C"

// Status codes.
constexpr OfxStatus kOfxStatOK = 0;
constexpr OfxStatus kOfxStatFailed = 1;
constexpr OfxStatus kOfxStatErrFatal = 2;
constexpr OfxStatus kOfxStatErrUnknown = 3;
constexpr OfxStatus kOfxStatErrMissingHostFeature = 4;
constexpr OfxStatus kOfxStatErrUnsupported = 5;
constexpr OfxStatus kOfxStatErrExists = 6;
constexpr OfxStatus kOfxStatErrFormat = 7;
constexpr OfxStatus kOfxStatErrMemory = 8;
constexpr OfxStatus kOfxStatErrBadHandle = 9;
constexpr OfxStatus kOfxStatErrBadIndex = 10;
constexpr OfxStatus kOfxStatErrValue = 11;
// The three replies answer an action rather than report an error. ReplyDefault means the plug-in
// did not handle the action and the host should do its usual thing, which suits unknown actions
// too.
constexpr OfxStatus kOfxStatReplyYes = 12;
constexpr OfxStatus kOfxStatReplyNo = 13;
constexpr OfxStatus kOfxStatReplyDefault = 14;
// Codes for image effects start at 1000, apart from the general ones above.
constexpr OfxStatus kOfxStatErrImageFormat = 1000;

// An inline constexpr array gives each string one definition across the program even though the
// header is included in several sources. The macro is undefined again at the end of the header.
#define DENOIR_OFX_STRING(name, value) inline constexpr char name[] = value

// The API.
DENOIR_OFX_STRING(kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI");
// Goes into OfxPlugin::apiVersion beside kOfxImageEffectPluginApi; it is the version of the API,
// not of the plug-in.
constexpr int kOfxImageEffectPluginApiVersion = 1;

// Actions.
DENOIR_OFX_STRING(kOfxActionLoad, "OfxActionLoad");
DENOIR_OFX_STRING(kOfxActionUnload, "OfxActionUnload");
// Comes after load and sets properties common to all contexts; clips and parameters are defined in
// the describe-in-context action, which runs once for each context.
DENOIR_OFX_STRING(kOfxActionDescribe, "OfxActionDescribe");
DENOIR_OFX_STRING(kOfxImageEffectActionDescribeInContext, "OfxImageEffectActionDescribeInContext");
DENOIR_OFX_STRING(kOfxActionCreateInstance, "OfxActionCreateInstance");
// The counterpart of instance creation: what was allocated there has to be freed here, once no
// render uses it.
DENOIR_OFX_STRING(kOfxActionDestroyInstance, "OfxActionDestroyInstance");
// Asks how large the output can be, whereas the regions-of-interest action asks how much of each
// input is needed for a given output area.
DENOIR_OFX_STRING(kOfxImageEffectActionGetRegionOfDefinition,
                  "OfxImageEffectActionGetRegionOfDefinition");
DENOIR_OFX_STRING(kOfxImageEffectActionGetRegionsOfInterest,
                  "OfxImageEffectActionGetRegionsOfInterest");
DENOIR_OFX_STRING(kOfxImageEffectActionGetClipPreferences,
                  "OfxImageEffectActionGetClipPreferences");
// Asks whether the render can be skipped. To say so, the plug-in names the clip to pass through in
// outArgs and returns kOfxStatOK; kOfxStatReplyDefault asks for a normal render.
DENOIR_OFX_STRING(kOfxImageEffectActionIsIdentity, "OfxImageEffectActionIsIdentity");
DENOIR_OFX_STRING(kOfxImageEffectActionRender, "OfxImageEffectActionRender");
// Brackets a run of render actions together with the end action, a place for work shared by the
// frames.
DENOIR_OFX_STRING(kOfxImageEffectActionBeginSequenceRender,
                  "OfxImageEffectActionBeginSequenceRender");
DENOIR_OFX_STRING(kOfxImageEffectActionEndSequenceRender, "OfxImageEffectActionEndSequenceRender");
// The begin and end actions enclose one or more instance-changed actions, so costly updates can
// wait for the end.
DENOIR_OFX_STRING(kOfxActionBeginInstanceChanged, "OfxActionBeginInstanceChanged");
DENOIR_OFX_STRING(kOfxActionInstanceChanged, "OfxActionInstanceChanged");
DENOIR_OFX_STRING(kOfxActionEndInstanceChanged, "OfxActionEndInstanceChanged");

// Suites.
DENOIR_OFX_STRING(kOfxPropertySuite, "OfxPropertySuite");
DENOIR_OFX_STRING(kOfxImageEffectSuite, "OfxImageEffectSuite");
DENOIR_OFX_STRING(kOfxParameterSuite, "OfxParameterSuite");
DENOIR_OFX_STRING(kOfxMultiThreadSuite, "OfxMultiThreadSuite");
DENOIR_OFX_STRING(kOfxMessageSuite, "OfxMessageSuite");

// Properties.
DENOIR_OFX_STRING(kOfxPropLabel, "OfxPropLabel");
DENOIR_OFX_STRING(kOfxPropShortLabel, "OfxPropShortLabel");
DENOIR_OFX_STRING(kOfxPropLongLabel, "OfxPropLongLabel");
DENOIR_OFX_STRING(kOfxPropName, "OfxPropName");
DENOIR_OFX_STRING(kOfxPropTime, "OfxPropTime");
// A pointer that belongs to the plug-in: the host stores it on the instance without freeing it.
DENOIR_OFX_STRING(kOfxPropInstanceData, "OfxPropInstanceData");
DENOIR_OFX_STRING(kOfxImageEffectPluginPropGrouping, "OfxImageEffectPluginPropGrouping");
DENOIR_OFX_STRING(kOfxImageEffectPropSupportedContexts, "OfxImageEffectPropSupportedContexts");
DENOIR_OFX_STRING(kOfxImageEffectPropSupportedPixelDepths,
                  "OfxImageEffectPropSupportedPixelDepths");
DENOIR_OFX_STRING(kOfxImageEffectPropSupportedComponents, "OfxImageEffectPropSupportedComponents");
DENOIR_OFX_STRING(kOfxImageEffectPluginPropSingleInstance,
                  "OfxImageEffectPluginPropSingleInstance");
// States how far renders may overlap; kOfxImageEffectRenderFullySafe allows several at once even
// in one instance, so shared state then needs its own guard.
DENOIR_OFX_STRING(kOfxImageEffectPluginRenderThreadSafety,
                  "OfxImageEffectPluginRenderThreadSafety");
// An int: 1 lets the host split one frame among threads by render window, 0 leaves threading
// within a frame to the plug-in.
DENOIR_OFX_STRING(kOfxImageEffectPluginPropHostFrameThreading,
                  "OfxImageEffectPluginPropHostFrameThreading");
DENOIR_OFX_STRING(kOfxImageEffectPropSupportsMultiResolution,
                  "OfxImageEffectPropSupportsMultiResolution");
// With 0 the host must supply whole images; with 1 an image may cover only part of the frame, so
// its bounds have to be read rather than assumed.
DENOIR_OFX_STRING(kOfxImageEffectPropSupportsTiles, "OfxImageEffectPropSupportsTiles");
DENOIR_OFX_STRING(kOfxImageEffectPropTemporalClipAccess, "OfxImageEffectPropTemporalClipAccess");
// The string lacks the word Supports that the constant's name has; deriving it from the name would
// yield a property that hosts do not know.
DENOIR_OFX_STRING(kOfxImageEffectPropSupportsMultipleClipDepths,
                  "OfxImageEffectPropMultipleClipDepths");
DENOIR_OFX_STRING(kOfxImageEffectPropContext, "OfxImageEffectPropContext");
DENOIR_OFX_STRING(kOfxImageEffectPropPixelDepth, "OfxImageEffectPropPixelDepth");
DENOIR_OFX_STRING(kOfxImageEffectPropComponents, "OfxImageEffectPropComponents");
DENOIR_OFX_STRING(kOfxImageEffectPropPreMultiplication, "OfxImageEffectPropPreMultiplication");
// Four ints, x1, y1, x2, y2, with the far edges excluded; the render should write within this area
// only.
DENOIR_OFX_STRING(kOfxImageEffectPropRenderWindow, "OfxImageEffectPropRenderWindow");
DENOIR_OFX_STRING(kOfxImageClipPropOptional, "OfxImageClipPropOptional");
// Points to the pixel at x1, y1 of the bounds, not at the origin. With bounds starting at 10, 20,
// 1600 row bytes and 16-byte float RGBA pixels, pixel 12, 21 lies at (21 - 20) * 1600 + (12 - 10)
// * 16 = 1632 bytes.
DENOIR_OFX_STRING(kOfxImagePropData, "OfxImagePropData");
DENOIR_OFX_STRING(kOfxImagePropBounds, "OfxImagePropBounds");
// May be negative, when rows that go up the image lie at falling addresses, so offsets need signed
// arithmetic. It may also exceed width times pixel size because of padding.
DENOIR_OFX_STRING(kOfxImagePropRowBytes, "OfxImagePropRowBytes");
DENOIR_OFX_STRING(kOfxParamPropDefault, "OfxParamPropDefault");
// The hard limits of the value; the display pair below bounds only the range of the slider.
DENOIR_OFX_STRING(kOfxParamPropMin, "OfxParamPropMin");
DENOIR_OFX_STRING(kOfxParamPropMax, "OfxParamPropMax");
DENOIR_OFX_STRING(kOfxParamPropDisplayMin, "OfxParamPropDisplayMin");
DENOIR_OFX_STRING(kOfxParamPropDisplayMax, "OfxParamPropDisplayMax");
DENOIR_OFX_STRING(kOfxParamPropDoubleType, "OfxParamPropDoubleType");
DENOIR_OFX_STRING(kOfxParamPropHint, "OfxParamPropHint");
DENOIR_OFX_STRING(kOfxParamPropScriptName, "OfxParamPropScriptName");
DENOIR_OFX_STRING(kOfxParamPropAnimates, "OfxParamPropAnimates");

// Property values.
DENOIR_OFX_STRING(kOfxImageEffectContextFilter, "OfxImageEffectContextFilter");
DENOIR_OFX_STRING(kOfxImageEffectContextGeneral, "OfxImageEffectContextGeneral");
DENOIR_OFX_STRING(kOfxBitDepthByte, "OfxBitDepthByte");
// Full scale is 65535, unlike the 32768 of PF_MAX_CHAN16, so 16-bit pixels cannot pass between the
// two interfaces without rescaling.
DENOIR_OFX_STRING(kOfxBitDepthShort, "OfxBitDepthShort");
DENOIR_OFX_STRING(kOfxBitDepthFloat, "OfxBitDepthFloat");
DENOIR_OFX_STRING(kOfxImageComponentRGBA, "OfxImageComponentRGBA");
DENOIR_OFX_STRING(kOfxImageComponentRGB, "OfxImageComponentRGB");
DENOIR_OFX_STRING(kOfxImageOpaque, "OfxImageOpaque");
// Here and in the next constant the string has Alpha in it and a small p, which the name does not
// show.
DENOIR_OFX_STRING(kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied");
DENOIR_OFX_STRING(kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied");
DENOIR_OFX_STRING(kOfxImageEffectRenderFullySafe, "OfxImageEffectRenderFullySafe");
DENOIR_OFX_STRING(kOfxParamTypeDouble, "OfxParamTypeDouble");
// Marks the double as a scale factor, where 1.0 means unchanged, so that a host may show it as a
// percentage.
DENOIR_OFX_STRING(kOfxParamDoubleTypeScale, "OfxParamDoubleTypeScale");
// The standard fixes both clip names: a filter has to define its clips as exactly Output and
// Source for the host to connect them.
DENOIR_OFX_STRING(kOfxImageEffectOutputClipName, "Output");
DENOIR_OFX_STRING(kOfxImageEffectSimpleSourceClipName, "Source");
DENOIR_OFX_STRING(kOfxMessageError, "OfxMessageError");

#undef DENOIR_OFX_STRING

#endif
