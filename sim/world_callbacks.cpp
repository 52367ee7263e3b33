// The world callbacks: copy, fill and blend over the worlds the host handed
// out in the running command. Each refuses what the host would refuse:
// worlds it did not hand out, worlds of different depths (and for blend of
// different sizes), rectangles that reach outside their worlds.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/mix.h"
#include "sim/guard.h"

namespace denoir::sim {
namespace {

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

// The rectangle a call names in a world (null: the whole world), or false
// when it reaches outside the world or is turned inside out.
bool Inside(const PF_Rect* rect, const World& w, PF_LRect* out) {
  *out = rect ? *rect : PF_LRect{0, 0, w.width(), w.height()};
  return out->left >= 0 && out->top >= 0 && out->left <= out->right && out->top <= out->bottom &&
         out->right <= w.width() && out->bottom <= w.height();
}

std::string Text(const PF_LRect& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

PF_Err Copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
            PF_Rect* dst_r) {
  return Guarded(
      Callback::kCopy, &ref,
      [&](const Call& call) -> PF_Err {
        World* s = call.Known(src);
        World* d = call.Known(dst);
        if (s == nullptr || d == nullptr) return call.contract->refusal;
        if (s->depth() != d->depth()) return call.Refuse("worlds of different depths");
        PF_LRect a, b;
        if (!Inside(src_r, *s, &a)) return call.Refuse("src_r " + Text(a) + " outside src");
        if (!Inside(dst_r, *d, &b)) return call.Refuse("dst_r " + Text(b) + " outside dst");
        if (call.state->options.strict_copy &&
            (a.right - a.left != b.right - b.left || a.bottom - a.top != b.bottom - b.top)) {
          return call.Refuse("src_r " + Text(a) + " and dst_r " + Text(b) + " differ in size");
        }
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

// An 8-bit channel at depth D, full scale to full scale, rounded to nearest.
template <typename D>
typename D::Channel ChannelFrom8(A_u_char v) {
  if constexpr (D::kInteger) {
    return static_cast<typename D::Channel>((v * D::kFull + PF_MAX_CHAN8 / 2) / PF_MAX_CHAN8);
  } else {
    return v / float{PF_MAX_CHAN8};
  }
}

PF_Err Fill(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld* world) {
  return Guarded(
      Callback::kFill, &ref,
      [&](const Call& call) -> PF_Err {
        World* w = call.Known(world);
        if (w == nullptr) return call.contract->refusal;
        PF_LRect r;
        if (!Inside(rect, *w, &r)) return call.Refuse("dst_rect " + Text(r) + " outside world");
        const PF_Pixel c = color ? *color : PF_Pixel{0, 0, 0, 0};  // no colour: transparent black
        VisitDepth(w->depth(), [&](auto depth) {
          using D = decltype(depth);
          const typename D::Pixel p{ChannelFrom8<D>(c.alpha), ChannelFrom8<D>(c.red),
                                    ChannelFrom8<D>(c.green), ChannelFrom8<D>(c.blue)};
          for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) *w->At<typename D::Pixel>(x, y) = p;
          }
        });
        return PF_Err_NONE;
      },
      Described("color", color) + " " + Described("rect", rect));
}

// The blend's rounding is the core's channel mix, stated once there for the
// host and for the filters that mix as the host does.
template <typename Pixel>
void BlendRows(const World& a, const World& b, PF_Fixed ratio, World& d) {
  for (int y = 0; y < d.height(); ++y) {
    const auto* pa = static_cast<const Pixel*>(a.Row(y));
    const auto* pb = static_cast<const Pixel*>(b.Row(y));
    auto* pd = static_cast<Pixel*>(d.Row(y));
    for (int x = 0; x < d.width(); ++x) {
      pd[x] = Pixel{
          MixChannel(pa[x].alpha, pb[x].alpha, ratio), MixChannel(pa[x].red, pb[x].red, ratio),
          MixChannel(pa[x].green, pb[x].green, ratio), MixChannel(pa[x].blue, pb[x].blue, ratio)};
    }
  }
}

PF_Err Blend(PF_ProgPtr ref, const PF_EffectWorld* src1, const PF_EffectWorld* src2, PF_Fixed ratio,
             PF_EffectWorld* dst) {
  return Guarded(Callback::kBlend, &ref, [&](const Call& call) -> PF_Err {
    World* a = call.Known(src1);
    World* b = call.Known(src2);
    World* d = call.Known(dst);
    if (a == nullptr || b == nullptr || d == nullptr) return call.contract->refusal;
    if (a->depth() != b->depth() || a->depth() != d->depth()) {
      return call.Refuse("worlds of different depths");
    }
    for (const World* w : {a, b}) {
      if (w->width() != d->width() || w->height() != d->height()) {
        return call.Refuse("worlds of different sizes");
      }
    }
    const PF_Fixed r = ClampMixRatio(ratio);
    VisitDepth(d->depth(),
               [&](auto depth) { BlendRows<typename decltype(depth)::Pixel>(*a, *b, r, *d); });
    return PF_Err_NONE;
  });
}

}  // namespace

void InstallWorldCallbacks(PF_UtilCallbacks* utils) {
  utils->copy = Copy;
  utils->fill = Fill;
  utils->blend = Blend;
}

}  // namespace denoir::sim
