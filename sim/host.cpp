#include "sim/host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <stdexcept>

#include "core/mix.h"
#include "sim/traps.h"

namespace denoir::sim {

// A block and its ledger entry. `block` is the first member: a PF_Handle is
// the address of this word, and its value is the block's address.
struct HandleRecord {
  void* block = nullptr;
  A_HandleSize size = 0;
  int locks = 0;
  bool disposed = false;
  uint64_t serial = 0;
};

struct Fault {
  std::string callback;  // empty: any callback
  int nth = 0;
  PF_Err error = 0;
  bool throws = false;
  Host::Throw what = Host::Throw::kInt;
};

// Thrown by a callback told to throw an object of a type no module knows.
struct HostOnlyException {
  int code;
};

struct Host::Impl {
  Options options;
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<HandleRecord>> records;  // kept after disposal
  std::set<const void*> handles;
  uint64_t next_serial = 1;

  std::vector<Fault> faults;
  std::map<std::string, int> counts;
  int total_calls = 0;
  std::vector<CallRecord> calls;

  std::map<std::string, std::pair<bool, bool>> refused_suites;  // name -> (refused, null ptr)
  std::map<std::string, int> suites_held;
  std::map<A_long, PF_Err> cancels;

  std::vector<std::string> violations;
  std::vector<PF_ParamDef> added_params;
  std::vector<std::pair<A_long, A_long>> progress;

  PF_ANSICallbacksSuite1 ansi_suite{};

  // Counts a call and finds the fault planned for it, if any. Lock held.
  const Fault* Count(const char* name) {
    ++total_calls;
    const int nth = ++counts[name];
    for (const Fault& f : faults) {
      if ((f.callback.empty() && f.nth == total_calls) || (f.callback == name && f.nth == nth)) {
        return &f;
      }
    }
    return nullptr;
  }
  void Log(const char* name, PF_Err result, bool injected, std::string arguments = {}) {
    calls.push_back(CallRecord{name, result, injected, std::move(arguments)});
  }
  void Violate(std::string what) { violations.push_back(std::move(what)); }

  HandleRecord* Find(PF_Handle h, const char* callback) {
    if (h == nullptr) {
      Violate(std::string(callback) + ": null handle");
      return nullptr;
    }
    if (handles.count(h) == 0) {
      Violate(std::string(callback) + ": handle the host never made");
      return nullptr;
    }
    auto* rec = reinterpret_cast<HandleRecord*>(h);
    if (rec->disposed) {
      Violate(std::string(callback) + ": handle used after disposal (#" +
              std::to_string(rec->serial) + ")");
      return nullptr;
    }
    return rec;
  }
};

namespace {
thread_local CommandScope* t_scope = nullptr;
}  // namespace

Host& CurrentHost(const char* callback) {
  if (t_scope == nullptr) {
    std::fprintf(stderr, "simulated host: %s called outside any command\n", callback);
    std::abort();
  }
  return *t_scope->host;
}

namespace {

// The scope an effect reference names; records a violation when it names no
// running command on this thread.
CommandScope* ScopeOf(PF_ProgPtr effect_ref, const char* callback) {
  Host& host = CurrentHost(callback);
  for (CommandScope* s = t_scope; s != nullptr; s = s->outer) {
    if (reinterpret_cast<PF_ProgPtr>(s) == effect_ref) return s;
  }
  host.Violation(std::string(callback) + ": effect_ref names no running command");
  return nullptr;
}

World* Lookup(const FrameContext* frame, const PF_EffectWorld* world) {
  if (frame == nullptr || world == nullptr) return nullptr;
  if (frame->input && frame->input->get() == world) return frame->input;
  if (frame->output && frame->output->get() == world) return frame->output;
  for (const auto& [descriptor, w] : frame->aliases) {
    if (descriptor == world) return w;
  }
  return nullptr;
}

World* Known(CommandScope* scope, const PF_EffectWorld* world, const char* callback) {
  if (scope == nullptr) return nullptr;
  World* w = Lookup(scope->frame, world);
  if (w == nullptr) {
    scope->host->Violation(std::string(callback) + ": world the host did not hand out");
  }
  return w;
}

PF_LRect Clip(const PF_Rect* rect, const World& w) {
  PF_LRect r = rect ? *rect : PF_LRect{0, 0, w.width(), w.height()};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, w.width());
  r.bottom = std::min(r.bottom, w.height());
  return r;
}

// Callback bodies. Each counts itself, may fail by injection, and logs.
[[noreturn]] void ThrowAs(Host::Throw what) {
  switch (what) {
    case Host::Throw::kInt:
      throw 42;
    case Host::Throw::kStdException:
      throw std::runtime_error("thrown by the simulated host");
    case Host::Throw::kUnknownType:
      throw HostOnlyException{7};
  }
  throw 0;
}

template <typename Body>
PF_Err Run(Host& host, const char* name, Body&& body, std::string arguments = {}) {
  auto& impl = host.impl();
  Fault fault;
  bool fail = false;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    if (const Fault* f = impl.Count(name)) {
      fault = *f;
      fail = true;
    }
  }
  if (fail && fault.throws) {
    {
      std::lock_guard<std::mutex> lock(impl.mutex);
      impl.Log(name, 0, true, arguments);
    }
    ThrowAs(fault.what);
  }
  const PF_Err result = fail ? fault.error : body();
  std::lock_guard<std::mutex> lock(impl.mutex);
  impl.Log(name, result, fail, std::move(arguments));
  return result;
}

