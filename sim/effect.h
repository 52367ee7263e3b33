// One effect instance of a loaded module in a simulated host: the records the
// host keeps for it between commands (global data, sequence data, parameters)
// and the commands and frames it sends, in the host's order.
#ifndef DENOIR_SIM_EFFECT_H
#define DENOIR_SIM_EFFECT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pf_records.h"
#include "host/pf_smart.h"
#include "sim/host.h"
#include "sim/module.h"
#include "sim/world.h"

namespace denoir::sim {

// Lets a test change the records after the host prepared them.
using EditRecords = std::function<void(PF_InData&, PF_OutData&)>;

// What a host asks of one classic frame.
struct ClassicFrame {
  World* source = nullptr;  // the layer of parameter 0
  World* output = nullptr;
  // Values of parameters the module registered, by their index in params;
  // the host checks each against the parameter's definition. A parameter
  // given none has its default.
  struct Value {
    PF_ParamIndex index;
    PF_Fixed fixed;  // a fixed-point slider's value
  };
  std::vector<Value> values;
  PF_RationalScale downsample_x{1, 1};
  PF_RationalScale downsample_y{1, 1};
  // The full-resolution frame size (in_data->width/height); 0 takes the
  // output's size.
  A_long width = 0, height = 0;
  // Extent hints; unset ones cover the whole output.
  bool set_in_extent = false, set_out_extent = false;
  PF_LRect in_extent{}, out_extent{};
  // The float control word (MXCSR) the render runs in; unset, the thread's
  // own (FrameContext::float_control).
  std::optional<uint32_t> float_control;
};

// How a host lays out one smart frame over a layer, beyond the whole-frame
// default: what it asks for, the output world it makes from the
// pre-render's answer, and the input world its checkout hands out.
struct SmartScene {
  // The output request's rectangle in the layer's coordinates; unset, the
  // whole layer.
  std::optional<PF_LRect> request;
  // The output world sized and placed (its origin) by the pre-render's
  // result rectangle, as a host makes it; otherwise the whole layer at 0, 0.
  bool output_from_result = false;
  // The part of the layer the input world holds, placed by its origin (it
  // may be smaller than the output or offset from it); unset, the
  // checkout's result rectangle.
  std::optional<PF_LRect> input_area;
  // The checkout succeeds and hands back no world.
  bool no_input_pixels = false;
};

// What one smart frame did.
struct SmartFrameResult {
  PF_Err pre_render = 0;
  PF_Err render = 0;
  PF_RenderRequest output_request{};  // what the host asked the pre-render for
  PF_PreRenderOutput pre_output{};
  FrameContext context;
};

// A smart frame of a scene, with the worlds the host handed out.
struct SmartSceneResult {
  SmartFrameResult frame;
  std::unique_ptr<World> input, output;
  std::vector<uint8_t> output_before;  // the output's pixels as the host made it
};

// A module loaded into a host, as the host keeps it: global setup and
// parameter setup once, what they hand back (global data, version, flags, the
// registered parameters) shared by every instance, and global setdown once at
// unload.
class Plugin {
 public:
  Plugin(Host& host, const Module& module);
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  Host& host() const { return host_; }
  const Module& module() const { return module_; }

  // Global setup and parameter setup, each until it has answered 0; the
  // first error word it meets.
  PF_Err Load();
  // Global setdown, once, after a global setup that answered 0.
  PF_Err Unload();

  bool global_set_up() const { return global_up_; }
  PF_Handle global_data() const { return global_data_; }
  A_long num_params() const { return num_params_; }
  A_u_long my_version() const { return my_version_; }
  A_long out_flags() const { return out_flags_; }
  A_long out_flags2() const { return out_flags2_; }
  // Index 0 the layer, then what the module registered.
  const std::vector<PF_ParamDef>& params() const { return params_; }

 private:
  friend class Effect;

  Host& host_;
  const Module& module_;
  bool global_up_ = false, params_up_ = false;
  PF_Handle global_data_ = nullptr;
  A_long num_params_ = 1;  // the input layer
  A_u_long my_version_ = 0;
  A_long out_flags_ = 0, out_flags2_ = 0;
  std::vector<PF_ParamDef> params_;
};

// One effect instance of a plugin.
class Effect {
 public:
  // An instance of a plugin the host shares among instances.
  explicit Effect(Plugin& plugin);
  // An instance with a plugin of its own, loaded by Start and unloaded by
  // Stop.
  Effect(Host& host, const Module& module);

  Host& host() { return host_; }
  const Module& module() const { return module_; }
  Plugin& plugin() { return *plugin_; }

  // Records as the host makes them for the next command of this instance.
  PF_InData MakeInData() const;
  PF_OutData MakeOutData() const;

  // Sends a housekeeping command and keeps what the module hands back (global
  // data, sequence data, parameter count, version and flags).
  PF_Err Send(PF_Cmd cmd, const EditRecords& edit = {});
  const PF_InData& last_in() const { return last_in_; }
  const PF_OutData& last_out() const { return last_out_; }

