// The filter's C entry points through dlopen, as FFmpeg and MLT load it: the
// information it gives, its one parameter against bad values, frames of any
// size against the scalar rule byte for byte, nothing written outside the
// output frame, and instances on many threads at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "core/denoir_core.h"
#include "core/mix.h"
#include "core/scalar_kernels.h"
#include "tests/support/reference_table.h"

namespace {

// The library and every function frei0r.h declares, resolved by name.
struct Filter {
  // Every pointer starts null, and Resolve overwrites it with the address found in the loaded
  // library. The decltype of each declaration takes the exact signature from frei0r.h without
  // evaluating it, so the test binary refers to the functions' types but needs no definition of
  // them at link time.
  void* library = nullptr;
  decltype(&f0r_init) init = nullptr;
  decltype(&f0r_deinit) deinit = nullptr;
  decltype(&f0r_get_plugin_info) plugin_info = nullptr;
  decltype(&f0r_get_param_info) param_info = nullptr;
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) set_param = nullptr;
  decltype(&f0r_get_param_value) get_param = nullptr;
  decltype(&f0r_update) update = nullptr;
  decltype(&f0r_update2) update2 = nullptr;
};

// Fn is deduced from the field passed in, so the cast gives the type declared in the header.
// ASSERT_NE returns from this function only: after a missing symbol the caller carries on, and the
// remaining names are still looked up and reported.
template <typename Fn>
void Resolve(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  ASSERT_NE(fn, nullptr) << name << " is not exported";
}

// Loads the library once for a whole suite and shares it through the static f_, so that tests
// differ only in the instances they construct. The alias further down counts as a second suite,
// for which the load, f0r_init, f0r_deinit and dlclose run again.
class FilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call, and
    // RTLD_LOCAL keeps the filter's symbols from serving libraries loaded later.
    f_.library = dlopen(DENOIR_FREI0R_FILTER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(f_.library, nullptr) << dlerror();
    Resolve(f_.library, "f0r_init", f_.init);
    Resolve(f_.library, "f0r_deinit", f_.deinit);
    Resolve(f_.library, "f0r_get_plugin_info", f_.plugin_info);
    Resolve(f_.library, "f0r_get_param_info", f_.param_info);
    Resolve(f_.library, "f0r_construct", f_.construct);
    Resolve(f_.library, "f0r_destruct", f_.destruct);
    Resolve(f_.library, "f0r_set_param_value", f_.set_param);
    Resolve(f_.library, "f0r_get_param_value", f_.get_param);
    Resolve(f_.library, "f0r_update", f_.update);
    Resolve(f_.library, "f0r_update2", f_.update2);
    ASSERT_EQ(f_.init(), 1);
  }
  static void TearDownTestSuite() {
    // The deinit function lives in the library, so it has to run before dlclose unmaps it. Both
    // pointers are still null if the first dlopen failed.
    if (f_.deinit) f_.deinit();
    if (f_.library) dlclose(f_.library);
  }
  void SetUp() override {
    // When dlopen fails, its ASSERT leaves SetUpTestSuite before any Resolve, so update2, the last
    // one resolved, is still null.
    if (f_.update2 == nullptr) GTEST_SKIP() << "the filter did not load";
  }

  static double Blend(f0r_instance_t in) {
    // No blend can be -99, so a getter that writes nothing is noticed.
    double v = -99;
    f_.get_param(in, &v, 0);
    return v;
  }
  static void SetBlend(f0r_instance_t in, double v) { f_.set_param(in, &v, 0); }

  static Filter f_;
};
Filter FilterTest::f_;

// Random RGBA bytes, with every tenth pixel dimmed so that small largest
// channels, where the table's quotients are coarsest, are common.
std::vector<uint32_t> RandomFrame(size_t count, uint32_t seed) {
  // The standard fixes the output of mt19937, and no distribution is applied to it, so a seed
  // gives the same frame with every standard library.
  std::mt19937 rng(seed);
  std::vector<uint32_t> frame(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = static_cast<uint32_t>(rng());
    // For example 0x80C5F3A9 becomes 0x80050301, which a little-endian machine holds as R 1, G 3,
    // B 5, A 128.
    if (i % 10 == 0) v &= 0xFF070707u;  // alpha kept, colours 0..7 in either byte order
    frame[i] = v;
  }
  return frame;
}