// How a call's optional pointer argument arrived, for the log: "name=null"
// or the values it points to.
std::string Described(const char* name, const void* given, std::initializer_list<long> values) {
  std::string text = std::string(name) + "=";
  if (given == nullptr) return text + "null";
  const char* separator = "{";
  for (long v : values) {
    text += separator + std::to_string(v);
    separator = ",";
  }
  return text + "}";
}
std::string Described(const char* name, const PF_Rect* r) {
  return r ? Described(name, r, {r->left, r->top, r->right, r->bottom}) : Described(name, r, {});
}
std::string Described(const char* name, const PF_Pixel* p) {
  return p ? Described(name, p, {p->alpha, p->red, p->green, p->blue}) : Described(name, p, {});
}

PF_Err Copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
            PF_Rect* dst_r) {
  CommandScope* scope = ScopeOf(ref, "copy");
  return Run(
      CurrentHost("copy"), "copy",
      [&]() -> PF_Err {
        World* s = Known(scope, src, "copy");
        World* d = Known(scope, dst, "copy");
        if (s == nullptr || d == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        if (s->depth() != d->depth()) {
          scope->host->Violation("copy: worlds of different depths");
          return PF_Err_BAD_CALLBACK_PARAM;
        }
        const PF_LRect a = Clip(src_r, *s);
        const PF_LRect b = Clip(dst_r, *d);
        const int w = std::min(a.right - a.left, b.right - b.left);
        const int h = std::min(a.bottom - a.top, b.bottom - b.top);
        const size_t px = PixelSize(s->depth());
        // Whole rows of two gapless top-down worlds are one block: one move,
        // as a host blits a frame.
        const size_t row = px * static_cast<size_t>(w);
        if (h > 0 && w == s->width() && w == d->width() &&
            s->get()->rowbytes == d->get()->rowbytes &&
            static_cast<size_t>(s->get()->rowbytes) == row) {
          std::memmove(d->Row(b.top), s->Row(a.top), row * static_cast<size_t>(h));
          return PF_Err_NONE;
        }
        for (int y = 0; y < h; ++y) {
          std::memmove(static_cast<uint8_t*>(d->Row(b.top + y)) + px * b.left,
                       static_cast<const uint8_t*>(s->Row(a.top + y)) + px * a.left, px * w);
        }
        return PF_Err_NONE;
      },
      Described("src_r", src_r) + " " + Described("dst_r", dst_r));
}

PF_Err Fill(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld* world) {
  CommandScope* scope = ScopeOf(ref, "fill");
  return Run(
      CurrentHost("fill"), "fill",
      [&]() -> PF_Err {
        World* w = Known(scope, world, "fill");
        if (w == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        const PF_Pixel c = color ? *color : PF_Pixel{0, 0, 0, 0};  // no colour: transparent black
        const PF_LRect r = Clip(rect, *w);
        for (int y = r.top; y < r.bottom; ++y) {
          for (int x = r.left; x < r.right; ++x) {
            switch (w->depth()) {
              case Depth::k8:
                *w->At<PF_Pixel>(x, y) = c;
                break;
              case Depth::k16: {
                auto up = [](A_u_char v) {
                  return static_cast<A_u_short>((v * 32768 + 127) / 255);
                };
                *w->At<PF_Pixel16>(x, y) = {up(c.alpha), up(c.red), up(c.green), up(c.blue)};
                break;
              }
              case Depth::kFloat:
                *w->At<PF_PixelFloat>(x, y) = {c.alpha / 255.0f, c.red / 255.0f, c.green / 255.0f,
                                               c.blue / 255.0f};
                break;
            }
          }
        }
        return PF_Err_NONE;
      },
      Described("color", color) + " " + Described("rect", rect));
}

// The blend's rounding is the core's channel mix, stated once there for the
// host and for the filters that mix as the host does.
template <typename Pixel>
void BlendRows(const World& a, const World& b, PF_Fixed ratio, World& d, int w, int h) {
  for (int y = 0; y < h; ++y) {
    const auto* pa = static_cast<const Pixel*>(a.Row(y));
    const auto* pb = static_cast<const Pixel*>(b.Row(y));
    auto* pd = static_cast<Pixel*>(d.Row(y));
    for (int x = 0; x < w; ++x) {
      pd[x] = Pixel{
          MixChannel(pa[x].alpha, pb[x].alpha, ratio), MixChannel(pa[x].red, pb[x].red, ratio),
          MixChannel(pa[x].green, pb[x].green, ratio), MixChannel(pa[x].blue, pb[x].blue, ratio)};
    }
  }
}

PF_Err Blend(PF_ProgPtr ref, const PF_EffectWorld* src1, const PF_EffectWorld* src2, PF_Fixed ratio,
             PF_EffectWorld* dst) {
  CommandScope* scope = ScopeOf(ref, "blend");
  return Run(CurrentHost("blend"), "blend", [&]() -> PF_Err {
    World* a = Known(scope, src1, "blend");
    World* b = Known(scope, src2, "blend");
    World* d = Known(scope, dst, "blend");
    if (a == nullptr || b == nullptr || d == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (a->depth() != b->depth() || a->depth() != d->depth()) {
      scope->host->Violation("blend: worlds of different depths");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_Fixed r = std::clamp<PF_Fixed>(ratio, 0, PF_FIXED_ONE);
    const int w = std::min({a->width(), b->width(), d->width()});
    const int h = std::min({a->height(), b->height(), d->height()});
    switch (d->depth()) {
      case Depth::k8:
        BlendRows<PF_Pixel>(*a, *b, r, *d, w, h);
        break;
      case Depth::k16:
        BlendRows<PF_Pixel16>(*a, *b, r, *d, w, h);
        break;
      case Depth::kFloat:
        BlendRows<PF_PixelFloat>(*a, *b, r, *d, w, h);
        break;
    }
    return PF_Err_NONE;
  });
}

PF_Handle NewHandleCallback(A_HandleSize size) {
  Host& host = CurrentHost("host_new_handle");
  PF_Handle made = nullptr;
  Run(host, "host_new_handle", [&]() -> PF_Err {
    made = host.NewHandle(size);
    return made ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
  });
  return made;
}

void* LockHandle(PF_Handle h) {
  Host& host = CurrentHost("host_lock_handle");
  void* block = nullptr;
  Run(host, "host_lock_handle", [&]() -> PF_Err {
    std::lock_guard<std::mutex> lock(host.impl().mutex);
    HandleRecord* rec = host.impl().Find(h, "host_lock_handle");
    if (rec == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    ++rec->locks;
    block = rec->block;
    return PF_Err_NONE;
  });
  return block;
}

// The callbacks that return nothing: counted and logged like the others, but
// nothing a module could notice can fail in them. Runs body with the lock held.
template <typename Body>
void RunUnfailable(const char* name, Body&& body) {
  auto& impl = CurrentHost(name).impl();
  std::lock_guard<std::mutex> lock(impl.mutex);
  ++impl.total_calls;
  ++impl.counts[name];
  body(impl);
  impl.Log(name, 0, false);
}

void UnlockHandle(PF_Handle h) {
  RunUnfailable("host_unlock_handle", [&](Host::Impl& impl) {
    HandleRecord* rec = impl.Find(h, "host_unlock_handle");
    if (rec == nullptr) return;
    if (rec->locks == 0) {
      impl.Violate("host_unlock_handle: handle #" + std::to_string(rec->serial) + " is not locked");
    } else {
      --rec->locks;
    }
  });
}

void DisposeHandle(PF_Handle h) {
  RunUnfailable("host_dispose_handle", [&](Host::Impl& impl) {
    if (h != nullptr && impl.handles.count(h) && reinterpret_cast<HandleRecord*>(h)->disposed) {
      impl.Violate("host_dispose_handle: handle disposed twice");
    } else if (HandleRecord* rec = impl.Find(h, "host_dispose_handle")) {
      std::free(rec->block);
      rec->block = nullptr;
      rec->disposed = true;
    }
  });
}

A_HandleSize GetHandleSize(PF_Handle h) {
  Host& host = CurrentHost("host_get_handle_size");
  A_HandleSize size = 0;
  Run(host, "host_get_handle_size", [&]() -> PF_Err {
    std::lock_guard<std::mutex> lock(host.impl().mutex);
    HandleRecord* rec = host.impl().Find(h, "host_get_handle_size");
    if (rec == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    size = rec->size | static_cast<A_HandleSize>(host.impl().options.handle_size_upper_half) << 32;
    return PF_Err_NONE;
  });
  return size;
}

// Room a destination has: the running command's return_msg is the one host
// field that modules write strings into; anything else is taken as a
// parameter name field, the longest other string field of the records.
size_t RoomAt(const A_char* dst) {
  if (t_scope && t_scope->out_data && dst == t_scope->out_data->return_msg) {
    return sizeof t_scope->out_data->return_msg;
  }
  return PF_MAX_EFFECT_PARAM_NAME_LEN + 1;
}

A_long WriteBounded(Host& host, const char* name, A_char* dst, const std::string& text) {
  A_long written = -1;
  Run(host, name, [&]() -> PF_Err {
    if (dst == nullptr) {
      host.Violation(std::string(name) + ": null destination");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    const size_t room = RoomAt(dst);
    if (text.size() + 1 > room) {
      host.Violation(std::string(name) + ": " + std::to_string(text.size()) +
                     " characters do not fit a field of " + std::to_string(room));
    }
    const size_t n = std::min(text.size(), room - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
    written = static_cast<A_long>(n);
    return PF_Err_NONE;
  });
  return written;
}

// The ANSI string functions, logged under the name the module reached them
// by: "ansi.sprintf" through the utility callbacks, "sprintf" through the
// suite.
A_long FormatInto(const char* name, A_char* dst, const A_char* format, va_list args) {
  Host& host = CurrentHost(name);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return WriteBounded(host, name, dst, text);
}

A_char* CopyInto(const char* name, A_char* dst, const A_char* src) {
  WriteBounded(CurrentHost(name), name, dst, src ? std::string(src) : std::string());
  return dst;
}

A_long UtilSprintf(A_char* dst, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  const A_long n = FormatInto("ansi.sprintf", dst, format, args);
  va_end(args);
  return n;
}

A_long SuiteSprintf(A_char* dst, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  const A_long n = FormatInto("sprintf", dst, format, args);
  va_end(args);
  return n;
}

A_char* UtilStrcpy(A_char* dst, const A_char* src) { return CopyInto("ansi.strcpy", dst, src); }
A_char* SuiteStrcpy(A_char* dst, const A_char* src) { return CopyInto("strcpy", dst, src); }

PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  CommandScope* scope = ScopeOf(ref, "add_param");
  Host& host = CurrentHost("add_param");
  return Run(host, "add_param", [&]() -> PF_Err {
    if (scope == nullptr || def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (scope->cmd != PF_Cmd_PARAMS_SETUP) {
      host.Violation("add_param outside parameter setup");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index != -1) {
      host.Violation("add_param: index " + std::to_string(index) + " instead of -1");
      return PF_Err_INVALID_INDEX;
    }
    std::lock_guard<std::mutex> lock(host.impl().mutex);
    host.impl().added_params.push_back(*def);
    return PF_Err_NONE;
  });
}

PF_Err Progress(PF_ProgPtr ref, A_long current, A_long total) {
  ScopeOf(ref, "progress");
  Host& host = CurrentHost("progress");
  return Run(host, "progress", [&]() -> PF_Err {
    std::lock_guard<std::mutex> lock(host.impl().mutex);
    auto& impl = host.impl();
    impl.progress.emplace_back(current, total);
    if (current < 0 || current > total) {
      impl.Violate("progress: " + std::to_string(current) + " of " + std::to_string(total));
    }
    auto it = impl.cancels.find(current);
    return it == impl.cancels.end() ? PF_Err_NONE : it->second;
  });
}

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
  Host& host = CurrentHost("AcquireSuite");
  return Run(host, "AcquireSuite", [&]() -> PF_Err {
    auto& impl = host.impl();
    std::lock_guard<std::mutex> lock(impl.mutex);
    if (suite == nullptr || name == nullptr) {
      impl.Violate("AcquireSuite: null argument");
      return kSPBadParameterError;
    }
    *suite = nullptr;
    auto refused = impl.refused_suites.find(name);
    if (refused != impl.refused_suites.end()) {
      return refused->second.second ? kSPNoError : kSPSuiteNotFoundError;
    }
    if (std::strcmp(name, kPFANSISuite) != 0 || version != kPFANSISuiteVersion1) {
      return kSPSuiteNotFoundError;
    }
    *suite = &impl.ansi_suite;
    ++impl.suites_held[std::string(name) + " v" + std::to_string(version)];
    return kSPNoError;
  });
}

SPErr ReleaseSuite(const char* name, A_long version) {
  Host& host = CurrentHost("ReleaseSuite");
  return Run(host, "ReleaseSuite", [&]() -> PF_Err {
    auto& impl = host.impl();
    std::lock_guard<std::mutex> lock(impl.mutex);
    const std::string key = std::string(name ? name : "") + " v" + std::to_string(version);
    auto it = impl.suites_held.find(key);
    if (it == impl.suites_held.end() || it->second == 0) {
      impl.Violate("ReleaseSuite: " + key + " is not held");
      return kSPSuiteNotFoundError;
    }
    if (--it->second == 0) impl.suites_held.erase(it);
    return kSPNoError;
  });
}

PF_Err CheckoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long id, const PF_RenderRequest* req,
                     A_long what_time, A_long time_step, A_u_long time_scale,
                     PF_CheckoutResult* result) {
  CommandScope* scope = ScopeOf(ref, "checkout_layer");
  Host& host = CurrentHost("checkout_layer");
  return Run(host, "checkout_layer", [&]() -> PF_Err {
    if (scope == nullptr || req == nullptr || result == nullptr) {
      host.Violation("checkout_layer: null argument");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (scope->cmd != PF_Cmd_SMART_PRE_RENDER || scope->frame == nullptr ||
        scope->frame->input == nullptr) {
      host.Violation("checkout_layer outside a smart pre-render");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index != 0) return PF_Err_INVALID_INDEX;  // the only layer is parameter 0
    const World& in = *scope->frame->input;
    scope->frame->checkouts[id] =
        FrameContext::Checkout{index, *req, what_time, time_step, time_scale};
    const PF_LRect bounds{0, 0, in.width(), in.height()};
    result->result_rect = PF_LRect{std::max(req->rect.left, 0), std::max(req->rect.top, 0),
                                   std::min(req->rect.right, bounds.right),
                                   std::min(req->rect.bottom, bounds.bottom)};
    result->max_result_rect = bounds;
    result->par = PF_RationalScale{1, 1};
    result->solid = 0;
    result->ref_width = in.width();
    result->ref_height = in.height();
    return PF_Err_NONE;
  });
}

PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long id, PF_EffectWorld** pixels) {
  CommandScope* scope = ScopeOf(ref, "checkout_layer_pixels");
  Host& host = CurrentHost("checkout_layer_pixels");
  return Run(host, "checkout_layer_pixels", [&]() -> PF_Err {
    if (scope == nullptr || pixels == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (scope->cmd != PF_Cmd_SMART_RENDER || scope->frame == nullptr) {
      host.Violation("checkout_layer_pixels outside a smart render");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (scope->frame->checkouts.count(id) == 0) {
      host.Violation("checkout_layer_pixels: id " + std::to_string(id) +
                     " was not checked out at pre-render");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    scope->frame->checked_out.push_back(id);
    *pixels = scope->frame->input->get();
    return PF_Err_NONE;
  });
}

PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
  CommandScope* scope = ScopeOf(ref, "checkout_output");
  Host& host = CurrentHost("checkout_output");
  return Run(host, "checkout_output", [&]() -> PF_Err {
    if (scope == nullptr || output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (scope->cmd != PF_Cmd_SMART_RENDER || scope->frame == nullptr ||
        scope->frame->output == nullptr) {
      host.Violation("checkout_output outside a smart render");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    scope->frame->output_checked_out = true;
    *output = scope->frame->output->get();
    return PF_Err_NONE;
  });
}

}  // namespace

Host::Host() : Host(Options{}) {}

Host::Host(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  // Every table whole: what this host serves below, a trap everywhere else.
  FillWithTraps(CallbackTable::kUtil, &utils_);
  FillWithTraps(CallbackTable::kInteract, &inter_);
  FillWithTraps(CallbackTable::kSuiteBroker, &basic_);
  FillWithTraps(CallbackTable::kAnsiSuite, &impl_->ansi_suite);
  FillWithTraps(CallbackTable::kPreRender, &pre_render_cb_);
  FillWithTraps(CallbackTable::kSmartRender, &smart_cb_);
  utils_.copy = Copy;
  utils_.fill = Fill;
  utils_.blend = Blend;
  utils_.host_new_handle = NewHandleCallback;
  utils_.host_lock_handle = LockHandle;
  utils_.host_unlock_handle = UnlockHandle;
  utils_.host_dispose_handle = DisposeHandle;
  utils_.host_get_handle_size = GetHandleSize;
  utils_.ansi.sprintf = UtilSprintf;
  utils_.ansi.strcpy = UtilStrcpy;
  impl_->ansi_suite.sprintf = SuiteSprintf;
  impl_->ansi_suite.strcpy = SuiteStrcpy;
  inter_.add_param = AddParam;
  inter_.progress = Progress;
  basic_.AcquireSuite = AcquireSuite;
  basic_.ReleaseSuite = ReleaseSuite;
  pre_render_cb_.checkout_layer = CheckoutLayer;
  smart_cb_.checkout_layer_pixels = CheckoutLayerPixels;
  smart_cb_.checkout_output = CheckoutOutput;
}

Host::~Host() {
  for (auto& rec : impl_->records) std::free(rec->block);
}

void Host::FailCall(const std::string& callback, int nth, PF_Err error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.push_back(Fault{callback, nth, error});
}

void Host::FailAnyCall(int k, PF_Err error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.push_back(Fault{std::string(), k, error});
}

void Host::ThrowFromCall(const std::string& callback, int nth, Throw what) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Fault f{callback, nth, 0};
  f.throws = true;
  f.what = what;
  impl_->faults.push_back(f);
}

void Host::RefuseSuite(const std::string& name, bool with_null_pointer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->refused_suites[name] = {true, with_null_pointer};
}

void Host::CancelAtProgress(A_long current, PF_Err code) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->cancels[current] = code;
}

std::vector<std::string> Host::Violations() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->violations;
}

std::vector<CallRecord> Host::Calls() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->calls;
}

std::vector<std::string> Host::CallNames() const {
  std::vector<std::string> names;
  for (const CallRecord& c : Calls()) names.push_back(c.name);
  return names;
}

int Host::CallCount(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->counts.find(name);
  return it == impl_->counts.end() ? 0 : it->second;
}

int Host::CallCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->total_calls;
}

void Host::ClearCalls() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->calls.clear();
  impl_->progress.clear();
}

void Host::LogCall(const std::string& name, PF_Err result) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  ++impl_->total_calls;
  ++impl_->counts[name];
  impl_->Log(name.c_str(), result, false);
}

void Host::Violation(const std::string& what) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->Violate(what);
}

PF_Handle Host::NewHandle(A_HandleSize size) {
  constexpr A_HandleSize kLargestBlock = A_HandleSize{1} << 30;
  if (size > kLargestBlock) return nullptr;
  auto rec = std::make_unique<HandleRecord>();
  rec->block = std::malloc(size ? static_cast<size_t>(size) : 1);
  if (rec->block == nullptr) return nullptr;
  // A new block holds garbage, as a host's does.
  std::memset(rec->block, 0xBE, static_cast<size_t>(size));
  rec->size = size;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  rec->serial = impl_->next_serial++;
  auto* handle = reinterpret_cast<PF_Handle>(rec.get());
  impl_->handles.insert(handle);
  impl_->records.push_back(std::move(rec));
  return handle;
}

bool Host::IsLive(PF_Handle handle) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->handles.count(handle) && !reinterpret_cast<HandleRecord*>(handle)->disposed;
}

