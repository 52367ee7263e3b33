// The OpenFX bundle's binary in a small host of our own, loaded as a host
// loads it (dlopen, or LoadLibrary under Wine): what it declares, renders at
// each depth and premultiplication state against the reference, images laid
// out as hosts lay them out, several threads, renders at once sharing the
// processors, the identity at blend 1, and the faults of a host and its
// images.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/denoir_core.h"
#include "core/mix.h"
#include "tests/ofx/ofx_host.h"
#include "tests/ofx/ofx_images.h"
#include "tests/support/reference_table.h"

namespace denoir::ofx_test {
namespace {

const uint8_t* Table() { return testing::ReferenceTable().data(); }

bool Has(const std::vector<Value>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), Value{s}) != v.end();
}

TEST(OfxPlugin, DeclaresItselfAsTheStandardAsks) {
  Host host(DENOIR_OFX_BINARY);
  ASSERT_TRUE(host.loaded());
  EXPECT_EQ(host.plugin_count(), 1);
  EXPECT_STREQ(host.plugin().pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(host.plugin().apiVersion, 1);
  EXPECT_STREQ(host.plugin().pluginIdentifier, "com.dralo.DeNoir");
  EXPECT_EQ(host.plugin().pluginVersionMajor, DENOIR_VERSION_MAJOR);
  EXPECT_EQ(host.plugin().pluginVersionMinor, DENOIR_VERSION_MINOR);
  for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    ASSERT_EQ(host.Start(context), kOfxStatOK) << context;
    PropertySet& d = host.descriptor().props;
    EXPECT_EQ(d.String(kOfxPropLabel), "DeNoir");
    EXPECT_EQ(d.String(kOfxImageEffectPluginPropGrouping), "Dralo");
    EXPECT_EQ(d.Get(kOfxImageEffectPropSupportedContexts),
              (std::vector<Value>{std::string(kOfxImageEffectContextFilter),
                                  std::string(kOfxImageEffectContextGeneral)}));
    EXPECT_EQ(d.Get(kOfxImageEffectPropSupportedPixelDepths),
              (std::vector<Value>{std::string(kOfxBitDepthByte), std::string(kOfxBitDepthShort),
                                  std::string(kOfxBitDepthFloat)}));
    EXPECT_EQ(d.String(kOfxImageEffectPluginRenderThreadSafety), "OfxImageEffectRenderFullySafe");
    EXPECT_EQ(d.Int(kOfxImageEffectPluginPropHostFrameThreading), 0);
    EXPECT_EQ(d.Int(kOfxImageEffectPropSupportsTiles), 1);
    EXPECT_EQ(d.Int("OfxImageEffectPropMultipleClipDepths"), 0);

    Effect& c = host.context_descriptor();
    ASSERT_EQ(c.clips.size(), 2u);
    const auto source = c.clip("Source").props.Get(kOfxImageEffectPropSupportedComponents);
    EXPECT_TRUE(Has(source, kOfxImageComponentRGBA) && Has(source, kOfxImageComponentRGB));
    EXPECT_EQ(c.clip("Output").props.Get(kOfxImageEffectPropSupportedComponents),
              (std::vector<Value>{std::string(kOfxImageComponentRGBA)}));
    ASSERT_EQ(c.params.size(), 1u);
    PropertySet& blend = c.params.at("blend")->props;
    EXPECT_EQ(blend.String("OfxParamPropType"), "OfxParamTypeDouble");
    EXPECT_EQ(blend.String(kOfxPropLabel), "Blend With Original");
    EXPECT_EQ(blend.Double(kOfxParamPropDefault), 0.0);
    EXPECT_EQ(blend.Double(kOfxParamPropMin), 0.0);
    EXPECT_EQ(blend.Double(kOfxParamPropMax), 1.0);

    // The output is declared premultiplied RGBA.
    PropertySet prefs;
    EXPECT_EQ(host.Action(kOfxImageEffectActionGetClipPreferences, host.instance().handle(),
                          nullptr, &prefs),
              kOfxStatOK);
    EXPECT_EQ(prefs.String(kOfxImageEffectPropPreMultiplication), "OfxImageAlphaPremultiplied");
    EXPECT_EQ(prefs.String("OfxImageClipPropComponents_Output"), kOfxImageComponentRGBA);
    EXPECT_EQ(host.Stop(), kOfxStatOK);
  }
  EXPECT_TRUE(host.violations().empty());
}

