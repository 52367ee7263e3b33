// The simulated host: the callbacks, suites and memory handles that a module
// reaches through its records, each checked against its contract (see
// sim/contracts.h), with a ledger that records every misuse as a violation, a
// log of every callback call, and fault injection. It keeps no global state:
// callbacks without an effect reference find their host through the command
// that is running on the calling thread.
#ifndef DENOIR_SIM_HOST_H
#define DENOIR_SIM_HOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/pf_callbacks.h"
#include "host/pf_records.h"
#include "host/pf_smart.h"
#include "host/sp_basic.h"
#include "sim/world.h"

namespace denoir::sim {

class HostState;

// One callback call as the host saw it.
struct CallRecord {
  std::string name;  // the callback's field name, e.g. "host_new_handle", "progress"
  PF_Err result;     // error word given back (0 for callbacks that return none)
  bool injected;     // true when fault injection made it fail
  // The optional pointer arguments of the callbacks that have them, as
  // "name=null" or their values: "src_r=null dst_r=null" for a copy of whole
  // worlds, "color=null rect={0,0,8,8}" for a fill without a colour.
  std::string arguments;
};

// What a frame hands the callbacks of a command: worlds, the layer request,
// the checkouts. Owned by the caller of Host::Command, alive for its length.
struct FrameContext {
  World* input = nullptr;   // the layer of parameter 0
  World* output = nullptr;  // the output world
  // Further descriptors of these worlds that the records carry (the layer
  // parameter's copy of the input world).
  std::vector<std::pair<const PF_EffectWorld*, World*>> aliases;
  // Smart pre-render: what was passed to checkout_layer, by checkout id.
  struct Checkout {
    PF_ParamIndex index;
    PF_RenderRequest request;
    A_long what_time, time_step;
    A_u_long time_scale;
    PF_LRect result_rect;  // what the host answered: the request within the layer
  };
  std::map<A_long, Checkout> checkouts;
  std::vector<A_long> checked_out;  // ids whose pixels were checked out
  bool output_checked_out = false;
  // A layer checkout that succeeds and hands back no world, as a host does
  // when the layer has nothing in the area asked for.
  bool no_input_pixels = false;
  // The float control word (MXCSR) the host's thread runs the frame's
  // commands in; unset, the thread's own. Either way the host reports a
  // command that leaves the word changed.
  std::optional<uint32_t> float_control;
};

class Host {
 public:
  struct Options {
    // Moves every unlocked block to a new address at the start of each command
    // and at every last unlock, so a module that keeps a block address without
    // a lock is caught.
    bool move_unlocked_blocks = true;
    // The upper half of every host_get_handle_size answer, as a host that
    // answers in 32 bits leaves it: 0 answers the size alone.
    uint32_t handle_size_upper_half = 0;
    // copy takes its rectangles as the interface describes them: the source
    // rectangle onto a destination rectangle of the same size, null for the
    // whole world, and refuses (a violation, PF_Err_BAD_CALLBACK_PARAM) two
    // that differ. Off, it copies their overlap from the top left corners.
    bool strict_copy = false;
    // Each frame is rendered twice, over two different contents of the
    // output world, and every output pixel whose result differs (one the
    // module left as the world held it) is reported: a host shows the whole
    // output world.
    bool check_output_written = false;
    // The log keeps every call of the host's life, for a test that reads a
    // whole session of a few frames; otherwise it keeps what a frame needs.
    bool keep_whole_log = false;
  };