  PF_Err GlobalSetup() { return Send(PF_Cmd_GLOBAL_SETUP); }
  PF_Err ParamsSetup() { return Send(PF_Cmd_PARAMS_SETUP); }
  PF_Err SequenceSetup() { return Send(PF_Cmd_SEQUENCE_SETUP); }
  PF_Err SequenceResetup() { return Send(PF_Cmd_SEQUENCE_RESETUP); }
  PF_Err SequenceSetdown() { return Send(PF_Cmd_SEQUENCE_SETDOWN); }
  PF_Err GlobalSetdown() { return Send(PF_Cmd_GLOBAL_SETDOWN); }
  // The about text, or the error word.
  PF_Err About(std::string* text);

  // The host's start of an instance: the plugin's global and parameter
  // setup when not done yet, then sequence setup. Stops at the first error.
  PF_Err Start();
  // The host's end of an instance: sequence setdown, then global setdown of
  // a plugin of its own.
  PF_Err Stop();

  // One smart frame: pre-render, then render. Safe to call from several
  // threads at once on one instance, as multi-frame rendering does.
  SmartFrameResult RenderSmart(World& input, World& output, const EditRecords& edit = {}) const;
  // One smart frame laid out by a scene over the layer. The output world
  // starts with a pattern of the host's, so that a pixel left unwritten
  // shows.
  SmartSceneResult RenderSmart(World& layer, const SmartScene& scene,
                               const EditRecords& edit = {}) const;
  // Sends one smart command with a frame context the caller keeps.
  PF_Err SendSmart(PF_Cmd cmd, void* extra, FrameContext* frame,
                   const EditRecords& edit = {}) const;

  // One classic frame: frame setup, render and frame setdown, with the
  // first error word among them (a failed frame setup ends the frame). edit
  // changes the render's records. Safe to call from several threads for
  // different instances.
  PF_Err RenderClassic(const ClassicFrame& frame, const EditRecords& edit = {});

  // The instance's sequence data as the host saves it: the first
  // flat_sdata_size bytes of its block. A module that never reported a flat
  // size, or one larger than its block, is a violation. And a restore of
  // saved bytes into a new handle (none for no bytes) followed by sequence
  // resetup.
  std::vector<uint8_t> SaveSequence() const;
  PF_Err RestoreSequence(const std::vector<uint8_t>& bytes);
  // A copy of the instance as the host duplicates one: a new instance of the
  // same plugin whose own handle holds the saved bytes, then sequence
  // resetup; *err is its answer.
  std::unique_ptr<Effect> Duplicate(PF_Err* err);

  // What the host showed the user for the last command: its return_msg when
  // it set PF_OutFlag_DISPLAY_ERROR_MESSAGE, empty otherwise.
  const std::string& shown_message() const { return shown_message_; }

  PF_Handle global_data() const { return plugin_->global_data_; }
  PF_Handle sequence_data() const { return sequence_data_; }
  void set_sequence_data(PF_Handle h) { sequence_data_ = h; }
  A_long num_params() const { return plugin_->num_params_; }
  A_u_long my_version() const { return plugin_->my_version_; }
  A_long out_flags() const { return plugin_->out_flags_; }
  A_long out_flags2() const { return plugin_->out_flags2_; }
  A_long flat_size() const { return flat_size_; }
  const std::vector<PF_ParamDef>& params() const { return plugin_->params_; }

 private:
  PF_Err Dispatch(PF_Cmd cmd, PF_InData& in, PF_OutData& out, PF_ParamDef** params,
                  PF_LayerDef* output, void* extra, FrameContext* frame) const;
  // The host's checks after every command: sequence data unlocked, the
  // message shown.
  void AfterCommand(PF_Cmd cmd, const PF_OutData& out);
  // One frame through render (a frame context and its worlds), with the
  // host's checks of its worlds after it: nothing written around their
  // pixels, and with check_output_written, no output pixel left as it was.
  PF_Err CheckedFrame(FrameContext& context, const std::function<PF_Err()>& render) const;
  PF_Err RenderClassicOnce(const ClassicFrame& frame, const EditRecords& edit);
  SmartFrameResult SmartFrameOnce(World& input, World& output, const EditRecords& edit) const;
  // The parameters as the host passes them: each registered one at its
  // default or at the value given for it.
  std::vector<PF_ParamDef> ParamsWith(const std::vector<ClassicFrame::Value>& values) const;

  std::unique_ptr<Plugin> own_plugin_;
  Plugin* plugin_;
  Host& host_;
  const Module& module_;
  PF_Handle sequence_data_ = nullptr;
  A_long flat_size_ = 0;
  PF_InData last_in_{};
  PF_OutData last_out_{};
  std::string shown_message_;
};

}  // namespace denoir::sim

#endif