TEST(OfxPlugin, OtherContextsAndUnknownActionsGetTheStandardsAnswers) {
  Host host(DENOIR_OFX_BINARY);
  ASSERT_TRUE(host.loaded());
  EXPECT_EQ(host.Start("OfxImageEffectContextTransition"), kOfxStatErrUnsupported);
  EXPECT_EQ(host.Action("OfxActionPurgeCaches", host.descriptor().handle(), nullptr, nullptr),
            kOfxStatReplyDefault);
  EXPECT_EQ(host.Action(kOfxActionUnload, nullptr, nullptr, nullptr), kOfxStatOK);
}

// One render case: depth, the source's premultiplication and components, the
// rows' layout, the window against the bounds, and the host's threads.
enum class Window { kWhole, kPart, kSourceSmaller };
enum class Threads { kAlone, kSuite, kSuiteFails };
struct Case {
  SourceAlpha state;
  int components;
  Rows rows;
  Window window;
  Threads threads;
};

std::string Name(const Case& c) {
  const char* state[] = {"opaque", "premultiplied", "straight"};
  const char* rows[] = {"tight", "padded", "bottom_up"};
  const char* window[] = {"whole", "part", "source_smaller"};
  return std::string(state[static_cast<int>(c.state)]) + (c.components == 3 ? "_rgb_" : "_") +
         rows[static_cast<int>(c.rows)] + "_" + window[static_cast<int>(c.window)] +
         (c.threads == Threads::kSuite        ? "_8_threads"
          : c.threads == Threads::kSuiteFails ? "_suite_fails"
                                              : "_alone");
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (SourceAlpha s :
       {SourceAlpha::kOpaque, SourceAlpha::kPremultiplied, SourceAlpha::kStraight}) {
    for (Rows r : {Rows::kTight, Rows::kPadded, Rows::kNegative}) {
      for (Window w : {Window::kWhole, Window::kPart, Window::kSourceSmaller}) {
        for (Threads t : {Threads::kAlone, Threads::kSuite}) cases.push_back(Case{s, 4, r, w, t});
      }
    }
  }
  cases.push_back(Case{SourceAlpha::kOpaque, 3, Rows::kPadded, Window::kPart, Threads::kSuite});
  cases.push_back(
      Case{SourceAlpha::kStraight, 3, Rows::kNegative, Window::kWhole, Threads::kAlone});
  // A multithread suite that fails: the plug-in renders alone.
  cases.push_back(
      Case{SourceAlpha::kPremultiplied, 4, Rows::kNegative, Window::kPart, Threads::kSuiteFails});
  return cases;
}

// Renders one case through the plug-in and checks the output; blend as given.
template <typename T>
void RenderCase(const Case& c, double blend) {
  HostOptions options;
  if (c.threads == Threads::kAlone) options.missing_suites.insert(kOfxMultiThreadSuite);
  options.multithread_fails = c.threads == Threads::kSuiteFails;
  Host host(DENOIR_OFX_BINARY, options);
  ASSERT_TRUE(host.loaded());
  ASSERT_EQ(host.Start(), kOfxStatOK);
  // The output's bounds are the frame, -20..180 x -10..150; the source's the
  // frame too, or less than the window.
  const bool smaller = c.window == Window::kSourceSmaller;
  TestImage<T> source(smaller ? 10 : -20, smaller ? 5 : -10, smaller ? 150 : 180,
                      smaller ? 130 : 150, c.components, c.rows, StateName(c.state));
  source.Fill(7 + static_cast<uint64_t>(c.rows));
  TestImage<T> output(-20, -10, 180, 150, 4, c.rows, kOfxImagePreMultiplied);
  const OfxRectI window =
      c.window == Window::kWhole ? OfxRectI{-20, -10, 180, 150} : OfxRectI{-3, 2, 171, 140};
  host.instance().clip("Source").image = source.layout;
  host.instance().clip("Output").image = output.layout;
  host.SetBlend(blend);
  ASSERT_EQ(host.Render(window), kOfxStatOK);
  EXPECT_EQ(CheckOutput(source, c.state, output, window, MixRatio(blend), Table()), "");
  EXPECT_EQ(host.images_fetched(), 2);
  EXPECT_EQ(host.images_released(), 2);
  EXPECT_EQ(host.threads_started(), c.threads == Threads::kSuite ? 8 : 0);
  EXPECT_EQ(host.Stop(), kOfxStatOK);
  EXPECT_TRUE(host.messages().empty());
  EXPECT_TRUE(host.violations().empty());
}