// The scalar rule on one R, G, B, A pixel, mixed back toward it by ratio.
std::vector<uint32_t> Expected(const std::vector<uint32_t>& in, PF_Fixed ratio) {
  const std::vector<uint8_t>& table = denoir::testing::ReferenceTable();
  std::vector<uint32_t> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t s[4], r[4];
    std::memcpy(s, &in[i], 4);  // R, G, B, A in memory
    // PF_Pixel starts with alpha, so the bytes are reordered for the kernel and put back into R,
    // G, B, A order in rule below.
    const PF_Pixel src{s[3], s[0], s[1], s[2]};
    PF_Pixel res;
    denoir::scalar::RemoveBlackRow8(&src, &res, 1, table.data());
    const uint8_t rule[4] = {res.red, res.green, res.blue, res.alpha};
    // Ratio 0 keeps the rule's value and a full ratio gives the source, alpha included. With blend
    // 0.25, a red of 128 that the rule raises to 255 gives 0.75 * 255 + 0.25 * 128 = 223.25,
    // stored as 223.
    for (int c = 0; c < 4; ++c) r[c] = denoir::MixChannel(rule[c], s[c], ratio);
    std::memcpy(&out[i], r, 4);
  }
  return out;
}

TEST_F(FilterTest, PluginInfoFillsEveryField) {
  f0r_plugin_info_t info;
  // A field the filter leaves unset keeps its 0xA5 bytes and cannot pass for a deliberate zero.
  std::memset(&info, 0xA5, sizeof info);
  f_.plugin_info(&info);
  EXPECT_STREQ(info.name, "denoir");
  ASSERT_NE(info.author, nullptr);
  EXPECT_GT(std::strlen(info.author), 0u);
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_EQ(info.major_version, DENOIR_VERSION_MAJOR);
  EXPECT_EQ(info.minor_version, DENOIR_VERSION_MINOR);
  EXPECT_EQ(info.num_params, 1);
  ASSERT_NE(info.explanation, nullptr);
  EXPECT_NE(std::string(info.explanation).find("alpha"), std::string::npos);
  f_.plugin_info(nullptr);  // ignored
}

TEST_F(FilterTest, ParamInfoForBlendOnly) {
  f0r_param_info_t info;
  std::memset(&info, 0xA5, sizeof info);
  f_.param_info(&info, 0);
  EXPECT_STREQ(info.name, "blend");
  EXPECT_EQ(info.type, F0R_PARAM_DOUBLE);
  ASSERT_NE(info.explanation, nullptr);
  EXPECT_GT(std::strlen(info.explanation), 0u);

  for (int bad : {-1, 1, 2, INT_MAX, INT_MIN}) {
    f0r_param_info_t untouched, probe;
    std::memset(&untouched, 0x5A, sizeof untouched);
    probe = untouched;
    f_.param_info(&probe, bad);
    EXPECT_EQ(std::memcmp(&probe, &untouched, sizeof probe), 0) << "index " << bad;
  }
  f_.param_info(nullptr, 0);  // ignored
}

TEST_F(FilterTest, OnlyTheEntryPointsAreExported) {
  // The core's functions stay inside, so they cannot clash with a host's or
  // another filter's symbols of the same name.
  EXPECT_EQ(dlsym(f_.library, "_ZN6denoir18BuildDivisionTableEPh"), nullptr);
  // Mangled names spell out the parameter types, so both strings have to follow any change to the
  // name or signature of these core functions; otherwise the lookup returns null whether or not
  // they are exported.
  EXPECT_EQ(dlsym(f_.library, "_ZN6denoir15RemoveBlackRow8EPK8PF_PixelPS0_iPKh"), nullptr);
}

TEST_F(FilterTest, ConstructRefusesAnEmptySize) {
  EXPECT_EQ(f_.construct(0, 16), nullptr);
  EXPECT_EQ(f_.construct(16, 0), nullptr);
  EXPECT_EQ(f_.construct(0, 0), nullptr);
  f_.destruct(nullptr);  // ignored
}

