/*
 * Plays the host's side of OpenFX for tests: it loads a plug-in binary, hands it tables of suite
 * functions and sends it the actions from load to unload. The handles the plug-in receives are
 * addresses of this code's own objects, cast back on each call. Suite functions carry no host
 * argument and reach it through Host::current, so one Host may live at a time. Start must succeed
 * before Render, and Stop ends the session. Fetched images are tracked until released, and
 * unsupported calls or bad releases are recorded as violations for the test to read.
 */
#include "tests/ofx/ofx_host.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace denoir::ofx_test {

// Set by the constructor and cleared by the destructor. A plug-in must not call a suite outside
// that span, as many entries use it without a check.
Host* Host::current = nullptr;

// Replaces the whole list of values. An empty list leaves the name present with no values, which a
// get tells apart from a name that was never set.
void PropertySet::Set(const std::string& name, std::vector<Value> v) {
  std::lock_guard<std::mutex> g(lock);
  values[name] = std::move(v);
}
// Hands back a copy made under the lock, so the caller can look at it while other threads go on
// writing. An unknown name gives an empty list.
std::vector<Value> PropertySet::Get(const std::string& name) {
  std::lock_guard<std::mutex> g(lock);
  auto it = values.find(name);
  return it == values.end() ? std::vector<Value>{} : it->second;
}
// Gives an empty string when the property is absent, too short or of another type, so a test can't
// tell these from a stored empty string.
std::string PropertySet::String(const std::string& name, int index) {
  const auto v = Get(name);
  return index < static_cast<int>(v.size()) && std::holds_alternative<std::string>(v[index])
             ? std::get<std::string>(v[index])
             : std::string();
}
// Nothing is converted: a stored double asked for as an int gives -1, just like an absent
// property.
int PropertySet::Int(const std::string& name, int index) {
  const auto v = Get(name);
  return index < static_cast<int>(v.size()) && std::holds_alternative<int>(v[index])
             ? std::get<int>(v[index])
             : -1;
}
// Start uses this for parameter defaults, so a parameter without a double default begins at -1.0.
double PropertySet::Double(const std::string& name, int index) {
  const auto v = Get(name);
  return index < static_cast<int>(v.size()) && std::holds_alternative<double>(v[index])
             ? std::get<double>(v[index])
             : -1.0;
}

