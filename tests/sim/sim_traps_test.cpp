// The simulated host's tables are whole: every member it does not serve is a
// trap that records a violation naming the member and answers an error, and
// its suite broker answers an unknown suite as the host does.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sim/host.h"
#include "sim/traps.h"

namespace denoir::sim {
namespace {

// The call judges its own result because the members fail in different ways: an error code, a NaN
// from the functions that return a double, or a value other than 1 from IsEqual.
struct TrapCase {
  const char* member;  // as the violation names it
  // Calls the member within a command; false when its result is not an
  // error of its kind.
  std::function<bool(Host&, PF_InData&)> call;
};

TEST(SimTraps, EveryMemberTheHostDoesNotServeIsATrap) {
  const TrapCase cases[] = {
      {"checkout_param",
       [](Host&, PF_InData& in) {
         // The arguments are placeholders: the row passes on any answer but PF_Err_NONE.
         return in.inter.checkout_param(in.effect_ref, 0, 0, 1, 24, nullptr) != PF_Err_NONE;
       }},
      {"abort", [](Host&, PF_InData& in) { return in.inter.abort(in.effect_ref) != PF_Err_NONE; }},
      {"begin_sampling",
       [](Host&, PF_InData& in) {
         return in.utils->begin_sampling(in.effect_ref, 0, 0, nullptr) != PF_Err_NONE;
       }},
      {"host_resize_handle",
       [](Host&, PF_InData& in) { return in.utils->host_resize_handle(16, nullptr) != 0; }},
      {"ansi.atan", [](Host&, PF_InData& in) { return std::isnan(in.utils->ansi.atan(1.0)); }},
      {"ansi.pow", [](Host&, PF_InData& in) { return std::isnan(in.utils->ansi.pow(2.0, 3.0)); }},
      {"colorCB.procs", [](Host&, PF_InData& in) { return in.utils->colorCB.procs[5]() != 0; }},
      {"IsEqual", [](Host&, PF_InData& in) { return in.pica_basicP->IsEqual("a", "a") != 1; }},
      {"AllocateBlock",
       [](Host&, PF_InData& in) {
         // The pointer starts null and must still be null afterwards, so an answer that pairs an
         // error with a block fails the row too.
         void* block = nullptr;
         return in.pica_basicP->AllocateBlock(16, &block) != kSPNoError && block == nullptr;
       }},
      {"PF ANSI Suite sin",
       [](Host&, PF_InData& in) {
         const void* suite = nullptr;
         // The acquire has to succeed here, since the trap sits inside the suite's table. A
         // refused acquire makes the row fail instead of passing unnoticed.
         if (in.pica_basicP->AcquireSuite(kPFANSISuite, kPFANSISuiteVersion1, &suite) != 0) {
           return false;
         }
         // The answer is kept in a local so that the table is not used after the release below.
         const bool nan = std::isnan(static_cast<const PF_ANSICallbacksSuite1*>(suite)->sin(0.5));
         in.pica_basicP->ReleaseSuite(kPFANSISuite, kPFANSISuiteVersion1);
         return nan;
       }},
      {"GuidMixInPtr",
       [](Host& host, PF_InData& in) {
         // The smart callbacks are reached through the host, not through PF_InData, which is why
         // each call takes both.
         return host.pre_render_callbacks()->GuidMixInPtr(in.effect_ref, 0, nullptr) != PF_Err_NONE;
       }},
      {"checkin_layer_pixels",
       [](Host& host, PF_InData& in) {
         return host.smart_render_callbacks()->checkin_layer_pixels(in.effect_ref, 0) !=
                PF_Err_NONE;
       }},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(c.member);
    // A new host for each row keeps violations and call counts from carrying over to the next
    // member.
    Host host;
    PF_InData in{};
    in.inter = host.inter();
    in.utils = host.utils();
    in.pica_basicP = host.basic_suite();
    PF_OutData out{};
    bool error = false;
    // The command itself returns PF_Err_NONE whatever the trap answered; the verdict leaves the
    // lambda through error.
    host.Command(PF_Cmd_RENDER, &in, &out, nullptr, [&] {
      error = c.call(host, in);
      return PF_Err_NONE;
    });
    EXPECT_TRUE(error) << "the trap answered as a callback that worked";
    // The whole list is compared, so a second violation fails the row as surely as a missing one.
    // In the sine row this also shows that the acquire and release were accepted.
    EXPECT_EQ(host.Violations(), std::vector<std::string>{TrapViolation(c.member)});
    EXPECT_EQ(host.CallCount(c.member), 1);
  }
}

TEST(SimTraps, TheMessageNamesTheMember) {
  // The table test builds its expected text with TrapViolation itself and would accept any
  // wording; this literal pins it.
  EXPECT_EQ(TrapViolation("checkout_param"), "checkout_param is not a callback these modules use");
}

TEST(SimTraps, UnknownSuitesAreNotFound) {
  struct Ask {
    const char* name;
    A_long version;
  };
  // The second row asks for a known name in version 2, where the table test gets version 1, so the
  // broker has to match the version as well as the name.
  const Ask asks[] = {{"PF Handle Suite", 1}, {kPFANSISuite, 2}, {"", 1}};
  for (const Ask& a : asks) {
    Host host;
    PF_InData in{};
    PF_OutData out{};
    host.Command(PF_Cmd_ABOUT, &in, &out, nullptr, [&] {
      // Starts as a non-null address, so the null check below proves that the broker cleared it.
      const void* suite = &host;
      EXPECT_EQ(host.basic_suite()->AcquireSuite(a.name, a.version, &suite), kSPSuiteNotFoundError)
          << a.name << " v" << a.version;
      EXPECT_EQ(suite, nullptr);
      return PF_Err_NONE;
    });
    // A refused acquire holds nothing and needs no release, and unlike a trap it records no
    // violation.
    EXPECT_EQ(host.SuitesHeld(), 0);
    EXPECT_TRUE(host.Violations().empty());
  }
}

}  // namespace
}  // namespace denoir::sim