TEST_F(FilterTest, BlendIsClampedWithNanAsZero) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The value 1e-300 has to come back exactly, so the instance must keep the double itself and not
  // a rounded mixing ratio. EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of a zero is not
  // checked.
  const struct {
    double set, get;
  } cases[] = {{0.25, 0.25}, {1.0, 1.0},  {0.0, 0.0},   {1e-300, 1e-300}, {-0.5, 0.0}, {-0.0, 0.0},
               {1.5, 1.0},   {kInf, 1.0}, {-kInf, 0.0}, {kNan, 0.0},      {-kNan, 0.0}};
  f0r_instance_t in = f_.construct(16, 16);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(Blend(in), 0.0) << "a new instance starts unblended";
  for (const auto& c : cases) {
    // No case expects 0.75, so a set that is ignored shows up instead of passing on the value left
    // by the case before.
    SetBlend(in, 0.75);
    SetBlend(in, c.set);
    EXPECT_EQ(Blend(in), c.get) << "set " << c.set;
  }

  // Other indices and null pointers change and write nothing.
  SetBlend(in, 0.5);
  const double other = 0.9;
  f_.set_param(in, const_cast<double*>(&other), 1);
  f_.set_param(in, const_cast<double*>(&other), -1);
  f_.set_param(in, nullptr, 0);
  f_.set_param(nullptr, const_cast<double*>(&other), 0);
  EXPECT_EQ(Blend(in), 0.5);
  double probe = -7;
  f_.get_param(in, &probe, 1);
  f_.get_param(nullptr, &probe, 0);
  f_.get_param(in, nullptr, 0);
  EXPECT_EQ(probe, -7);
  f_.destruct(in);
}

TEST_F(FilterTest, FramesOfAnySizeGiveTheRuleByteForByteAndStayInside) {
  const struct {
    unsigned w, h;
  } sizes[] = {{1, 1}, {333, 187}, {16, 16}, {7, 3}, {1023, 1}, {1025, 1}, {1, 2049}, {1920, 8}};
  // PF_Fixed counts in steps of 1/65536, so that blend is the smallest one above zero that the
  // ratio can hold exactly.
  const double blends[] = {0.0, 0.25, 0.5, 1.0 / 65536, 0.999, 1.0};
  constexpr size_t kGuard = 64;
  constexpr uint32_t kGuardWord = 0xDEADBEEF;
  uint32_t seed = 1;
  for (const auto& s : sizes) {
    for (double blend : blends) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " blend " +
                   std::to_string(blend));
      const size_t n = static_cast<size_t>(s.w) * s.h;
      const std::vector<uint32_t> in = RandomFrame(n, seed++);
      const std::vector<uint32_t> want = Expected(in, denoir::MixRatio(blend));
      f0r_instance_t inst = f_.construct(s.w, s.h);
      ASSERT_NE(inst, nullptr);
      SetBlend(inst, blend);

      // The frame sits between two runs of 64 guard words. For 1x1 the buffer has 129 words: the
      // pixel is word 64, and the guards are words 0 to 63 and 65 to 128.
      std::vector<uint32_t> out(n + 2 * kGuard, kGuardWord);
      f_.update(inst, 0.0, in.data(), out.data() + kGuard);
      for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(out[i], kGuardWord) << "written before the frame";
        ASSERT_EQ(out[kGuard + n + i], kGuardWord) << "written after the frame";
      }
      const std::vector<uint32_t> got(out.begin() + kGuard, out.begin() + kGuard + n);
      ASSERT_EQ(got, want);

      // In place, and through f0r_update2, the same bytes.
      std::vector<uint32_t> frame = in;
      // Input and output are the same buffer here, so a pixel written before it is read would
      // change the result. The time argument also differs between the three calls, and must not
      // matter.
      f_.update(inst, 1.0, frame.data(), frame.data());
      ASSERT_EQ(frame, want);
      std::vector<uint32_t> out2(n);
      f_.update2(inst, 2.0, in.data(), nullptr, nullptr, out2.data());
      ASSERT_EQ(out2, want);
      EXPECT_EQ(Blend(inst), blend) << "update kept the parameter";
      f_.destruct(inst);
    }
  }
}