namespace {

// Whether the thread's current render has called multiThread.
thread_local bool t_split = false;

PropertySet* Props(OfxPropertySetHandle h) { return reinterpret_cast<PropertySet*>(h); }

// The property suite. A set grows to the index written; a get of an absent
// property or index answers kOfxStatErrUnknown or kOfxStatErrBadIndex, of
// the wrong type kOfxStatErrValue.
template <typename T>
OfxStatus SetOne(OfxPropertySetHandle h, const char* name, int index, T value) {
  // Checked before the handle is cast and used. A negative index is refused here too, with the
  // same status.
  if (h == nullptr || name == nullptr || index < 0) return kOfxStatErrBadHandle;
  PropertySet* p = Props(h);
  std::lock_guard<std::mutex> g(p->lock);
  auto& v = p->values[name];
  // Places skipped over get the zero value of T: writing index 2 of a new int property leaves {0,
  // 0, value}.
  if (static_cast<int>(v.size()) <= index) v.resize(index + 1, Value{T{}});
  v[index] = Value{value};
  return kOfxStatOK;
}
template <typename T>
OfxStatus GetOne(OfxPropertySetHandle h, const char* name, int index, T* value) {
  if (h == nullptr || name == nullptr || value == nullptr) return kOfxStatErrBadHandle;
  PropertySet* p = Props(h);
  std::lock_guard<std::mutex> g(p->lock);
  auto it = p->values.find(name);
  // A name in lacking is reported as unknown though its value is stored, which lets a test see how
  // the plug-in copes with an image that doesn't provide it.
  if (it == p->values.end() || p->lacking.count(name) != 0) return kOfxStatErrUnknown;
  if (index < 0 || index >= static_cast<int>(it->second.size())) return kOfxStatErrBadIndex;
  const Value& v = it->second[index];
  // Strings are stored as std::string but asked for as char*, so this one type needs its own check
  // and hands out a pointer into the stored value.
  if constexpr (std::is_same_v<T, char*>) {
    if (!std::holds_alternative<std::string>(v)) return kOfxStatErrValue;
    // The string stays where it is until the property is set again.
    *value = const_cast<char*>(std::get<std::string>(v).c_str());
  } else {
    // The type must match exactly; an int isn't widened to a double.
    if (!std::holds_alternative<T>(v)) return kOfxStatErrValue;
    *value = std::get<T>(v);
  }
  return kOfxStatOK;
}
// Stops at the first failure, with the earlier values already written to the caller's array. T
// names the stored type to ask for, and V follows from the array.
template <typename T, typename V>
OfxStatus GetMany(OfxPropertySetHandle h, const char* name, int count, V* values) {
  for (int i = 0; i < count; ++i) {
    const OfxStatus s = GetOne<T>(h, name, i, &values[i]);
    if (s != kOfxStatOK) return s;
  }
  return kOfxStatOK;
}
// T(values[i]) is what turns a C string into the std::string that is stored. Each element takes
// the lock anew, so the array as a whole isn't written in one step.
template <typename T, typename V>
OfxStatus SetMany(OfxPropertySetHandle h, const char* name, int count, const V* values) {
  for (int i = 0; i < count; ++i) {
    const OfxStatus s = SetOne<T>(h, name, i, T(values[i]));
    if (s != kOfxStatOK) return s;
  }
  return kOfxStatOK;
}

// The entries are matched by position to the members of OfxPropertySuiteV1, so their order can't
// change. The lambdas capture nothing, which is what lets them become plain function pointers.
const OfxPropertySuiteV1 kPropertySuite = {
    [](OfxPropertySetHandle h, const char* n, int i, void* v) { return SetOne<void*>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, const char* v) {
      // Refused before a std::string would be built from a null pointer.
      return v == nullptr ? kOfxStatErrValue : SetOne<std::string>(h, n, i, v);
    },
    [](OfxPropertySetHandle h, const char* n, int i, double v) { return SetOne(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int v) { return SetOne(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void* const* v) {
      return SetMany<void*>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
      return SetMany<std::string>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, const double* v) {
      return SetMany<double>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, const int* v) {
      return SetMany<int>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int i, void** v) { return GetOne(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, char** v) { return GetOne(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, double* v) { return GetOne(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int* v) { return GetOne(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void** v) {
      return GetMany<void*>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, char** v) {
      return GetMany<char*>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, double* v) {
      return GetMany<double>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, int* v) { return GetMany<int>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n) {
      // Empties the property but keeps its name, so a later get answers kOfxStatErrBadIndex and
      // not kOfxStatErrUnknown.
      Props(h)->Set(n, {});
      return kOfxStatOK;
    },
    [](OfxPropertySetHandle h, const char* n, int* count) {
      if (h == nullptr || count == nullptr) return kOfxStatErrBadHandle;
      *count = static_cast<int>(Props(h)->Get(n).size());
      return kOfxStatOK;
    },
};

Effect* FromHandle(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }
Clip* FromHandle(OfxImageClipHandle h) { return reinterpret_cast<Clip*>(h); }

// Stands behind the entries this host doesn't provide. The call is recorded as well as refused, so
// a test notices it even if the plug-in ignores the status.
OfxStatus Unused(const char* what) {
  Host::current->Violation(what);
  return kOfxStatErrUnsupported;
}

const OfxImageEffectSuiteV1 kImageEffectSuite = {
    [](OfxImageEffectHandle e, OfxPropertySetHandle* p) {
      *p = FromHandle(e)->props.handle();
      return kOfxStatOK;
    },
    [](OfxImageEffectHandle e, OfxParamSetHandle* p) {
      *p = reinterpret_cast<OfxParamSetHandle>(&FromHandle(e)->param_set);
      return kOfxStatOK;
    },
    [](OfxImageEffectHandle e, const char* name, OfxPropertySetHandle* p) {
      // Indexing makes an empty slot for a new name, and the next line fills it. Defining the same
      // clip twice returns the same properties, whereas paramDefine refuses a repeated name.
      auto& clip = FromHandle(e)->clips[name];
      if (clip == nullptr) clip = std::make_unique<Clip>();
      clip->name = name;
      *p = clip->props.handle();
      return kOfxStatOK;
    },
    [](OfxImageEffectHandle e, const char* name, OfxImageClipHandle* c, OfxPropertySetHandle* p) {
      // Uses find, so that asking for an undefined clip doesn't create one. The handle is the
      // Clip's own address and holds until the effect drops its clips.
      auto it = FromHandle(e)->clips.find(name);
      if (it == FromHandle(e)->clips.end()) return kOfxStatErrBadHandle;
      *c = reinterpret_cast<OfxImageClipHandle>(it->second.get());
      if (p != nullptr) *p = it->second->props.handle();
      return kOfxStatOK;
    },
    [](OfxImageClipHandle c, OfxPropertySetHandle* p) {
      *p = FromHandle(c)->props.handle();
      return kOfxStatOK;
    },
    [](OfxImageClipHandle c, OfxTime, const OfxRectD*, OfxPropertySetHandle* image) {
      // The time and the region are ignored: the clip's one image is served whole.
      return Host::current->GetImage(*FromHandle(c), image);
    },
    [](OfxPropertySetHandle image) { return Host::current->ReleaseImage(image); },
    [](OfxImageClipHandle, OfxTime, OfxRectD*) { return Unused("clipGetRegionOfDefinition"); },
    [](OfxImageEffectHandle) { return 0; },
    [](OfxImageEffectHandle, size_t, OfxImageMemoryHandle*) { return Unused("imageMemoryAlloc"); },
    [](OfxImageMemoryHandle) { return Unused("imageMemoryFree"); },
    [](OfxImageMemoryHandle, void**) { return Unused("imageMemoryLock"); },
    [](OfxImageMemoryHandle) { return Unused("imageMemoryUnlock"); },
};

Effect* FromParamSet(OfxParamSetHandle h) { return reinterpret_cast<ParamSet*>(h)->effect; }

// paramGetValue and paramGetValueAtTime of a double parameter: one double*.
OfxStatus GetValue(OfxParamHandle h, va_list args) {
  // The variable argument has to be exactly a double*, since va_arg can't check what was passed.
  double* v = va_arg(args, double*);
  if (h == nullptr || v == nullptr) return kOfxStatErrBadHandle;
  *v = reinterpret_cast<Param*>(h)->value;
  return kOfxStatOK;
}

OfxStatus ParamGetValue(OfxParamHandle h, ...) {
  va_list args;
  va_start(args, h);
  const OfxStatus s = GetValue(h, args);
  va_end(args);
  return s;
}
// The time is dropped, so a parameter has the same value throughout.
OfxStatus ParamGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  va_list args;
  va_start(args, time);
  const OfxStatus s = GetValue(h, args);
  va_end(args);
  return s;
}
OfxStatus ParamGetDerivative(OfxParamHandle, OfxTime, ...) { return Unused("paramGetDerivative"); }
OfxStatus ParamGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) {
  return Unused("paramGetIntegral");
}
OfxStatus ParamSetValue(OfxParamHandle, ...) { return Unused("paramSetValue"); }
OfxStatus ParamSetValueAtTime(OfxParamHandle, OfxTime, ...) {
  return Unused("paramSetValueAtTime");
}

const OfxParameterSuiteV1 kParameterSuite = {
    [](OfxParamSetHandle s, const char* type, const char* name, OfxPropertySetHandle* p) {
      // One lookup serves as both test and slot: a null entry means the name is new, and anything
      // else is a second definition.
      auto& param = FromParamSet(s)->params[name];
      if (param != nullptr) return kOfxStatErrExists;
      param = std::make_unique<Param>();
      param->props.Set("OfxParamPropType", {std::string(type)});
      if (p != nullptr) *p = param->props.handle();
      return kOfxStatOK;
    },
    [](OfxParamSetHandle s, const char* name, OfxParamHandle* h, OfxPropertySetHandle* p) {
      auto it = FromParamSet(s)->params.find(name);
      if (it == FromParamSet(s)->params.end()) return kOfxStatErrUnknown;
      *h = reinterpret_cast<OfxParamHandle>(it->second.get());
      if (p != nullptr) *p = it->second->props.handle();
      return kOfxStatOK;
    },
    [](OfxParamSetHandle, OfxPropertySetHandle*) { return Unused("paramSetGetPropertySet"); },
    [](OfxParamHandle, OfxPropertySetHandle*) { return Unused("paramGetPropertySet"); },
    ParamGetValue,
    ParamGetValueAtTime,
    ParamGetDerivative,
    ParamGetIntegral,
    ParamSetValue,
    ParamSetValueAtTime,
    [](OfxParamHandle, unsigned int*) { return Unused("paramGetNumKeys"); },
    [](OfxParamHandle, unsigned int, OfxTime*) { return Unused("paramGetKeyTime"); },
    [](OfxParamHandle, OfxTime, int, int*) { return Unused("paramGetKeyIndex"); },
    [](OfxParamHandle, OfxTime) { return Unused("paramDeleteKey"); },
    [](OfxParamHandle) { return Unused("paramDeleteAllKeys"); },
    [](OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return Unused("paramCopy"); },
    [](OfxParamSetHandle, const char*) { return Unused("paramEditBegin"); },
    [](OfxParamSetHandle) { return Unused("paramEditEnd"); },
};

// The multithread suite: func on n threads of its own, joined before it
// returns.
const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    [](OfxThreadFunctionV1 func, unsigned int n, void* arg) {
      if (func == nullptr || n == 0) return kOfxStatErrValue;
      // Returns before the flag is set, so a render whose only multiThread call fails this way
      // counts as having run alone.
      if (Host::current->options.multithread_fails) return kOfxStatFailed;
      // Set on the calling thread and not on the new ones, because Render reads it on the thread
      // that sent the action.
      t_split = true;
      std::vector<std::thread> threads;
      // Captures by value, so each thread keeps its own index while i moves on.
      for (unsigned int i = 0; i < n; ++i) threads.emplace_back([=] { func(i, n, arg); });
      for (std::thread& t : threads) t.join();
      Host::current->threads_started_ += static_cast<int>(n);
      return kOfxStatOK;
    },
    [](unsigned int* n) {
      *n = Host::current->options.cpus;
      return kOfxStatOK;
    },
    [](unsigned int*) { return Unused("multiThreadIndex"); },
    []() {
      // This entry returns a truth value and not a status, so the violation is recorded and the
      // answer is 0.
      Unused("multiThreadIsSpawnedThread");
      return 0;
    },
    [](OfxMutexHandle*, int) { return Unused("mutexCreate"); },
    [](const OfxMutexHandle) { return Unused("mutexDestroy"); },
    [](const OfxMutexHandle) { return Unused("mutexLock"); },
    [](const OfxMutexHandle) { return Unused("mutexUnLock"); },
    [](const OfxMutexHandle) { return Unused("mutexTryLock"); },
};

OfxStatus Message(void*, const char* type, const char*, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off, and the buffer still ends with a zero.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Host::current->Message(std::string(type) + ": " + text);
  return kOfxStatOK;
}
OfxStatus PersistentMessage(void*, const char*, const char*, const char*, ...) {
  return Unused("setPersistentMessage");
}
const OfxMessageSuiteV2 kMessageSuite = {Message, PersistentMessage,
                                         [](void*) { return Unused("clearPersistentMessage"); }};

void* OpenBinary(const std::string& path) {
#ifdef _WIN32
  // Wine sees the build machine's files on drive Z.
  const std::string p = path.size() > 0 && path[0] == '/' ? "Z:" + path : path;
  return reinterpret_cast<void*>(LoadLibraryA(p.c_str()));
#else
  // RTLD_NOW resolves every function at load time, so a missing one fails here and not in the
  // middle of a render. RTLD_LOCAL keeps the plug-in's symbols out of later lookups by other
  // libraries.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}
void* Symbol(void* library, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}
void CloseBinary(void* library) {
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

}  // namespace

Host::Host(const std::string& binary, HostOptions o) : options(std::move(o)) {
  // Must come before setHost below, since the plug-in may fetch suites from there and fetchSuite
  // goes through current.
  current = this;
  host_props_.Set("OfxPropName", {std::string("denoir.test.host")});
  host_props_.Set("OfxPropAPIVersion", {1, 4});
  host_props_.Set("OfxImageEffectHostPropIsBackground", {0});
  host_props_.Set("OfxImageEffectPropSupportsTiles", {1});
  host_props_.Set("OfxImageEffectPropSupportsMultiResolution", {1});
  host_props_.Set("OfxImageEffectPropMultipleClipDepths", {0});
  host_props_.Set("OfxImageEffectPropSupportedPixelDepths",
                  {std::string(kOfxBitDepthByte), std::string(kOfxBitDepthShort),
                   std::string(kOfxBitDepthFloat)});
  host_.host = host_props_.handle();
  host_.fetchSuite = [](OfxPropertySetHandle, const char* name, int version) {
    return current->FetchSuite(name, version);
  };
  library_ = OpenBinary(binary);
  // Failures return early and don't throw. Action uses plugin_ without a check, so a test has to
  // make sure that a plug-in was found before it calls Start.
  if (library_ == nullptr) return;
  auto count =
      reinterpret_cast<OfxGetNumberOfPluginsFunction>(Symbol(library_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFunction>(Symbol(library_, "OfxGetPlugin"));
  if (count == nullptr || get == nullptr) return;
  plugin_count_ = count();
  if (plugin_count_ < 1) return;
  plugin_ = get(0);
  // Only the first plug-in is driven. It receives the address of host_, a member, so the pointer
  // holds as long as this Host does.
  if (plugin_ != nullptr) plugin_->setHost(&host_);
}

Host::~Host() {
  // Drops the object without telling the plug-in; the destroy action is sent by Stop.
  instance_.reset();
  // Images the plug-in never released are still owned here.
  for (PropertySet* p : images_) delete p;
  if (library_ != nullptr) CloseBinary(library_);
  current = nullptr;
}

const void* Host::FetchSuite(const char* name, int version) {
  // Looked up by name alone, so a suite listed as missing is withheld in every version.
  if (options.missing_suites.count(name) != 0) return nullptr;
  const std::string n = name;
  if (n == kOfxPropertySuite && version == 1) return &kPropertySuite;
  if (n == kOfxImageEffectSuite && version == 1) return &kImageEffectSuite;
  if (n == kOfxParameterSuite && version == 1) return &kParameterSuite;
  if (n == kOfxMultiThreadSuite && version == 1) return &kMultiThreadSuite;
  // One table serves both versions, because version 2 begins with the message function that makes
  // up version 1.
  if (n == kOfxMessageSuite && (version == 1 || version == 2)) return &kMessageSuite;
  return nullptr;
}

// A missing set is passed as a null handle. The sets belong to the caller and only have to last
// for the call.
OfxStatus Host::Action(const char* action, const void* handle, PropertySet* in, PropertySet* out) {
  return plugin_->mainEntry(action, handle, in != nullptr ? in->handle() : nullptr,
                            out != nullptr ? out->handle() : nullptr);
}

OfxStatus Host::Start(const char* context) {
  // Each start describes afresh, as a host does for each context.
  for (Effect* e : {&descriptor_, &context_}) {
    e->props.values.clear();
    e->clips.clear();
    e->params.clear();
  }
  // Sends no destroy action, so call Stop before starting again.
  instance_.reset();
  OfxStatus s = Action(kOfxActionLoad, nullptr, nullptr, nullptr);
  // Anything but kOfxStatOK ends the start, kOfxStatReplyDefault included.
  if (s != kOfxStatOK) return s;
  s = Action(kOfxActionDescribe, descriptor_.handle(), nullptr, nullptr);
  if (s != kOfxStatOK) return s;
  PropertySet in;
  in.Set(kOfxImageEffectPropContext, {std::string(context)});
  s = Action(kOfxImageEffectActionDescribeInContext, context_.handle(), &in, nullptr);
  if (s != kOfxStatOK) return s;
  // The instance: the context's clips and parameters, each with its default.
  instance_ = std::make_unique<Effect>();
  instance_->props.Set(kOfxImageEffectPropContext, {std::string(context)});
  for (auto& [name, clip] : context_.clips) {
    auto& c = instance_->clips[name];
    c = std::make_unique<Clip>();
    c->name = name;
    // Only the property values are copied. The image and the fetch hooks start out fresh, and a
    // test sets them on the instance's clips.
    c->props.values = clip->props.values;
  }
  for (auto& [name, param] : context_.params) {
    auto& p = instance_->params[name];
    p = std::make_unique<Param>();
    p->props.values = param->props.values;
    p->value = param->props.Double(kOfxParamPropDefault);
  }
  return Action(kOfxActionCreateInstance, instance_->handle(), nullptr, nullptr);
}

OfxStatus Host::Stop() {
  OfxStatus s = kOfxStatOK;
  // Null when Start ended before creating the instance. Stop keeps the object, so a test can still
  // look at it until the next Start or the destructor.
  if (instance_ != nullptr)
    s = Action(kOfxActionDestroyInstance, instance_->handle(), nullptr, nullptr);
  const OfxStatus u = Action(kOfxActionUnload, nullptr, nullptr, nullptr);
  // Unload is sent even if the destroy failed, and the earlier failure is the one reported.
  return s != kOfxStatOK ? s : u;
}

OfxStatus Host::Render(const OfxRectI& window) {
  PropertySet in;
  in.Set(kOfxPropTime, {0.0});
  in.Set("OfxImageEffectPropFieldToRender", {std::string("OfxFieldNone")});
  in.Set(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
  in.Set("OfxImageEffectPropRenderScale", {1.0, 1.0});
  // The flag outlives a render on the same thread, so a value left by the previous one would hide
  // that this one ran alone.
  t_split = false;
  const OfxStatus s = Action(kOfxImageEffectActionRender, instance_->handle(), &in, nullptr);
  if (!t_split) ++renders_alone_;
  return s;
}

OfxStatus Host::GetImage(Clip& clip, OfxPropertySetHandle* image) {
  if (clip.on_fetch) {
    // Moved out and cleared before it runs, so the hook fires once, and a fetch made from inside
    // it doesn't start it again.
    const std::function<void()> once = std::move(clip.on_fetch);
    clip.on_fetch = nullptr;
    once();
  }
  const bool source = clip.name == kOfxImageEffectSimpleSourceClipName;
  // Waits before the failure check, so that a failing source fetch still counts as an arrival and
  // its partners aren't left waiting.
  if (source) Together(fetches_arrived_);
  if (clip.fail_fetch || image == nullptr) return kOfxStatFailed;
  // Owned through images_ from here on: ReleaseImage deletes it, or the destructor if the plug-in
  // never gives it back.
  auto* p = new PropertySet;
  const ImageLayout& im = clip.image;
  p->Set(kOfxImagePropData, {im.data});
  p->Set(kOfxImagePropRowBytes, {im.row_bytes});
  p->Set(kOfxImagePropBounds, {im.x1, im.y1, im.x2, im.y2});
  p->Set("OfxImagePropRegionOfDefinition", {im.x1, im.y1, im.x2, im.y2});
  p->Set(kOfxImageEffectPropPixelDepth, {im.depth});
  p->Set(kOfxImageEffectPropComponents, {im.components});
  p->Set(kOfxImageEffectPropPreMultiplication, {im.premultiplication});
  p->Set("OfxImagePropPixelAspectRatio", {1.0});
  p->lacking = options.lacking_image_properties;
  {
    std::lock_guard<std::mutex> g(lock_);
    images_.insert(p);
    if (source) sources_.insert(p);
  }
  ++fetched_;
  *image = p->handle();
  return kOfxStatOK;
}

void Host::Together(int& arrived) {
  const int n = options.renders_together;
  if (n < 2) return;
  std::unique_lock<std::mutex> g(together_lock_);
  // Rounds up to the end of the current batch. With n = 3, arrivals 0 to 2 wait for 3, and arrival
  // 4 gives (4 / 3 + 1) * 3 = 6. The counter keeps growing, so later batches need no reset.
  const int batch_end = (arrived / n + 1) * n;
  ++arrived;
  together_.notify_all();
  // The time limit keeps a missing partner from hanging the test; the render then simply goes on.
  // The comparison is >= because a later batch may have raised the count before this thread wakes.
  together_.wait_for(g, std::chrono::minutes(1), [&] { return arrived >= batch_end; });
}

OfxStatus Host::ReleaseImage(OfxPropertySetHandle image) {
  PropertySet* p = Props(image);
  bool source;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Looks up the address without reading through it, so a second release is caught without
    // touching deleted memory.
    if (images_.erase(p) == 0) {
      violations_.push_back("clipReleaseImage of an image not fetched");
      return kOfxStatErrBadHandle;
    }
    source = sources_.erase(p) != 0;
  }
  // Called after lock_ is given up: the partners need that lock to arrive here, and holding it
  // would stall them until the time limit.
  if (source) Together(releases_arrived_);
  delete p;
  ++released_;
  return kOfxStatOK;
}

// Takes the lock because renders on several threads may send messages at once.
void Host::Message(const std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  messages_.push_back(text);
}
void Host::Violation(const std::string& what) {
  std::lock_guard<std::mutex> g(lock_);
  violations_.push_back(what);
}
// Returns a copy, so a test can go through it while renders still add to the list.
std::vector<std::string> Host::messages() {
  std::lock_guard<std::mutex> g(lock_);
  return messages_;
}
std::vector<std::string> Host::violations() {
  std::lock_guard<std::mutex> g(lock_);
  return violations_;
}

}  // namespace denoir::ofx_test
