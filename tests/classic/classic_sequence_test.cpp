// DENOIR's per-instance table, its sequence data, through the loaded module:
// built at setup, kept at resetup, disposed of at setdown, never touched by
// flatten, dialog or frame setup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/classic/classic_session.h"

namespace denoir::classic_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

enum class State { kNone, kTable };

// One command sent to one instance: the state it starts in, then the error, the callbacks in order
// and the state that must follow. The two flags name the only out_data fields the command may
// change.
struct LifecycleCase {
  const char* name;
  State from;
  PF_Cmd cmd;
  const char* refused;  // callback that fails on its next call, or null
  PF_Err result;
  std::vector<std::string> calls;
  State to;
  // When false, the field must still hold what it held before the command, either the live handle
  // or the placeholder.
  bool writes_handle;  // out_data->sequence_data: the new handle, or null
  bool writes_flat;    // out_data->flat_sdata_size: 65,536
};

// Stands in out_data for a handle the module must not leave there.
const PF_Handle kUnwritten = reinterpret_cast<PF_Handle>(uintptr_t{0x5E90});
// Neither 0 nor 65,536, so a size written by the module shows whichever of the two it is.
constexpr A_long kUnwrittenFlat = 4242;

// Sends each command to an instance in a fresh session, so no row inherits handles, failures or
// recorded calls from another.
TEST(ClassicSequence, Lifecycle) {
  const std::vector<std::string> builds = {"host_new_handle", "host_lock_handle",
                                           "host_unlock_handle"};
  const LifecycleCase cases[] = {
      {"setup builds the table", State::kNone, PF_Cmd_SEQUENCE_SETUP, nullptr, 0, builds,
       State::kTable, true, true},
      {"setup, allocation refused",
       State::kNone,
       PF_Cmd_SEQUENCE_SETUP,
       "host_new_handle",
       kErrTableOutOfMemory,
       {"host_new_handle"},
       State::kNone,
       true,
       false},
      {"setup, lock refused",
       State::kNone,
       PF_Cmd_SEQUENCE_SETUP,
       "host_lock_handle",
       kErrTableOutOfMemory,
       {"host_new_handle", "host_lock_handle", "host_dispose_handle"},
       State::kNone,
       true,
       false},
      {"resetup without a table builds one", State::kNone, PF_Cmd_SEQUENCE_RESETUP, nullptr, 0,
       builds, State::kTable, true, true},
      {"resetup without a table, allocation refused",
       State::kNone,
       PF_Cmd_SEQUENCE_RESETUP,
       "host_new_handle",
       kErrTableOutOfMemory,
       {"host_new_handle"},
       State::kNone,
       true,
       false},
      {"resetup keeps the table",
       State::kTable,
       PF_Cmd_SEQUENCE_RESETUP,
       nullptr,
       0,
       {"host_get_handle_size"},
       State::kTable,
       false,
       false},
      {"setdown disposes of the table",
       State::kTable,
       PF_Cmd_SEQUENCE_SETDOWN,
       nullptr,
       0,
       {"host_dispose_handle"},
       State::kNone,
       true,
       false},
      {"setdown without a table",
       State::kNone,
       PF_Cmd_SEQUENCE_SETDOWN,
       nullptr,
       0,
       {},
       State::kNone,
       false,
       false},
      {"flatten",
       State::kTable,
       PF_Cmd_SEQUENCE_FLATTEN,
       nullptr,
       0,
       {},
       State::kTable,
       false,
       false},
      {"dialog", State::kTable, PF_Cmd_DO_DIALOG, nullptr, 0, {}, State::kTable, false, false},
      {"frame setup",
       State::kTable,
       PF_Cmd_FRAME_SETUP,
       nullptr,
       0,
       {},
       State::kTable,
       false,
       false},
  };
  for (const LifecycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    if (c.from == State::kTable) {
      ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
    } else {
      // Loading alone sends no sequence setup, so the instance starts with a null handle.
      ASSERT_EQ(s.effect.plugin().Load(), PF_Err_NONE);
    }
    const PF_Handle old = s.effect.sequence_data();
    // FailCall takes the position of a call, so one more than the number already made picks the
    // next one. In a session where that callback has not run yet, this is 1.
    if (c.refused) s.host.FailCall(c.refused, s.host.CallCount(c.refused) + 1);
    s.host.ClearCalls();

    PF_OutData expected{};
    // The lambda edits the records before the module sees them, and the copy is taken last, so
    // expected is exactly what the module receives. An instance with a table keeps its real handle
    // here, because the command has to work on it.
    const PF_Err err = s.effect.Send(c.cmd, [&](PF_InData&, PF_OutData& out) {
      if (c.from == State::kNone) out.sequence_data = kUnwritten;
      out.flat_sdata_size = kUnwrittenFlat;
      expected = out;
    });
    EXPECT_EQ(err, c.result);
    EXPECT_EQ(s.host.CallNames(), c.calls);

    const PF_OutData& out = s.effect.last_out();
    // A new handle's value cannot be known beforehand, so it is copied from the result and proved
    // further down by IsLive and its contents. When setup is refused, null is demanded instead:
    // leaving the placeholder there would fail.
    if (c.writes_handle)
      expected.sequence_data = c.to == State::kTable ? out.sequence_data : nullptr;
    if (c.writes_flat) expected.flat_sdata_size = 65536;
    // Comparing the whole record also catches a write to a field that the row does not mention.
    EXPECT_TRUE(SameBytes(expected, out))
        << "sequence_data " << out.sequence_data << " flat_sdata_size " << out.flat_sdata_size;

    if (c.to == State::kTable) {
      const PF_Handle table = s.effect.sequence_data();
      ASSERT_TRUE(s.host.IsLive(table));
      // A command that leaves a table in place must leave the same handle, not an equal copy in a
      // new one.
      if (c.from == State::kTable) {
        EXPECT_EQ(table, old);
      }
      EXPECT_EQ(s.host.HandleSize(table), 65536u);
      EXPECT_EQ(s.host.HandleBytes(table), ReferenceTable());
      EXPECT_EQ(s.host.LockCount(table), 0);
    } else {
      // Setdown without a table leaves the placeholder in out_data, and the instance then carries
      // it as its handle. It is cleared here because the session's destructor still sends a
      // setdown, which must not receive a pointer that is no handle.
      if (s.effect.sequence_data() == kUnwritten) s.effect.set_sequence_data(nullptr);
      EXPECT_EQ(s.effect.sequence_data(), nullptr);
      EXPECT_EQ(s.host.LiveHandleCount(), 0u);
    }
  }
}