TEST_F(FilterTest, TellingPixels) {
  // R, G, B, A in, R, G, B, A out; the mix rounds half up.
  const struct {
    // In the opaque cases without blend, the largest channel is stretched to 255 and the others
    // keep their proportion: 3, 2, 1 times 85 is 255, 170, 85. The new alpha is one below the
    // largest channel (3 gives 2, 128 gives 127), and black gives 0.
    double blend;
    // Half up shows in the black pixel at blend 0.5: its alpha is halfway between 0 and 255,
    // 127.5, and becomes 128.
    uint8_t in[4], out[4];
  } cases[] = {
      {0.0, {128, 64, 32, 255}, {255, 128, 64, 127}},
      {0.0, {255, 255, 255, 255}, {255, 255, 255, 254}},
      {0.0, {0, 0, 0, 255}, {0, 0, 0, 0}},
      {0.0, {3, 2, 1, 255}, {255, 170, 85, 2}},
      {0.25, {128, 64, 32, 255}, {223, 112, 56, 159}},
      {0.5, {0, 0, 0, 255}, {0, 0, 0, 128}},
      {1.0, {10, 20, 30, 40}, {10, 20, 30, 40}},
  };
  for (const auto& c : cases) {
    f0r_instance_t inst = f_.construct(1, 1);
    SetBlend(inst, c.blend);
    uint32_t in, out = 0, want;
    // Copying bytes keeps R, G, B, A in memory order whatever the machine's byte order.
    std::memcpy(&in, c.in, 4);
    std::memcpy(&want, c.out, 4);
    f_.update(inst, 0.0, &in, &out);
    EXPECT_EQ(out, want) << "blend " << c.blend << " pixel " << int{c.in[0]} << "," << int{c.in[1]}
                         << "," << int{c.in[2]} << "," << int{c.in[3]};
    f_.destruct(inst);
  }
}

TEST_F(FilterTest, NullFramesAndInstancesAreIgnored) {
  f0r_instance_t inst = f_.construct(8, 8);
  std::vector<uint32_t> frame(64, 0x12345678u);
  f_.update(inst, 0.0, nullptr, frame.data());
  f_.update(inst, 0.0, frame.data(), nullptr);
  f_.update(nullptr, 0.0, frame.data(), frame.data());
  EXPECT_EQ(frame, std::vector<uint32_t>(64, 0x12345678u));
  f_.destruct(inst);
}

// A suite of its own, so that the ThreadSanitizer build's selection of
// concurrency suites takes it.
using ConcurrentFilterInstances = FilterTest;

TEST_F(ConcurrentFilterInstances, OnManyThreadsMatchOneThread) {
  // A host may run one instance per thread; each keeps its own size and blend.
  constexpr int kThreads = 8, kFrames = 6;
  struct Job {
    unsigned w, h;
    double blend;
    std::vector<uint32_t> in, want;
    int mismatches = 0;
  };
  std::vector<Job> jobs;
  for (int t = 0; t < kThreads; ++t) {
    // Thread 0 gets 97x13 unblended and thread 7 gets 314x20 at 0.25. No two sizes are equal, so
    // state shared between instances would show as mismatches.
    Job j{
        static_cast<unsigned>(97 + 31 * t), static_cast<unsigned>(13 + t), 0.125 * (t % 5), {}, {}};
    j.in = RandomFrame(static_cast<size_t>(j.w) * j.h, 100u + static_cast<uint32_t>(t));
    j.want = Expected(j.in, denoir::MixRatio(j.blend));
    jobs.push_back(std::move(j));
  }
  std::vector<std::thread> threads;
  // The threads hold references to elements of jobs, so the vector must be complete before the
  // first one starts; a later push_back could move the elements.
  for (Job& j : jobs) {
    threads.emplace_back([&j] {
      f0r_instance_t inst = f_.construct(j.w, j.h);
      SetBlend(inst, j.blend);
      std::vector<uint32_t> out(j.in.size());
      for (int k = 0; k < kFrames; ++k) {
        // Clearing the buffer keeps a call that writes nothing from passing on the previous
        // frame's pixels.
        std::fill(out.begin(), out.end(), 0u);
        f_.update(inst, k, j.in.data(), out.data());
        if (out != j.want) ++j.mismatches;
      }
      f_.destruct(inst);
    });
  }
  // Each thread counts in its own Job, and the counts are read only after all joins, so they need
  // no lock.
  for (std::thread& t : threads) t.join();
  for (const Job& j : jobs) EXPECT_EQ(j.mismatches, 0) << j.w << "x" << j.h;
}

}  // namespace