// Every case at one depth and blend, each traced by its name: one test per
// depth and blend, so that a run under Wine starts a few processes, not one a
// case.
template <typename T>
void RenderEveryCase(double blend) {
  for (const Case& c : AllCases()) {
    SCOPED_TRACE(Name(c));
    RenderCase<T>(c, blend);
  }
}

TEST(OfxRender, Byte) { RenderEveryCase<uint8_t>(0.0); }
TEST(OfxRender, Short) { RenderEveryCase<uint16_t>(0.0); }
TEST(OfxRender, Float) { RenderEveryCase<float>(0.0); }
TEST(OfxRender, BlendedByte) { RenderEveryCase<uint8_t>(0.375); }
TEST(OfxRender, BlendedShort) { RenderEveryCase<uint16_t>(0.6); }
TEST(OfxRender, BlendedFloat) { RenderEveryCase<float>(0.25); }

// At blend 1 the result is the source: the host may pass it on only where it
// is what the output is declared to hold, premultiplied RGBA; any other source
// is rendered, handed back premultiplied as at every other blend.
struct IdentityCase {
  const char* name;
  const char* components;  // what the Source clip says, or nullptr
  const char* state;
  bool identity;
  uint8_t want[4];  // the render of (200, 100, 50, 128) where it renders, or 0s
};