// Two instances share one host and one loaded module, so a table kept in the module instead of in
// each instance would show as equal handles or as a single allocation.
TEST(ClassicSequence, EveryInstanceBuildsAndDisposesOfItsOwnTable) {
  Session s;
  sim::Effect second(s.host, Denoir());
  ASSERT_EQ(s.effect.Start(), PF_Err_NONE);
  ASSERT_EQ(second.Start(), PF_Err_NONE);
  EXPECT_NE(s.effect.sequence_data(), second.sequence_data());
  for (const sim::Effect* e : {&s.effect, &second}) {
    EXPECT_EQ(e->flat_size(), 65536);
    const std::vector<uint8_t> bytes = s.host.HandleBytes(e->sequence_data());
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes.front(), 0);
    EXPECT_EQ(bytes.back(), 255);
    EXPECT_EQ(bytes, ReferenceTable());
  }
  // Session's destructor ends only its own effect, so the second one is stopped by hand before the
  // ledger is checked.
  EXPECT_EQ(second.Stop(), PF_Err_NONE);
  EXPECT_EQ(s.Stop(), PF_Err_NONE);
  EXPECT_EQ(s.host.CallCount("host_new_handle"), 2);
  EXPECT_EQ(s.host.CallCount("host_dispose_handle"), 2);
  EXPECT_EQ(s.effect.sequence_data(), nullptr);
  EXPECT_EQ(second.sequence_data(), nullptr);
}

// As a host keeps an instance: the flat bytes saved, then handed back in a
// new handle at resetup, which the module takes as its table without
// allocating or writing anything.
TEST(ClassicSequence, SavedBytesAreTheTableAndComeBackUntouched) {
  Session first;
  ASSERT_EQ(first.effect.Start(), PF_Err_NONE);
  // Saved before Stop, because setdown disposes of the handle that holds these bytes.
  const std::vector<uint8_t> saved = first.effect.SaveSequence();
  EXPECT_EQ(saved, ReferenceTable());
  ASSERT_EQ(first.Stop(), PF_Err_NONE);

  Session second;
  // Load instead of Start, since Start would run sequence setup and build a table before the saved
  // one arrives.
  ASSERT_EQ(second.effect.plugin().Load(), PF_Err_NONE);
  second.host.ClearCalls();
  EXPECT_EQ(second.effect.RestoreSequence(saved), PF_Err_NONE);
  EXPECT_THAT(second.host.CallNames(), ElementsAre("host_get_handle_size"));
  EXPECT_EQ(second.host.HandleBytes(second.effect.sequence_data()), saved);
}

}  // namespace
}  // namespace denoir::classic_test
