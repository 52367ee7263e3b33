/*
 * Drives a module through its commands as a host would, keeping between commands the state the
 * module hands back. Plugin holds what all instances share (global data, flags, registered
 * parameters), and Effect holds one instance's sequence data. Each command gets fresh records
 * built from that state and goes through Dispatch; Send then stores the results, while SendSmart
 * is const and stores none. Global setup comes first, then parameter setup, then sequence setup,
 * and teardown runs in reverse. Misuse is reported to the host as violations.
 */
#include "sim/effect.h"

#include <algorithm>
#include <cstring>

#include "sim/names.h"

namespace denoir::sim {
namespace {

// Zeroed as a whole because the definition holds a union, so no member is left undefined.
PF_ParamDef LayerParam() {
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.param_type = PF_Param_LAYER;
  return def;
}

// Shows the message of a command that asks for it, as the host does; the
// message shown, or empty.
std::string ShownMessage(Host& host, const PF_OutData& out) {
  if ((out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) == 0) return {};
  // The length is bounded by the array, so a message that fills it without a terminator is not
  // read past its end.
  const std::string message(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
  host.ShowMessage(message);
  return message;
}

}  // namespace

Plugin::Plugin(Host& host, const Module& module) : host_(host), module_(module) {
  // Index 0 is the layer; the parameters a module registers follow from index 1.
  params_.push_back(LayerParam());
}

// Runs only the setups that have not yet succeeded, so it can be called again: after a failed
// parameter setup, the next call skips global setup.
PF_Err Plugin::Load() {
  // A temporary instance that borrows this plugin; what its commands return is stored in the
  // plugin and outlives it.
  Effect loader(*this);
  if (!global_up_) {
    if (PF_Err err = loader.GlobalSetup()) return err;
  }
  if (!params_up_) return loader.ParamsSetup();
  return PF_Err_NONE;
}

PF_Err Plugin::Unload() {
  if (!global_up_) return PF_Err_NONE;
  return Effect(*this).GlobalSetdown();
}

Effect::Effect(Plugin& plugin) : plugin_(&plugin), host_(plugin.host_), module_(plugin.module_) {}

// A standalone effect owns its plugin, and Stop uses that ownership to decide on global setdown.
// Since plugin_ is read from own_plugin_, own_plugin_ must be declared before it in the class.
Effect::Effect(Host& host, const Module& module)
    : own_plugin_(std::make_unique<Plugin>(host, module)),
      plugin_(own_plugin_.get()),
      host_(host),
      module_(module) {}

PF_InData Effect::MakeInData() const {
  PF_InData in;
  std::memset(&in, 0, sizeof in);
  in.inter = host_.inter();
  in.utils = host_.utils();
  const bool smart = module_.kind() == EntryKind::kSmart;
  in.version = smart ? PF_SpecVersion{13, 0} : PF_SpecVersion{11, 0};
  in.appl_id = 0x46585443;  // "FXTC"
  in.quality = 1;
  in.num_params = plugin_->num_params_;
  in.time_step = 1;
  in.local_time_step = 1;
  in.total_time = 240;
  in.time_scale = 24;
  in.downsample_x = in.downsample_y = in.pixel_aspect_ratio = PF_RationalScale{1, 1};
  in.global_data = plugin_->global_data_;
  in.sequence_data = sequence_data_;
  in.pica_basicP = host_.basic_suite();
  return in;
}

// Seeded with the current state, because Send copies handles and sizes back without asking whether
// the module wrote them; from zeroed fields, a module that leaves them alone would lose its data.
PF_OutData Effect::MakeOutData() const {
  PF_OutData out;
  std::memset(&out, 0, sizeof out);
  out.my_version = plugin_->my_version_;
  out.global_data = plugin_->global_data_;
  out.sequence_data = sequence_data_;
  out.num_params = plugin_->num_params_;
  out.flat_sdata_size = flat_size_;
  return out;
}

// The module call is passed as a closure, so the host's Command wraps it and has the same records
// at hand.
PF_Err Effect::Dispatch(PF_Cmd cmd, PF_InData& in, PF_OutData& out, PF_ParamDef** params,
                        PF_LayerDef* output, void* extra, FrameContext* frame) const {
  return host_.Command(cmd, &in, &out, frame,
                       [&] { return module_.Call(cmd, &in, &out, params, output, extra); });
}

// Works on a copy of the registered definitions: sliders are first set to their defaults, then the
// given values are laid over them. A value that does not fit is reported and skipped, leaving the
// default in place.
std::vector<PF_ParamDef> Effect::ParamsWith(const std::vector<ClassicFrame::Value>& values) const {
  std::vector<PF_ParamDef> defs(plugin_->params_);
  for (size_t i = 1; i < defs.size(); ++i) {
    if (defs[i].param_type == PF_Param_FIX_SLIDER) defs[i].u.fd.value = defs[i].u.fd.dephault;
  }
  for (const ClassicFrame::Value& v : values) {
    const std::string which = "value for parameter " + std::to_string(v.index);
    // Index 0 is refused too, as it is the layer and has no value to set.
    if (v.index < 1 || static_cast<size_t>(v.index) >= defs.size()) {
      host_.Violation("driver: " + which + ", which the module did not register");
      continue;
    }
    PF_ParamDef& def = defs[static_cast<size_t>(v.index)];
    if (def.param_type != PF_Param_FIX_SLIDER) {
      host_.Violation("driver: fixed " + which + ", registered as type " +
                      std::to_string(def.param_type));
      continue;
    }
    // Both ends of the range are accepted.
    if (v.fixed < def.u.fd.valid_min || v.fixed > def.u.fd.valid_max) {
      host_.Violation("driver: " + which + " outside its valid range");
      continue;
    }
    def.u.fd.value = v.fixed;
  }
  return defs;
}

void Effect::AfterCommand(PF_Cmd cmd, const PF_OutData& out) {
  // Between commands an instance's sequence data is unlocked, so that the
  // host may move it.
  if (sequence_data_ && host_.IsLive(sequence_data_) && host_.LockCount(sequence_data_) != 0) {
    host_.Violation(std::string("sequence data left locked after ") + CommandText(cmd));
  }
  shown_message_ = ShownMessage(host_, out);
}

PF_Err Effect::Send(PF_Cmd cmd, const EditRecords& edit) {
  PF_InData in = MakeInData();
  PF_OutData out = MakeOutData();
  // The caller's edit runs last, so it can override any field set above.
  if (edit) edit(in, out);
  Plugin& plugin = *plugin_;
  std::vector<PF_ParamDef> defs = ParamsWith({});
  std::vector<PF_ParamDef*> ptrs;
  // Pointers are taken only once defs is complete, as growing the vector would move its elements.
  for (PF_ParamDef& p : defs) ptrs.push_back(&p);
  // The host's list of added parameters spans every plugin it drives.
  const size_t added_before = host_.AddedParams().size();
  const PF_Err err = Dispatch(cmd, in, out, ptrs.data(), nullptr, nullptr, nullptr);
  // Kept whatever the command answered, so that About can read the message from the record
  // afterwards.
  last_in_ = in;
  last_out_ = out;

  switch (cmd) {
    case PF_Cmd_GLOBAL_SETUP:
      // A failed setup leaves the plugin down, but the handle and flags it returned are still
      // stored below.
      plugin.global_up_ = err == PF_Err_NONE;
      plugin.global_data_ = out.global_data;
      plugin.my_version_ = out.my_version;
      plugin.out_flags_ = out.out_flags;
      plugin.out_flags2_ = out.out_flags2;
      break;
    case PF_Cmd_PARAMS_SETUP:
      if (err == PF_Err_NONE) {
        plugin.params_up_ = true;
        plugin.num_params_ = out.num_params;
        // Drops parameters from an earlier setup but keeps the layer at index 0.
        plugin.params_.resize(1);
        const std::vector<PF_ParamDef> added = host_.AddedParams();
        // With 3 parameters in the host's list before the command and 5 after, entries 3 and 4
        // become this plugin's parameters 1 and 2.
        plugin.params_.insert(plugin.params_.end(),
                              added.begin() + static_cast<ptrdiff_t>(added_before), added.end());
      }
      break;
    case PF_Cmd_SEQUENCE_SETUP:
    case PF_Cmd_SEQUENCE_RESETUP:
      sequence_data_ = out.sequence_data;
      flat_size_ = out.flat_sdata_size;
      break;
    case PF_Cmd_SEQUENCE_SETDOWN: {
      // The old handle is held because the field is overwritten next, and the check needs the one
      // the module was to free.
      const PF_Handle old = sequence_data_;
      sequence_data_ = out.sequence_data;
      if (old && host_.IsLive(old)) host_.Violation("sequence setdown kept its sequence data");
      break;
    }
    case PF_Cmd_GLOBAL_SETDOWN: {
      // Cleared even when the command fails, so a later Load runs both setups again.
      plugin.global_up_ = plugin.params_up_ = false;
      const PF_Handle old = plugin.global_data_;
      plugin.global_data_ = out.global_data;
      if (old && host_.IsLive(old)) host_.Violation("global setdown kept its global data");
      break;
    }
    default:
      break;
  }
  // Comes after the switch so that the lock check sees the sequence handle this command returned.
  AfterCommand(cmd, out);
  return err;
}

PF_Err Effect::About(std::string* text) {
  const PF_Err err = Send(PF_Cmd_ABOUT);
  if (text) text->assign(last_out_.return_msg);
  return err;
}

PF_Err Effect::Start() {
  if (PF_Err err = plugin_->Load()) return err;
  return SequenceSetup();
}

// Global setdown runs even if sequence setdown failed, and the first error wins. A borrowed plugin
// stays up for its other instances, to be ended by Unload.
PF_Err Effect::Stop() {
  const PF_Err err = SequenceSetdown();
  const PF_Err global = own_plugin_ ? GlobalSetdown() : PF_Err_NONE;
  return err ? err : global;
}

// The frame must not be null, though its input may be, in which case width, height and extent stay
// zero. The message is shown, but shown_message_ keeps the one from the last Send.
PF_Err Effect::SendSmart(PF_Cmd cmd, void* extra, FrameContext* frame,
                         const EditRecords& edit) const {
  PF_InData in = MakeInData();
  PF_OutData out = MakeOutData();
  if (frame->input) {
    in.width = frame->input->width();
    in.height = frame->input->height();
    in.extent_hint = PF_LRect{0, 0, in.width, in.height};
  }
  if (edit) edit(in, out);
  std::vector<PF_ParamDef> defs = ParamsWith({});
  std::vector<PF_ParamDef*> ptrs;
  for (PF_ParamDef& p : defs) ptrs.push_back(&p);
  const PF_Err err = Dispatch(cmd, in, out, ptrs.data(), nullptr, extra, frame);
  ShownMessage(host_, out);
  return err;
}

std::vector<uint8_t> Effect::SaveSequence() const {
  if (sequence_data_ == nullptr) return {};
  std::vector<uint8_t> bytes = host_.HandleBytes(sequence_data_);
  if (flat_size_ <= 0) {
    host_.Violation("sequence data saved without a flat size (flat_sdata_size " +
                    std::to_string(flat_size_) + ")");
    return {};
  }
  // With a block of 64 bytes, a flat size of 80 is reported and all 64 are returned; a flat size
  // of 48 returns the first 48.
  if (static_cast<size_t>(flat_size_) > bytes.size()) {
    host_.Violation("flat_sdata_size " + std::to_string(flat_size_) + " exceeds the block of " +
                    std::to_string(bytes.size()) + " bytes");
    return bytes;
  }
  bytes.resize(static_cast<size_t>(flat_size_));
  return bytes;
}

// The copy shares this plugin but gets its own sequence handle, made from saved bytes. It is
// returned even when resetup fails, so the caller must look at err, which must not be null.
std::unique_ptr<Effect> Effect::Duplicate(PF_Err* err) {
  auto copy = std::make_unique<Effect>(*plugin_);
  *err = copy->RestoreSequence(SaveSequence());
  return copy;
}

PF_Err Effect::RestoreSequence(const std::vector<uint8_t>& bytes) {
  // An instance saved without sequence data comes back without a handle.
  sequence_data_ = bytes.empty() ? nullptr : host_.HandleFromBytes(bytes);
  // Set before the resetup, whose output record starts with this size.
  flat_size_ = static_cast<A_long>(bytes.size());
  return SequenceResetup();
}

}  // namespace denoir::sim