int Host::LockCount(PF_Handle handle) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->handles.count(handle) ? reinterpret_cast<HandleRecord*>(handle)->locks : 0;
}

size_t Host::LiveHandleCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<size_t>(
      std::count_if(impl_->records.begin(), impl_->records.end(),
                    [](const std::unique_ptr<HandleRecord>& r) { return !r->disposed; }));
}

A_HandleSize Host::HandleSize(PF_Handle handle) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  HandleRecord* rec = impl_->Find(handle, "HandleSize");
  return rec ? rec->size : 0;
}

std::vector<uint8_t> Host::HandleBytes(PF_Handle handle) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  HandleRecord* rec = impl_->Find(handle, "HandleBytes");
  if (rec == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(rec->block);
  return std::vector<uint8_t>(p, p + rec->size);
}

PF_Handle Host::HandleFromBytes(const std::vector<uint8_t>& bytes) {
  PF_Handle h = NewHandle(bytes.size());
  if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

void Host::ReleaseHandle(PF_Handle handle) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (HandleRecord* rec = impl_->Find(handle, "ReleaseHandle")) {
    std::free(rec->block);
    rec->block = nullptr;
    rec->disposed = true;
  }
}

void Host::CheckBalanced() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (const auto& rec : impl_->records) {
    if (!rec->disposed) {
      impl_->Violate("handle #" + std::to_string(rec->serial) + " of " + std::to_string(rec->size) +
                     " bytes leaked");
    }
  }
  for (const auto& [suite, held] : impl_->suites_held) {
    impl_->Violate("suite " + suite + " still held " + std::to_string(held) + " time(s)");
  }
}

std::vector<PF_ParamDef> Host::AddedParams() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->added_params;
}

std::vector<std::pair<A_long, A_long>> Host::ProgressCalls() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->progress;
}

int Host::SuitesHeld() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  int n = 0;
  for (const auto& entry : impl_->suites_held) n += entry.second;
  return n;
}

void Host::BeginCommand(CommandScope* scope) {
  scope->in_data->effect_ref = reinterpret_cast<PF_ProgPtr>(scope);
  scope->outer = t_scope;
  t_scope = scope;
  if (!impl_->options.move_unlocked_blocks) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (auto& rec : impl_->records) {
    if (rec->disposed || rec->locks != 0) continue;
    void* moved = std::malloc(rec->size ? static_cast<size_t>(rec->size) : 1);
    if (moved == nullptr) continue;
    std::memcpy(moved, rec->block, static_cast<size_t>(rec->size));
    std::free(rec->block);
    rec->block = moved;
  }
}

void Host::EndCommand(CommandScope* scope) { t_scope = scope->outer; }

}  // namespace denoir::sim