class OfxIdentity : public ::testing::TestWithParam<IdentityCase> {};
INSTANTIATE_TEST_SUITE_P(
    Sources, OfxIdentity,
    ::testing::Values(
        IdentityCase{"premultiplied", kOfxImageComponentRGBA, kOfxImagePreMultiplied, true, {}},
        IdentityCase{"straight",
                     kOfxImageComponentRGBA,
                     kOfxImageUnPreMultiplied,
                     false,
                     {100, 50, 25, 128}},
        IdentityCase{"opaque", kOfxImageComponentRGBA, kOfxImageOpaque, false, {200, 100, 50, 255}},
        IdentityCase{"rgb", kOfxImageComponentRGB, kOfxImageOpaque, false, {200, 100, 50, 255}},
        IdentityCase{"unsaid", nullptr, nullptr, false, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_P(OfxIdentity, OnlyWherePassingTheSourceOnGivesTheOutput) {
  const IdentityCase& c = GetParam();
  Host host(DENOIR_OFX_BINARY);
  ASSERT_TRUE(host.loaded());
  ASSERT_EQ(host.Start(), kOfxStatOK);
  // The Source clip as the host describes it after the clip preferences.
  Clip& clip = host.instance().clip("Source");
  if (c.components != nullptr) clip.props.Set(kOfxImageEffectPropComponents, {c.components});
  if (c.state != nullptr) clip.props.Set(kOfxImageEffectPropPreMultiplication, {c.state});
  PropertySet in, out;
  in.Set(kOfxPropTime, {3.0});
  in.Set(kOfxImageEffectPropRenderWindow, {0, 0, 8, 8});
  for (double blend : {0.0, 0.9999}) {
    host.SetBlend(blend);
    EXPECT_EQ(host.Action(kOfxImageEffectActionIsIdentity, host.instance().handle(), &in, &out),
              kOfxStatReplyDefault)
        << blend;
  }
  host.SetBlend(1.0);
  const OfxStatus identity =
      host.Action(kOfxImageEffectActionIsIdentity, host.instance().handle(), &in, &out);
  if (c.identity) {
    EXPECT_EQ(identity, kOfxStatOK);
    EXPECT_EQ(out.String(kOfxPropName), "Source");
    EXPECT_EQ(out.Double(kOfxPropTime), 3.0);
  } else {
    EXPECT_EQ(identity, kOfxStatReplyDefault);
    // Rendered as the render at any blend: the source's straight colour,
    // premultiplied, every pixel as the reference.
    const int comps =
        c.components != nullptr && strcmp(c.components, kOfxImageComponentRGB) == 0 ? 3 : 4;
    const SourceAlpha state = c.state == nullptr ? SourceAlpha::kPremultiplied
                              : strcmp(c.state, kOfxImageUnPreMultiplied) == 0
                                  ? SourceAlpha::kStraight
                                  : SourceAlpha::kOpaque;
    TestImage<uint8_t> source(0, 0, 24, 20, comps, Rows::kTight, StateName(state));
    source.Fill(11);
    const uint8_t pixel[4] = {200, 100, 50, 128};
    memcpy(source.At(5, 5), pixel, comps);
    if (c.state == nullptr) source.layout.premultiplication = "";
    TestImage<uint8_t> output(0, 0, 24, 20, 4, Rows::kTight, kOfxImagePreMultiplied);
    clip.image = source.layout;
    host.instance().clip("Output").image = output.layout;
    ASSERT_EQ(host.Render(OfxRectI{0, 0, 24, 20}), kOfxStatOK);
    EXPECT_EQ(CheckOutput(source, state, output, OfxRectI{0, 0, 24, 20}, MixRatio(1.0), Table()),
              "");
    if (c.want[3] != 0) {
      EXPECT_EQ(std::vector<uint8_t>(output.At(5, 5), output.At(5, 5) + 4),
                std::vector<uint8_t>(c.want, c.want + 4));
    }
  }
  EXPECT_EQ(host.Stop(), kOfxStatOK);
}

// Several windows of one frame at once, from eight host threads, each render
// threading itself too.
TEST(OfxPlugin, RendersSeveralWindowsOfOneFrameAtOnce) {
  Host host(DENOIR_OFX_BINARY);
  ASSERT_TRUE(host.loaded());
  ASSERT_EQ(host.Start(), kOfxStatOK);
  TestImage<uint16_t> source(0, 0, 301, 240, 4, Rows::kNegative, kOfxImagePreMultiplied);
  source.Fill(99);
  TestImage<uint16_t> output(0, 0, 301, 240, 4, Rows::kNegative, kOfxImagePreMultiplied);
  host.instance().clip("Source").image = source.layout;
  host.instance().clip("Output").image = output.layout;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (host.Render(OfxRectI{0, 30 * i, 301, 30 * i + 30}) != kOfxStatOK) ++failures;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(CheckOutput(source, SourceAlpha::kPremultiplied, output, OfxRectI{0, 0, 301, 240}, 0,
                        Table()),
            "");
  EXPECT_EQ(host.images_fetched(), 16);
  EXPECT_EQ(host.images_released(), 16);
  EXPECT_EQ(host.Stop(), kOfxStatOK);
}

// The faults of a host: each is answered by the standard's status and, where
// there is a message suite, a message; never a crash, never an image kept.
TEST(OfxPlugin, AHostWithoutAnEssentialSuiteIsRefusedAtLoad) {
  for (const char* suite : {kOfxPropertySuite, kOfxImageEffectSuite, kOfxParameterSuite}) {
    HostOptions options;
    options.missing_suites.insert(suite);
    Host host(DENOIR_OFX_BINARY, options);
    ASSERT_TRUE(host.loaded());
    EXPECT_EQ(host.Action(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatErrMissingHostFeature)
        << suite;
    EXPECT_EQ(host.Action(kOfxActionDescribe, host.descriptor().handle(), nullptr, nullptr),
              kOfxStatErrMissingHostFeature)
        << suite;
    EXPECT_EQ(host.messages().size(), 1u) << suite;
  }
}

struct FaultCase {
  const char* name;
  bool no_messages;
  bool fail_source, fail_output;
  const char* lacking;  // an image property the host lacks
  OfxStatus want;
};

class OfxHostFault : public ::testing::TestWithParam<FaultCase> {};
INSTANTIATE_TEST_SUITE_P(
    Faults, OfxHostFault,
    ::testing::Values(
        FaultCase{"source_fetch_fails", false, true, false, nullptr, kOfxStatFailed},
        FaultCase{"output_fetch_fails", false, false, true, nullptr, kOfxStatFailed},
        FaultCase{"fetch_fails_without_messages", true, true, false, nullptr, kOfxStatFailed},
        FaultCase{"no_row_bytes", false, false, false, "OfxImagePropRowBytes",
                  kOfxStatErrImageFormat},
        FaultCase{"no_depth", false, false, false, "OfxImageEffectPropPixelDepth",
                  kOfxStatErrImageFormat},
        FaultCase{"no_data", true, false, false, "OfxImagePropData", kOfxStatErrImageFormat},
        FaultCase{"no_premultiplication", false, false, false,
                  "OfxImageEffectPropPreMultiplication", kOfxStatOK}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_P(OfxHostFault, IsAnsweredWithoutHarm) {
  const FaultCase& f = GetParam();
  HostOptions options;
  if (f.no_messages) options.missing_suites.insert(kOfxMessageSuite);
  if (f.lacking != nullptr) options.lacking_image_properties.insert(f.lacking);
  Host host(DENOIR_OFX_BINARY, options);
  ASSERT_TRUE(host.loaded());
  ASSERT_EQ(host.Start(), kOfxStatOK);
  TestImage<float> source(0, 0, 40, 30, 4, Rows::kTight, kOfxImagePreMultiplied);
  source.Fill(5);
  TestImage<float> output(0, 0, 40, 30, 4, Rows::kTight, kOfxImagePreMultiplied);
  host.instance().clip("Source").image = source.layout;
  host.instance().clip("Output").image = output.layout;
  host.instance().clip("Source").fail_fetch = f.fail_source;
  host.instance().clip("Output").fail_fetch = f.fail_output;
  EXPECT_EQ(host.Render(OfxRectI{0, 0, 40, 30}), f.want);
  EXPECT_EQ(host.images_fetched(), host.images_released());
  const size_t messages = host.messages().size();
  EXPECT_EQ(messages, f.want == kOfxStatOK || f.no_messages ? 0u : 1u);
  if (f.want == kOfxStatOK) {
    // Without a stated premultiplication, RGBA is taken as premultiplied.
    EXPECT_EQ(CheckOutput(source, SourceAlpha::kPremultiplied, output, OfxRectI{0, 0, 40, 30}, 0,
                          Table()),
              "");
  } else {
    EXPECT_TRUE(std::all_of(output.bytes.begin(), output.bytes.end(),
                            [](uint8_t b) { return b == kCanary; }));
  }
  EXPECT_EQ(host.Stop(), kOfxStatOK);
}

// Images the plug-in cannot take, each named for what is wrong with it: a
// source of another depth than the output is that, however its rows are laid
// out (a host that laid them out for the output's depth included), and rows
// shorter than the bounds at equal depths are short rows.
struct ImageFault {
  const char* name;
  int source_sample_bytes, output_sample_bytes;
  bool rows_for_output_depth;  // the source's row bytes those of the output's depth
  int short_by;                // bytes the source's rows fall short of its bounds
  const char* message;
};

constexpr char kDepths[] =
    "OfxMessageError: DeNoir: an output image of another depth than the source's";
constexpr char kShortRows[] =
    "OfxMessageError: DeNoir: an image of other components than RGBA and RGB, or rows shorter "
    "than its bounds";

class OfxImageFault : public ::testing::TestWithParam<ImageFault> {};
INSTANTIATE_TEST_SUITE_P(
    Images, OfxImageFault,
    ::testing::Values(ImageFault{"float_over_byte", 4, 1, false, 0, kDepths},
                      ImageFault{"float_over_byte_in_byte_rows", 4, 1, true, 0, kDepths},
                      ImageFault{"short_over_byte_in_byte_rows", 2, 1, true, 0, kDepths},
                      ImageFault{"float_over_short_in_short_rows", 4, 2, true, 0, kDepths},
                      ImageFault{"byte_under_float", 1, 4, false, 0, kDepths},
                      ImageFault{"short_rows", 2, 2, false, 2, kShortRows}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

template <typename T>
TestImage<T> FaultImage(int width) {
  return TestImage<T>(0, 0, width, 30, 4, Rows::kTight, kOfxImagePreMultiplied);
}

TEST_P(OfxImageFault, GetsItsOwnMessage) {
  const ImageFault& f = GetParam();
  Host host(DENOIR_OFX_BINARY);
  ASSERT_TRUE(host.loaded());
  ASSERT_EQ(host.Start(), kOfxStatOK);
  constexpr int kWidth = 40;
  TestImage<uint8_t> source8 = FaultImage<uint8_t>(kWidth), output8 = FaultImage<uint8_t>(kWidth);
  TestImage<uint16_t> source16 = FaultImage<uint16_t>(kWidth),
                      output16 = FaultImage<uint16_t>(kWidth);
  TestImage<float> source32 = FaultImage<float>(kWidth), output32 = FaultImage<float>(kWidth);
  ImageLayout source = f.source_sample_bytes == 1   ? source8.layout
                       : f.source_sample_bytes == 2 ? source16.layout
                                                    : source32.layout;
  const ImageLayout output = f.output_sample_bytes == 1   ? output8.layout
                             : f.output_sample_bytes == 2 ? output16.layout
                                                          : output32.layout;
  if (f.rows_for_output_depth) source.row_bytes = output.row_bytes;
  source.row_bytes -= f.short_by;
  host.instance().clip("Source").image = source;
  host.instance().clip("Output").image = output;
  EXPECT_EQ(host.Render(OfxRectI{0, 0, kWidth, 30}), kOfxStatErrImageFormat);
  EXPECT_EQ(host.messages(), std::vector<std::string>{f.message});
  EXPECT_EQ(host.images_fetched(), host.images_released());
  for (const std::vector<uint8_t>* bytes : {&output8.bytes, &output16.bytes, &output32.bytes}) {
    EXPECT_TRUE(std::all_of(bytes->begin(), bytes->end(), [](uint8_t b) { return b == kCanary; }));
  }
  EXPECT_EQ(host.Stop(), kOfxStatOK);
}

// Renders under way at once share the host's processors: each splits into no
// more bands than the others leave it, so the bands asked for at once are the
// processors (or one a render where there are more renders), not the
// processors times the renders. The host holds the renders together (all
// under way before any has its images, none done before all have rendered);
// afterwards a render alone has every processor again.
struct ShareCase {
  unsigned cpus;
  int renders, rows_each;
  int want_bands;  // asked for by the renders at once
};

class OfxSharedProcessors : public ::testing::TestWithParam<ShareCase> {};
INSTANTIATE_TEST_SUITE_P(
    Renders, OfxSharedProcessors,
    ::testing::Values(ShareCase{15, 15, 240, 15},  // the reference host's tiles of a frame
                      ShareCase{8, 3, 128, 8}, ShareCase{4, 6, 64, 6},
                      ShareCase{8, 2, 32, 4},  // each wants 2 bands: it holds no more
                      ShareCase{8, 1, 128, 8}),
    [](const auto& param_info) {
      const ShareCase& c = param_info.param;
      return std::to_string(c.renders) + "_renders_on_" + std::to_string(c.cpus) + "_cpus";
    });

TEST_P(OfxSharedProcessors, SplitIntoWhatTheOthersLeave) {
  const ShareCase& c = GetParam();
  HostOptions options;
  options.cpus = c.cpus;
  options.renders_together = c.renders;
  Host host(DENOIR_OFX_BINARY, options);
  ASSERT_TRUE(host.loaded());
  ASSERT_EQ(host.Start(), kOfxStatOK);
  const int height = c.renders * c.rows_each;
  TestImage<uint8_t> source(0, 0, 64, height, 4, Rows::kPadded, kOfxImageUnPreMultiplied);
  source.Fill(21);
  TestImage<uint8_t> output(0, 0, 64, height, 4, Rows::kPadded, kOfxImagePreMultiplied);
  host.instance().clip("Source").image = source.layout;
  host.instance().clip("Output").image = output.layout;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < c.renders; ++i) {
    threads.emplace_back([&, i] {
      if (host.Render(OfxRectI{0, c.rows_each * i, 64, c.rows_each * (i + 1)}) != kOfxStatOK) {
        ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(host.bands_requested(), c.want_bands);
  EXPECT_EQ(
      CheckOutput(source, SourceAlpha::kStraight, output, OfxRectI{0, 0, 64, height}, 0, Table()),
      "");
  // Every processor is free again: the whole frame, alone, gets them all.
  host.options.renders_together = 0;
  const int before = host.bands_requested();
  ASSERT_EQ(host.Render(OfxRectI{0, 0, 64, height}), kOfxStatOK);
  EXPECT_EQ(host.bands_requested() - before,
            static_cast<int>(std::min<unsigned>(c.cpus, static_cast<unsigned>(height / 16))));
  EXPECT_EQ(host.Stop(), kOfxStatOK);
  EXPECT_TRUE(host.violations().empty());
}

// A render that arrives while its instance is being destroyed is refused;
// the destruction waits for the render already running.
TEST(OfxPlugin, ARenderDuringDestructionIsRefusedAndTheRunningOneFinishes) {
  Host host(DENOIR_OFX_BINARY);
  ASSERT_TRUE(host.loaded());
  ASSERT_EQ(host.Start(), kOfxStatOK);
  TestImage<uint8_t> source(0, 0, 64, 64, 4, Rows::kTight, kOfxImageUnPreMultiplied);
  source.Fill(3);
  TestImage<uint8_t> output(0, 0, 64, 64, 4, Rows::kTight, kOfxImagePreMultiplied);
  Clip& clip = host.instance().clip("Source");
  clip.image = source.layout;
  host.instance().clip("Output").image = output.layout;

  std::atomic<bool> destroyed{false};
  std::thread destroyer;
  OfxStatus refused = kOfxStatOK;
  bool destroyed_during_render = true;
  clip.on_fetch = [&] {
    destroyer = std::thread([&] {
      host.Action(kOfxActionDestroyInstance, host.instance().handle(), nullptr, nullptr);
      destroyed = true;
    });
    // Renders from here on until the destruction has begun.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((refused = host.Render(OfxRectI{0, 0, 8, 8})) == kOfxStatOK &&
           std::chrono::steady_clock::now() < give_up) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    destroyed_during_render = destroyed;
  };
  EXPECT_EQ(host.Render(OfxRectI{0, 0, 64, 64}), kOfxStatOK);
  destroyer.join();
  EXPECT_EQ(refused, kOfxStatErrBadHandle);
  EXPECT_FALSE(destroyed_during_render);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(CheckOutput(source, SourceAlpha::kStraight, output, OfxRectI{0, 0, 64, 64}, 0, Table()),
            "");
  EXPECT_EQ(host.images_fetched(), host.images_released());
  ASSERT_FALSE(host.messages().empty());
  // Gone for good: a render of it now is refused as well.
  EXPECT_EQ(host.Render(OfxRectI{0, 0, 8, 8}), kOfxStatErrBadHandle);
  EXPECT_EQ(host.Action(kOfxActionUnload, nullptr, nullptr, nullptr), kOfxStatOK);
}

}  // namespace
}  // namespace denoir::ofx_test
