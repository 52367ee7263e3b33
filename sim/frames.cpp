// The frames an effect instance renders: a classic frame framed by frame
// setup and setdown, a smart frame's two phases, a smart frame laid out by a
// scene, and the host's checks of the worlds after each.
#include <algorithm>
#include <cstring>

#include "sim/effect.h"

namespace denoir::sim {
namespace {

// A content no module could guess, for the second render of a checked frame.
constexpr uint32_t kSecondContent = 0x5EC0;

// Marks a frame's start and end in the host's log.
class FrameMark {
 public:
  // Opening in the constructor and closing in the destructor ends the frame in the log on early
  // returns and exceptions too.
  explicit FrameMark(Host& host) : host_(host), frame_(host.BeginFrame()) {}
  ~FrameMark() { host_.EndFrame(frame_); }
  FrameMark(const FrameMark&) = delete;
  FrameMark& operator=(const FrameMark&) = delete;

 private:
  Host& host_;
  int64_t frame_;
};

}  // namespace

// Calls render once, or twice when the host checks for unwritten pixels, so render must be
// repeatable from its start. The error word returned is that of the last call. The world checks at
// the end also run after a failed render and cover both calls.
PF_Err Effect::CheckedFrame(FrameContext& context, const std::function<PF_Err()>& render) const {
  FrameMark mark(host_);
  PF_Err err = render();
  World& output = *context.output;
  // A frame whose checkout had no pixels leaves the output as the host made
  // it.
  if (host_.options().check_output_written && err == PF_Err_NONE && !context.no_input_pixels) {
    const std::vector<uint8_t> once = output.Pixels();
    // A pixel the module writes comes out the same in both renders, whatever lay there before. One
    // it skips shows the first content in one copy and this pattern in the other. This relies on
    // the module giving the same pixels for the same frame.
    output.FillPattern(kSecondContent);
    err = render();
    const std::vector<uint8_t> twice = output.Pixels();
    const size_t pixel = PixelSize(output.depth());
    size_t kept = 0;
    // Compares whole pixels, not bytes: with 4-byte pixels, 40 bytes are compared at offsets 0 to
    // 36, ten pixels in all. After a failed second render the loop does not start, so a
    // half-finished frame is not counted as unwritten pixels.
    for (size_t i = 0; err == PF_Err_NONE && i + pixel <= once.size(); i += pixel) {
      kept += std::memcmp(&once[i], &twice[i], pixel) != 0;
    }
    if (kept != 0) {
      host_.Violation("render left " + std::to_string(kept) + " of " +
                      std::to_string(once.size() / pixel) +
                      " output pixels as the world held them");
    }
  }
  if (!output.OutsideUntouched()) host_.Violation("render wrote outside the output world's pixels");
  if (context.input && !context.input->OutsideUntouched()) {
    host_.Violation("render wrote around the input world's pixels");
  }
  return err;
}

SmartFrameResult Effect::RenderSmart(World& input, World& output, const EditRecords& edit) const {
  SmartFrameResult r;
  // Serves the world checks alone. SmartFrameOnce builds a context of its own for each run, so a
  // second run does not inherit the first one's checkouts.
  FrameContext context;
  context.input = &input;
  context.output = &output;
  // The answer is dropped because r already holds both error words; after two runs it describes
  // the second.
  CheckedFrame(context, [&] {
    r = SmartFrameOnce(input, output, edit);
    return r.pre_render != PF_Err_NONE ? r.pre_render : r.render;
  });
  return r;
}

SmartSceneResult Effect::RenderSmart(World& layer, const SmartScene& scene,
                                     const EditRecords& edit) const {
  SmartSceneResult result;
  SmartFrameResult& r = result.frame;
  // The output world cannot be set yet, since its size may depend on the pre-render's answer.
  r.context.input = &layer;
  const short bitdepth = static_cast<short>(Bits(layer.depth()));
  const PF_LRect whole{0, 0, layer.width(), layer.height()};

  PF_PreRenderInput pre_in{};
  pre_in.output_request.rect = scene.request ? *scene.request : whole;
  pre_in.output_request.channel_mask = PF_ChannelMask_ARGB;
  pre_in.bitdepth = bitdepth;
  r.output_request = pre_in.output_request;
  PF_PreRenderExtra pre{&pre_in, &r.pre_output, host_.pre_render_callbacks()};
  {
    FrameMark mark(host_);
    r.pre_render = SendSmart(PF_Cmd_SMART_PRE_RENDER, &pre, &r.context, edit);
  }
  // Both world pointers in the result are still null here, so a caller has to look at
  // frame.pre_render before using them.
  if (r.pre_render != PF_Err_NONE) return result;

  // The output world, as the host makes it for what the effect will render.
  const PF_LRect out_area = scene.output_from_result ? r.pre_output.result_rect : whole;
  // An empty or inverted rectangle gives a world of zero width or height instead of a negative
  // one.
  result.output =
      std::make_unique<World>(layer.depth(), std::max(0, out_area.right - out_area.left),
                              std::max(0, out_area.bottom - out_area.top));
  result.output->SetOrigin(out_area.left, out_area.top);
  // The seed differs from the one CheckedFrame fills with; with equal seeds a skipped pixel would
  // look the same after both renders and go unnoticed.
  result.output->FillPattern(kSecondContent + 1);
  result.output_before = result.output->Pixels();
  // The input world: the layer's pixels over the area the host has for the
  // checkout, within the layer.
  auto checkout = r.context.checkouts.find(0);
  PF_LRect in_area = scene.input_area                        ? *scene.input_area
                     : checkout != r.context.checkouts.end() ? checkout->second.result_rect
                                                             : whole;
  // Clipping has to come before the copy, which would otherwise read outside the layer. For a
  // 100x80 layer, the area {-10, -10, 60, 90} becomes {0, 0, 60, 80}: a 60x80 world with its
  // origin at 0, 0.
  in_area = PF_LRect{std::max(in_area.left, 0), std::max(in_area.top, 0),
                     std::min(in_area.right, whole.right), std::min(in_area.bottom, whole.bottom)};
  result.input = std::make_unique<World>(layer.depth(), std::max(0, in_area.right - in_area.left),
                                         std::max(0, in_area.bottom - in_area.top));
  result.input->SetOrigin(in_area.left, in_area.top);
  const size_t pixel = PixelSize(layer.depth());
  // Row y of the new world is row in_area.top + y of the layer, starting in_area.left pixels in.
  // Going through Row leaves each world free to have its own row stride.
  for (int y = 0; y < result.input->height(); ++y) {
    std::memcpy(result.input->Row(y),
                static_cast<const uint8_t*>(layer.Row(in_area.top + y)) + pixel * in_area.left,
                pixel * static_cast<size_t>(result.input->width()));
  }
  // Plain pointers to worlds that result owns through unique_ptr, so they stay valid when result
  // is moved to the caller.
  r.context.input = result.input.get();
  r.context.output = result.output.get();
  r.context.no_input_pixels = scene.no_input_pixels;

  PF_SmartRenderInput render_in{};
  render_in.output_request = pre_in.output_request;
  render_in.bitdepth = bitdepth;
  render_in.pre_render_data = r.pre_output.pre_render_data;
  PF_SmartRenderExtra render{&render_in, host_.smart_render_callbacks()};
  // The pre-render is outside this call, so a repeated render reuses its data and its checkouts.
  // What the render phase itself checked out is cleared before each run, so that the second starts
  // in the same state as the first.
  r.render = CheckedFrame(r.context, [&] {
    r.context.checked_out.clear();
    r.context.output_checked_out = false;
    return SendSmart(PF_Cmd_SMART_RENDER, &render, &r.context, edit);
  });
  return result;
}

SmartFrameResult Effect::SmartFrameOnce(World& input, World& output,
                                        const EditRecords& edit) const {
  SmartFrameResult r;
  r.context.input = &input;
  r.context.output = &output;
  const short bitdepth = static_cast<short>(Bits(output.depth()));

  PF_PreRenderInput pre_in{};
  // The request and the bit depth both follow the output world, not the input.
  pre_in.output_request.rect = PF_LRect{0, 0, output.width(), output.height()};
  pre_in.output_request.field = 0;
  pre_in.output_request.channel_mask = PF_ChannelMask_ARGB;
  pre_in.output_request.preserve_rgb_of_zero_alpha = 0;
  pre_in.bitdepth = bitdepth;
  r.output_request = pre_in.output_request;
  PF_PreRenderExtra pre{&pre_in, &r.pre_output, host_.pre_render_callbacks()};
  // The same context goes to both phases, so the render can find what the pre-render checked out.
  r.pre_render = SendSmart(PF_Cmd_SMART_PRE_RENDER, &pre, &r.context, edit);
  // r.render keeps its initial 0 here, so a 0 there means success only together with a pre_render
  // of 0.
  if (r.pre_render != PF_Err_NONE) return r;

  PF_SmartRenderInput render_in{};
  render_in.output_request = pre_in.output_request;
  render_in.bitdepth = bitdepth;
  render_in.pre_render_data = r.pre_output.pre_render_data;
  PF_SmartRenderExtra render{&render_in, host_.smart_render_callbacks()};
  r.render = SendSmart(PF_Cmd_SMART_RENDER, &render, &r.context, edit);
  return r;
}

PF_Err Effect::RenderClassic(const ClassicFrame& frame, const EditRecords& edit) {
  FrameContext context;
  context.input = frame.source;
  context.output = frame.output;
  // With the unwritten-pixel check on, the whole sequence of setup, render and setdown is sent
  // twice, each time with fresh records and a fresh context.
  return CheckedFrame(context, [&] { return RenderClassicOnce(frame, edit); });
}

PF_Err Effect::RenderClassicOnce(const ClassicFrame& frame, const EditRecords& edit) {
  FrameContext context;
  context.input = frame.source;
  context.output = frame.output;

  std::vector<PF_ParamDef> defs = ParamsWith(frame.values);
  defs[0].u.ld = *frame.source->get();
  // The module sees the address of this copied descriptor, not the source world's own; the alias
  // links it to the source. Both the alias and ptrs point into defs, which must not grow or be
  // reallocated from here on.
  context.aliases.emplace_back(&defs[0].u.ld, frame.source);
  std::vector<PF_ParamDef*> ptrs;
  for (PF_ParamDef& p : defs) ptrs.push_back(&p);

  PF_EffectWorld* output = frame.output->get();
  const PF_LRect whole{0, 0, frame.output->width(), frame.output->height()};
  // Written into the output world's own descriptor, where it outlasts the call; hence it is set
  // for each frame, hint or not.
  output->extent_hint = frame.set_out_extent ? frame.out_extent : whole;

  PF_InData in = MakeInData();
  PF_OutData out = MakeOutData();
  in.width = frame.width ? frame.width : frame.output->width();
  in.height = frame.height ? frame.height : frame.output->height();
  in.downsample_x = frame.downsample_x;
  in.downsample_y = frame.downsample_y;
  in.extent_hint = frame.set_in_extent ? frame.in_extent : whole;
  // Frame setup and setdown get the host's records; the render those edited.
  const PF_InData host_in = in;
  const PF_OutData host_out = out;
  PF_InData frame_in = host_in;
  PF_OutData frame_out = host_out;
  // On failure neither render nor setdown is sent, and last_in_ and last_out_ keep the records of
  // an earlier command.
  if (PF_Err err = Dispatch(PF_Cmd_FRAME_SETUP, frame_in, frame_out, ptrs.data(), output, nullptr,
                            &context)) {
    AfterCommand(PF_Cmd_FRAME_SETUP, frame_out);
    return err;
  }
  AfterCommand(PF_Cmd_FRAME_SETUP, frame_out);
  if (edit) edit(in, out);
  // Set for the render alone and reset right after it, so that setup and setdown run in the
  // thread's own float mode.
  context.float_control = frame.float_control;
  const PF_Err err = Dispatch(PF_Cmd_RENDER, in, out, ptrs.data(), output, nullptr, &context);
  context.float_control.reset();
  last_in_ = in;
  last_out_ = out;
  AfterCommand(PF_Cmd_RENDER, out);
  // The check after setdown replaces the shown message, so the render's is saved here and put back
  // unless setdown showed one of its own.
  const std::string shown = shown_message_;
  frame_in = host_in;
  frame_out = host_out;
  const PF_Err down =
      Dispatch(PF_Cmd_FRAME_SETDOWN, frame_in, frame_out, ptrs.data(), output, nullptr, &context);
  AfterCommand(PF_Cmd_FRAME_SETDOWN, frame_out);
  if (shown_message_.empty()) shown_message_ = shown;
  // Setdown has been sent even if the render failed; the render's error takes precedence over
  // setdown's.
  return err ? err : down;
}

}  // namespace denoir::sim