  Host();
  explicit Host(Options options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const Options& options() const;

  // The callback tables that records point to.
  PF_UtilCallbacks* utils() { return &utils_; }
  PF_InteractCallbacks inter() const { return inter_; }
  const SPBasicSuite* basic_suite() const { return &basic_; }
  PF_PreRenderCallbacks* pre_render_callbacks() { return &pre_render_cb_; }
  PF_SmartRenderCallbacks* smart_render_callbacks() { return &smart_cb_; }

  // Fault injection. The nth call (counting from 1) of the callback named, or
  // the kth call of any callback, fails: pointer results become null, error
  // words become `error`. Callbacks whose contract says they cannot fail are
  // counted but run. Suite acquisition can be refused for good.
  void FailCall(const std::string& callback, int64_t nth, PF_Err error = PF_Err_OUT_OF_MEMORY);
  void FailAnyCall(int64_t k, PF_Err error = PF_Err_OUT_OF_MEMORY);
  void RefuseSuite(const std::string& name, bool with_null_pointer = false);
  // The nth call of the callback named throws a C++ exception through the
  // module instead of returning: an int, a std::exception, or an object of a
  // type the module cannot know.
  enum class Throw { kInt, kStdException, kUnknownType };
  void ThrowFromCall(const std::string& callback, int nth, Throw what);
  // progress returns `code` when called with this current value.
  void CancelAtProgress(A_long current, PF_Err code = PF_Interrupt_CANCEL);

  // The ledger and the log. The counts cover every call the host served;
  // the log (Calls, CallNames, ProgressCalls) keeps what a frame needs and
  // no more: the calls since the start of the oldest frame still running,
  // or of the last frame when none is (unless Options::keep_whole_log).
  std::vector<std::string> Violations() const;
  std::vector<CallRecord> Calls() const;
  std::vector<std::string> CallNames() const;
  int64_t CallCount(const std::string& name) const;
  int64_t CallCount() const;
  void ClearCalls();
  // A frame starts, and the frame BeginFrame's answer names ends; the
  // drivers' frames call these.
  int64_t BeginFrame();
  void EndFrame(int64_t frame);
  // Records a violation found by a driver (order of commands, records).
  void Violation(const std::string& what);
  // The messages shown to the user (a command's return_msg with
  // PF_OutFlag_DISPLAY_ERROR_MESSAGE), in order.
  void ShowMessage(const std::string& message);
  std::vector<std::string> Messages() const;
  // Counts and logs a call that did no work (a trap).
  void LogCall(const std::string& name, PF_Err result);

  // Handles, also for drivers and tests.
  PF_Handle NewHandle(A_HandleSize size);
  bool IsLive(PF_Handle handle) const;
  int LockCount(PF_Handle handle) const;
  size_t LiveHandleCount() const;
  A_HandleSize HandleSize(PF_Handle handle) const;
  // The bytes of a live handle's block, as a host stores flat data.
  std::vector<uint8_t> HandleBytes(PF_Handle handle) const;
  PF_Handle HandleFromBytes(const std::vector<uint8_t>& bytes);
  // Disposes of a handle the host itself owns (not counted as a module call).
  void ReleaseHandle(PF_Handle handle);
  // Checks that no handle is live and no suite acquired; records violations.
  void CheckBalanced();

  // Parameter definitions passed to add_param, in order.
  std::vector<PF_ParamDef> AddedParams() const;
  // Progress calls: (current, total) pairs in order.
  std::vector<std::pair<A_long, A_long>> ProgressCalls() const;
  // Suites acquired and not released.
  int SuitesHeld() const;

  // Runs one command: the records' callbacks point at this host, effect_ref at
  // the command's scope; callbacks without an effect reference find the host
  // through the calling thread while fn runs.
  PF_Err Command(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, FrameContext* frame,
                 const std::function<PF_Err()>& fn);

 private:
  friend HostState& StateOf(Host& host);

  std::unique_ptr<HostState> state_;
  PF_UtilCallbacks utils_{};
  PF_InteractCallbacks inter_{};
  SPBasicSuite basic_{};
  PF_PreRenderCallbacks pre_render_cb_{};
  PF_SmartRenderCallbacks smart_cb_{};
};

// The host of the command running on this thread. A callback that arrives
// outside any command is a fault of the module that no record can carry: the
// process stops.
Host& CurrentHost(const char* callback);

}  // namespace denoir::sim

#endif
