// The simulated host's callbacks as a test double of a module calls them:
// each call outside the commands its contract allows is refused with the
// contract's answer and a violation; the world callbacks refuse worlds and
// rectangles the host would refuse; blocks move whenever they are unlocked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/contracts.h"
#include "sim/host.h"

namespace denoir::sim {
namespace {

// One command of a test double: records pointing at the host, a frame with
// an input and an output world, and body run inside the command.
struct Double {
  Host host;
  World input{Depth::k8, 8, 6}, output{Depth::k8, 8, 6};
  FrameContext frame;
  PF_InData in{};
  PF_OutData out{};

  // The frame keeps the addresses of this object's own worlds, so a Double must stay where it was
  // built: a copy's frame would still point at the original's input and output.
  Double() {
    frame.input = &input;
    frame.output = &output;
    in.inter = host.inter();
    in.utils = host.utils();
    in.pica_basicP = host.basic_suite();
  }
  // The body returns nothing, so the command itself ends with PF_Err_NONE whatever happens inside.
  // Callback results come out through captured variables, and an ASSERT that fails in a body
  // leaves only that body, not the test.
  void Run(PF_Cmd cmd, const std::function<void()>& body) {
    host.Command(cmd, &in, &out, &frame, [&] {
      body();
      return PF_Err_NONE;
    });
  }
};

TEST(SimHost, CallsOutsideTheirCommandsAreRefusedByTheTable) {
  struct Case {
    Callback callback;
    PF_Cmd cmd;
    // Takes the Double rather than a ready effect_ref, because the reference has to be read while
    // the command is running; one saved earlier is refused.
    std::function<PF_Err(Double&)> call;
  };
  PF_ParamDef def{};
  const Case cases[] = {
      {Callback::kAddParam, PF_Cmd_RENDER,
       [&](Double& d) { return d.in.inter.add_param(d.in.effect_ref, -1, &def); }},
      {Callback::kProgress, PF_Cmd_PARAMS_SETUP,
       [](Double& d) { return d.in.inter.progress(d.in.effect_ref, 1, 2); }},
      {Callback::kCopy, PF_Cmd_GLOBAL_SETUP,
       [](Double& d) {
         return d.in.utils->copy(d.in.effect_ref, d.input.get(), d.output.get(), nullptr, nullptr);
       }},
      {Callback::kFill, PF_Cmd_SEQUENCE_SETUP,
       [](Double& d) {
         return d.in.utils->fill(d.in.effect_ref, nullptr, nullptr, d.output.get());
       }},
      {Callback::kCheckoutOutput, PF_Cmd_SMART_PRE_RENDER,
       [](Double& d) {
         PF_EffectWorld* w = nullptr;
         return d.host.smart_render_callbacks()->checkout_output(d.in.effect_ref, &w);
       }},
  };
  for (const Case& c : cases) {
    const Contract& contract = ContractOf(c.callback);
    SCOPED_TRACE(contract.name);
    // A fresh host for each case, so the single violation expected below can only come from this
    // call.
    Double d;
    const std::vector<uint8_t> before = d.output.Pixels();
    PF_Err err = PF_Err_NONE;
    d.Run(c.cmd, [&] { err = c.call(d); });
    EXPECT_EQ(err, contract.refusal);
    // Fatal on a mismatch, since the next check reads element 0.
    ASSERT_EQ(d.host.Violations().size(), 1u);
    EXPECT_NE(d.host.Violations()[0].find(ContractLine(contract)), std::string::npos)
        << d.host.Violations()[0];
    // A refusal must come before any work: the copy and fill cases would show here as changed
    // pixels, the add_param case as an added parameter in the next check.
    EXPECT_EQ(d.output.Pixels(), before);
    EXPECT_TRUE(d.host.AddedParams().empty());
    // The same call where the contract allows it does its work.
    Double allowed;
    // Runs the call under the first of these commands its contract allows: add_param under
    // PARAMS_SETUP, while progress, refused there above, goes on to a render command. A callback
    // allowed in none of the three would not be called at all, so a new case may need its command
    // added here.
    for (PF_Cmd cmd : {PF_Cmd_PARAMS_SETUP, PF_Cmd_RENDER, PF_Cmd_SMART_RENDER}) {
      if (Allows(contract.commands, cmd)) {
        allowed.Run(cmd, [&] { EXPECT_EQ(c.call(allowed), PF_Err_NONE); });
        break;
      }
    }
    EXPECT_TRUE(allowed.host.Violations().empty());
  }
}

TEST(SimHost, AnEffectReferenceOfNoRunningCommandIsRefused) {
  Double d;
  PF_ProgPtr stale = nullptr;
  d.Run(PF_Cmd_RENDER, [&] { stale = d.in.effect_ref; });
  d.Run(PF_Cmd_RENDER, [&] {
    // The reference of the command that ended, as a module that kept it has.
    EXPECT_EQ(d.in.inter.progress(stale, 1, 1), PF_Err_BAD_CALLBACK_PARAM);
  });
  // Comparing the whole list fixes the message text and also shows that the first run, which only
  // read the reference, recorded nothing.
  EXPECT_EQ(d.host.Violations(),
            std::vector<std::string>{"progress: effect_ref names no running command"});
}

TEST(SimHost, WorldCallbacksRefuseWhatTheHostWouldRefuse) {
  struct Case {
    const char* name;
    std::function<PF_Err(Double&, World& other)> call;
    Depth other_depth;
    int other_width, other_height;
  };
  const PF_Rect outside{2, 2, 9, 4};  // one column past the 8-wide worlds
  // Left 4 lies right of right 3, yet each edge is within the 8 x 6 world, so only the inversion
  // can cause the refusal.
  const PF_Rect inverted{4, 2, 3, 4};
  const Case cases[] = {
      {"blend of another size",
       [](Double& d, World& o) {
         return d.in.utils->blend(d.in.effect_ref, d.output.get(), o.get(), 0x8000, d.output.get());
       },
       Depth::k8, 8, 5},
      {"blend of another depth",
       [](Double& d, World& o) {
         return d.in.utils->blend(d.in.effect_ref, d.output.get(), o.get(), 0x8000, d.output.get());
       },
       Depth::k16, 8, 6},
      {"copy of another depth",
       [](Double& d, World& o) {
         return d.in.utils->copy(d.in.effect_ref, o.get(), d.output.get(), nullptr, nullptr);
       },
       Depth::kFloat, 8, 6},
      {"copy from outside the source",
       [&](Double& d, World& o) {
         // The rectangle goes in through a non-const pointer, so the call gets its own copy of the
         // shared constant; fill takes the constant directly.
         PF_Rect r = outside;
         return d.in.utils->copy(d.in.effect_ref, o.get(), d.output.get(), &r, nullptr);
       },
       Depth::k8, 8, 6},
      {"copy to outside the destination",
       [&](Double& d, World& o) {
         PF_Rect r = outside;
         return d.in.utils->copy(d.in.effect_ref, o.get(), d.output.get(), nullptr, &r);
       },
       Depth::k8, 8, 6},
      {"fill outside the world",
       [&](Double& d, World&) {
         return d.in.utils->fill(d.in.effect_ref, nullptr, &outside, d.output.get());
       },
       Depth::k8, 8, 6},
      {"fill of an inverted rectangle",
       [&](Double& d, World&) {
         return d.in.utils->fill(d.in.effect_ref, nullptr, &inverted, d.output.get());
       },
       Depth::k8, 8, 6},
      {"fill of a world the host did not hand out",
       [&](Double& d, World& o) {
         return d.in.utils->fill(d.in.effect_ref, nullptr, nullptr, o.get());
       },
       Depth::k8, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Double d;
    World other(c.other_depth, c.other_width, c.other_height);
    other.FillPattern(3);
    d.output.FillPattern(5);
    // Registers the second world with the frame so that the host knows it, and a refusal is then
    // due to size, depth or rectangle. The last case is left out by the words in its name, so
    // renaming it would change what it tests; its world has the frame's own depth and size,
    // leaving the missing alias as the only difference.
    if (std::string(c.name).find("not hand out") == std::string::npos) {
      d.frame.aliases.emplace_back(other.get(), &other);
    }
    const std::vector<uint8_t> before = d.output.Pixels();
    PF_Err err = PF_Err_NONE;
    d.Run(PF_Cmd_RENDER, [&] { err = c.call(d, other); });
    EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(d.host.Violations().size(), 1u);
    EXPECT_EQ(d.output.Pixels(), before);
  }
}

TEST(SimHost, BlocksMoveAtEveryLastUnlockAndStayWhileLocked) {
  Double d;
  d.Run(PF_Cmd_SEQUENCE_SETUP, [&] {
    PF_UtilCallbacks* u = d.in.utils;
    PF_Handle h = u->host_new_handle(64);
    ASSERT_NE(h, nullptr);
    void* locked = u->host_lock_handle(h);
    std::memset(locked, 0x5A, 64);
    EXPECT_EQ(*h, locked);
    EXPECT_EQ(u->host_lock_handle(h), locked);  // a second lock: still there
    // Two locks are held here: this unlock leaves one and the block stays, the next leaves none
    // and the block moves.
    u->host_unlock_handle(h);
    EXPECT_EQ(*h, locked) << "moved while still locked once";
    u->host_unlock_handle(h);
    EXPECT_NE(*h, locked) << "an unlocked block stayed where a module may still read it";
    // Reads through the handle again, since the pointer kept in locked is stale after the move.
    // Byte 63 is the last of the 64 written.
    EXPECT_EQ(static_cast<uint8_t*>(*h)[63], 0x5A);  // with its bytes
    u->host_dispose_handle(h);
  });
  EXPECT_TRUE(d.host.Violations().empty());
}

TEST(SimHost, CallbacksThatCannotFailAreCountedButRun) {
  Double d;
  // Neither callback returns an error a module could see, so the injected failure must not stop
  // its work: the lock count still drops to 0 and the handle still dies.
  d.host.FailCall("host_unlock_handle", 1, PF_Err_OUT_OF_MEMORY);
  d.host.FailCall("host_dispose_handle", 1, PF_Err_OUT_OF_MEMORY);
  d.Run(PF_Cmd_SEQUENCE_SETUP, [&] {
    PF_Handle h = d.in.utils->host_new_handle(8);
    d.in.utils->host_lock_handle(h);
    d.in.utils->host_unlock_handle(h);
    EXPECT_EQ(d.host.LockCount(h), 0);
    d.in.utils->host_dispose_handle(h);
    EXPECT_FALSE(d.host.IsLive(h));
  });
  EXPECT_EQ(d.host.CallCount("host_unlock_handle"), 1);
  d.host.CheckBalanced();
  EXPECT_TRUE(d.host.Violations().empty());
}

// A string that does not fit its field is refused whole: the field keeps what
// it held, and the answer is the contract's.
TEST(SimHost, StringsThatDoNotFitTheirFieldAreRefused) {
  Double d;
  std::strcpy(d.out.return_msg, "kept");
  // As many characters as the field has bytes, so the terminator makes it one byte too long, the
  // smallest text that does not fit.
  const std::string long_text(sizeof d.out.return_msg, 'x');
  A_long written = 0;
  A_char* answer = nullptr;
  d.Run(PF_Cmd_ABOUT, [&] {
    written = d.in.utils->ansi.sprintf(d.out.return_msg, "%s", long_text.c_str());
    answer = d.in.utils->ansi.strcpy(d.out.return_msg, long_text.c_str());
  });
  EXPECT_EQ(written, -1);
  // strcpy answers its destination even when it refuses, so only the unchanged field and the
  // violation tell the refusal apart from success.
  EXPECT_EQ(answer, d.out.return_msg);
  EXPECT_STREQ(d.out.return_msg, "kept");
  EXPECT_EQ(d.host.Violations().size(), 2u);
  // The same field takes a text that fits after two refusals; the count of 2 leaves out the
  // terminator.
  d.Run(PF_Cmd_ABOUT, [&] { written = d.in.utils->ansi.sprintf(d.out.return_msg, "%d", 42); });
  EXPECT_EQ(written, 2);
  EXPECT_STREQ(d.out.return_msg, "42");
}

}  // namespace
}  // namespace denoir::sim
