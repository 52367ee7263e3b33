// The parts of the denoir tool that have rules of their own: the 16-bit file
// mapping, the conversions between file samples and host worlds, the
// downsampled counts and the host's downsampled copy, frame patterns and
// lists, the order in which frame lines come out, which layer of a file is
// rendered, and the memory the frames under way share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/base/library_messages.h"
#include "tools/formats/frame_file.h"
#include "tools/pixels/pixel_map.h"
#include "tools/render/frames.h"
#include "tools/render/memory_budget.h"
#include "tools/render/progress.h"
#include "tools/render/render.h"
#include "tools/render/render_plan.h"

namespace denoir::cli {
namespace {

TEST(SixteenBitMapping, RoundsToNearestAndMapsFullScaleToFullScale) {
  EXPECT_EQ(HostFrom16(0), 0);
  EXPECT_EQ(HostFrom16(65535), 32768);
  EXPECT_EQ(FileFrom16(0), 0);
  EXPECT_EQ(FileFrom16(32768), 65535);
  for (uint32_t v = 0; v <= 65535; ++v) {
    const double exact = v * 32768.0 / 65535.0;
    ASSERT_LE(std::fabs(HostFrom16(static_cast<uint16_t>(v)) - exact), 0.5) << v;
  }
  for (uint32_t h = 0; h <= 32768; ++h) {
    const double exact = h * 65535.0 / 32768.0;
    ASSERT_LE(std::fabs(FileFrom16(static_cast<uint16_t>(h)) - exact), 0.5) << h;
  }
}

TEST(SixteenBitMapping, EveryHostLevelSurvivesTheRoundTrip) {
  for (uint32_t h = 0; h <= 32768; ++h) {
    ASSERT_EQ(HostFrom16(FileFrom16(static_cast<uint16_t>(h))), h) << h;
  }
  // File values come back within one step: 65,536 values share 32,769 levels.
  for (uint32_t v = 0; v <= 65535; ++v) {
    const int back = FileFrom16(HostFrom16(static_cast<uint16_t>(v)));
    ASSERT_LE(std::abs(back - static_cast<int>(v)), 1) << v;
  }
  // Host values above full scale, which no rule produces, stay in range.
  EXPECT_EQ(FileFrom16(40000), 65535);
}

// A one-pixel file image of the type with the samples given as RGBA.
FileImage OnePixel(SampleType type, const double rgba[4]) {
  FileImage image;
  image.Allocate(1, 1, type);
  VisitSampleType(type, [&](auto t) {
    using Sample = StoredSample<decltype(t)>;
    for (int c = 0; c < 4; ++c) SamplesOf<Sample>(image)[c] = static_cast<Sample>(rgba[c]);
  });
  return image;
}

TEST(WorldConversion, FileRgbaBecomesHostArgbAtEveryDepth) {
  struct Case {
    SampleType file;
    sim::Depth depth;
    double rgba[4];
    double argb[4];  // the host channels expected
  };
  const Case cases[] = {
      {SampleType::kU8, sim::Depth::k8, {10, 20, 30, 40}, {40, 10, 20, 30}},
      {SampleType::kU8,
       sim::Depth::k16,
       {0, 255, 128, 1},
       {HostFrom16(257), 0, 32768, HostFrom16(128 * 257)}},
      {SampleType::kU8, sim::Depth::kFloat, {0, 255, 51, 255}, {1.0, 0.0, 1.0, 0.2f}},
      {SampleType::kU16, sim::Depth::k16, {65535, 1, 2, 32768}, {HostFrom16(32768), 32768, 1, 1}},
      {SampleType::kU16, sim::Depth::k8, {65535, 257, 128, 0}, {0, 255, 1, 0}},
      {SampleType::kFloat, sim::Depth::kFloat, {-0.5, 2.0, 0.25, 1.0}, {1.0, -0.5, 2.0, 0.25}},
      {SampleType::kFloat, sim::Depth::k8, {-0.5, 2.0, 0.5, 1.0}, {255, 0, 255, 128}},
      {SampleType::kFloat, sim::Depth::k16, {-0.5, 2.0, 0.5, 0.25}, {8192, 0, 32768, 16384}},
  };
  for (const Case& c : cases) {
    sim::World world(c.depth, 1, 1);
    ToWorld(OnePixel(c.file, c.rgba), world);
    double got[4];
    sim::VisitDepth(c.depth, [&](auto d) {
      const auto p = *world.At<typename decltype(d)::Pixel>(0, 0);
      got[0] = p.alpha, got[1] = p.red, got[2] = p.green, got[3] = p.blue;
    });
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(got[k], static_cast<double>(static_cast<float>(c.argb[k])))
          << SampleTypeName(c.file) << " at " << sim::Bits(c.depth) << ", channel " << k;
    }
  }
}

TEST(WorldConversion, SameTypeRoundTripsKeepEveryValue) {
  // 8-bit at 8, float at float (negative, above one and NaN included), and
  // 16-bit at 16 as far as the mapping allows.
  FileImage u8;
  u8.Allocate(256, 1, SampleType::kU8);
  for (size_t i = 0; i < u8.u8.size(); ++i) u8.u8[i] = static_cast<uint8_t>(i * 7 + i / 4);
  sim::World w8(sim::Depth::k8, 256, 1);
  ToWorld(u8, w8);
  FileImage back8;
  FromWorld(w8, SampleType::kU8, &back8);
  EXPECT_EQ(back8.u8, u8.u8);

  FileImage f;
  f.Allocate(3, 1, SampleType::kFloat);
  f.f32 = {-1.5f, 0.0f, 3.25f, 1e-7f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 1.0f, -0.0f,
           2.0f,  0.1f, 0.2f,  0.3f};
  sim::World wf(sim::Depth::kFloat, 3, 1);
  ToWorld(f, wf);
  FileImage backf;
  FromWorld(wf, SampleType::kFloat, &backf);
  EXPECT_EQ(std::memcmp(backf.f32.data(), f.f32.data(), f.f32.size() * sizeof(float)), 0);

  FileImage u16;
  u16.Allocate(1024, 1, SampleType::kU16);
  for (size_t i = 0; i < u16.u16.size(); ++i) u16.u16[i] = static_cast<uint16_t>(i * 64 + i / 16);
  sim::World w16(sim::Depth::k16, 1024, 1);
  ToWorld(u16, w16);
  FileImage back16;
  FromWorld(w16, SampleType::kU16, &back16);
  for (size_t i = 0; i < u16.u16.size(); ++i) {
    ASSERT_EQ(back16.u16[i], FileFrom16(HostFrom16(u16.u16[i]))) << i;
  }
}

TEST(DownsamplingOption, ParsesOneOrTwoFractions) {
  std::string error;
  auto d = ParseDownsampling("1/2", &error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->x_num, 1);
  EXPECT_EQ(d->x_den, 2u);
  EXPECT_EQ(d->y_num, 1);
  EXPECT_EQ(d->y_den, 2u);
  d = ParseDownsampling("1/2,2/3", &error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->y_num, 2);
  EXPECT_EQ(d->y_den, 3u);
  for (const char* bad : {"", "1", "3/2", "0/2", "1/0", "1/2,", ",1/2", "1:2", "-1/2", "1/2/3",
                          "1/2,1/3,1/4", "a/b"}) {
    EXPECT_FALSE(ParseDownsampling(bad, &error)) << bad;
  }
}

TEST(FramePatterns, NameFramesAndFindThem) {
  struct Case {
    const char* pattern;
    long frame;
    const char* path;
  };
  const Case cases[] = {
      {"shot_####.png", 7, "shot_0007.png"},
      {"shot_####.png", 12345, "shot_12345.png"},
      {"a.%04d.exr", 12, "a.0012.exr"},
      {"%d.tif", 5, "5.tif"},
      {"dir#1/x_##.png", 3, "dir#1/x_03.png"},
      {"100%/f%03d.dpx", 9, "100%/f009.dpx"},
      {"50%_f%d.png", 1, "50%_f1.png"},
      // Below zero the minus sign counts in the width, as printf's %0Nd
      // writes it.
      {"n_###.exr", -2, "n_-02.exr"},
      {"n_%04d.exr", -2, "n_-002.exr"},
      {"n_####.exr", -999, "n_-999.exr"},
      {"n_####.exr", -1000, "n_-1000.exr"},
      {"%d.tif", -5, "-5.tif"},
      {"n_####.exr", -12345, "n_-12345.exr"},
      // One digit for each '@'.
      {"flare.@@@@.png", 7, "flare.0007.png"},
      {"flare.@@@@.png", -7, "flare.-007.png"},
      {"f@.png", 12, "f12.png"},
      {"a@b/f_@@@.png", 3, "a@b/f_003.png"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto p = FramePattern::Parse(c.pattern, &error);
    ASSERT_TRUE(p) << c.pattern << ": " << error;
    EXPECT_EQ(p->Path(c.frame), c.path);
    // Without the file, an input's '@' is a pattern too.
    const auto input = FramePattern::ParseInput(c.pattern, &error);
    ASSERT_TRUE(input) << c.pattern << ": " << error;
    EXPECT_EQ(input->Path(c.frame), c.path);
  }
  for (const char* plain : {"still.png", "dir#/still.png", "100%.png", "a%x.png", "a@b/c.png"}) {
    std::string error;
    EXPECT_FALSE(FramePattern::Parse(plain, &error)) << plain;
    EXPECT_EQ(error, "") << plain;
  }
  std::string literal_error;
  EXPECT_FALSE(FramePattern::Parse("logo@2x.png", &literal_error, /*at_signs=*/false));
  EXPECT_EQ(literal_error, "");
  for (const char* bad : {"a_##_##.png", "a_%4d.png", "a_####_%d.png", "a_%0123d.png",
                          "a_@@_##.png", "a_@@@@@@@@@@.png"}) {
    std::string error;
    EXPECT_FALSE(FramePattern::Parse(bad, &error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

TEST(FrameLists, RangesAndListsInAscendingOrderOnce) {
  std::string error;
  auto frames = ParseFrameList("7-8,1-3,5,2", &error);
  ASSERT_TRUE(frames) << error;
  EXPECT_EQ(*frames, (std::vector<long>{1, 2, 3, 5, 7, 8}));
  frames = ParseFrameList("0", &error);
  ASSERT_TRUE(frames) << error;
  EXPECT_EQ(*frames, (std::vector<long>{0}));
  // Frames below zero: pre-roll handles.
  frames = ParseFrameList("-3,-2-1,-10--8x2", &error);
  ASSERT_TRUE(frames) << error;
  EXPECT_EQ(*frames, (std::vector<long>{-10, -8, -3, -2, -1, 0, 1}));
  for (const char* bad : {"", "3-1", "a", "1-", "-", "--3", "-1--3", "1,,2", "1-2-3", "0-2000000",
                          " 1", "-1000000000"}) {
    EXPECT_FALSE(ParseFrameList(bad, &error)) << bad;
  }
}

TEST(Progress, LinesComeOutInFrameOrderWhateverOrderFramesFinish) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    Progress progress(4, Progress::Style{}, stream);
    progress.Finish(2, true, "two");
    progress.Finish(0, false, "zero", {"note zero"});
    progress.Finish(3, true, "three");
    // Frame 1 never finishes (interrupted): the lines after it come at Close.
    progress.Close();
    EXPECT_EQ(progress.done(), 3u);
    EXPECT_EQ(progress.failed(), 1u);
  }
  std::rewind(stream);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, stream)) text += buffer;
  std::fclose(stream);
  EXPECT_EQ(text, "zero\nnote zero\ntwo\nthree\n");
}

TEST(Progress, QuietShowsFailuresOnly) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    Progress::Style quiet;
    quiet.quiet = true;
    Progress progress(2, quiet, stream);
    progress.Finish(0, true, "fine", {"a note"});
    progress.Finish(1, false, "broken");
  }
  std::rewind(stream);
  char buffer[256] = {0};
  ASSERT_TRUE(std::fgets(buffer, sizeof buffer, stream));
  EXPECT_STREQ(buffer, "broken\n");
  EXPECT_FALSE(std::fgets(buffer, sizeof buffer, stream));
  std::fclose(stream);
  EXPECT_EQ(Progress::Clock(53.4), "0:53");
  EXPECT_EQ(Progress::Clock(3723), "1:02:03");
}

// Which channels of a file a render takes: the layer named, else the
// unnamed RGBA, else the first layer with colour; grey for Y; formats that
// name no channels by position; an error that lists the layers otherwise.
TEST(Layers, TheNamedOrTheUnnamedOrTheFirstLayerWithColour) {
  auto part = [](std::vector<std::string> names, const char* part_name = nullptr) {
    OIIO::ImageSpec s(4, 4, static_cast<int>(names.size()), OIIO::TypeDesc::HALF);
    s.channelnames = names;
    s.alpha_channel = -1;
    if (part_name) s.attribute("name", part_name);
    return s;
  };
  struct Case {
    std::vector<OIIO::ImageSpec> part_specs;
    const char* format;
    std::optional<std::string> name;
    FrameLayer want;  // part, name, red, green, blue, alpha
    const char* error;
  };
  const Case cases[] = {
      {{part({"R", "G", "B", "A", "Z"})}, "openexr", {}, {0, "", 0, 1, 2, 3}, nullptr},
      {{part({"Z", "diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A", "R", "G", "B"})},
       "openexr",
       {},
       {0, "", 5, 6, 7, -1},
       nullptr},
      {{part({"Z", "diffuse.A", "diffuse.B", "diffuse.G", "diffuse.R"})},
       "openexr",
       {},
       {0, "diffuse", 4, 3, 2, 1},
       nullptr},
      {{part({"R", "G", "B", "A"}), part({"specular.R", "specular.G", "specular.B"})},
       "openexr",
       std::string("specular"),
       {1, "specular", 0, 1, 2, -1},
       nullptr},
      {{part({"Z"}, "depth"), part({"R", "G", "B", "A"}, "beauty")},
       "openexr",
       std::string("beauty"),
       {1, "", 0, 1, 2, 3},
       nullptr},
      {{part({"Z"}, "depth"), part({"R", "G", "B", "A"}, "beauty")},
       "openexr",
       {},
       {1, "", 0, 1, 2, 3},
       nullptr},
      {{part({"mask.Y", "Z"})}, "openexr", {}, {0, "mask", 0, 0, 0, -1}, nullptr},
      {{part({"Y", "A"})}, "png", {}, {0, "", 0, 0, 0, 1}, nullptr},
      {{part({"channel0", "channel1", "channel2", "channel3", "channel4"})},
       "tiff",
       {},
       {0, "", 0, 1, 2, 3},
       nullptr},
      {{part({"Z", "N.x"})},
       "openexr",
       {},
       {},
       "has no colour channels (R, G, B or Y) in any layer; its layers: (unnamed), N"},
      {{part({"R", "G", "B"})},
       "openexr",
       std::string("diffuse"),
       {},
       "has no layer \"diffuse\" with colour (diffuse.R, .G, .B or .Y); its layers: (unnamed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part_specs[0].channelnames[0] + " " + c.name.value_or("(default)"));
    FrameLayer got;
    std::string error;
    const bool found = FindLayer(c.part_specs, c.format, c.name, &got, &error);
    if (c.error) {
      EXPECT_FALSE(found);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(found) << error;
    EXPECT_EQ(got.part, c.want.part);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(std::vector<int>({got.red, got.green, got.blue, got.alpha}),
              std::vector<int>({c.want.red, c.want.green, c.want.blue, c.want.alpha}));
  }
}

TEST(FrameRuns, ReadAsFramesListsAndStopAfterTheMost) {
  const std::vector<FrameRun> runs = {{4, 4, 1}, {7, 9, 1}, {3, 11, 2}, {20, 20, 5}};
  EXPECT_EQ(FrameRunsText(runs), "4,7-9,3-11x2,20");
  EXPECT_EQ(FrameRunsText(runs, 2), "4,7-9,... (4 runs in all)");
  EXPECT_EQ(FrameRunsText({}), "");
  // What it prints, --frames reads as the same frames.
  std::string error;
  EXPECT_EQ(ParseFrameList(FrameRunsText({{3, 11, 2}, {40, 50, 10}}), &error),
            (std::vector<long>{3, 5, 7, 9, 11, 40, 50}));
}

TEST(LibraryMessages, ReasonGivesEachLineOnceWithoutTheLibrarysPrefix) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"Read error: hit end of file\nPNG read error: IDAT: Read error: hit end of file\nPNG "
       "library error\n",
       "PNG read error: IDAT: Read error: hit end of file; PNG library error"},
      {"libpng error: IDAT: invalid distance too far back\n",
       "IDAT: invalid distance too far back"},
      {"same\nsame\n", "same"},
      {"  \n\n", "the fallback"},
      {"Could not open \"x\" (Permission denied)", "Could not open \"x\" (Permission denied)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reason(c.text, "the fallback"), c.reason) << c.text;
}

TEST(LibraryMessages, HeldOnTheirThreadFoldedOrPassedOn) {
  HoldLibraryMessages();
  // Standard error into a pipe for the length of the test.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int saved = dup(STDERR_FILENO);
  dup2(pipe_fds[1], STDERR_FILENO);
  std::string folded;
  {
    LibraryMessages held;
    std::fprintf(stderr, "libpng error: %s", "IDAT: boom");
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "libpng warning: iCCP: known incorrect sRGB profile\n");
    folded = Reason("PNG library error", "none");
    std::fprintf(stderr, "libpng warning: left over\n");
    std::fprintf(stderr, "simulated host: a line of its own\n");
  }
  std::fprintf(stderr, "the tool's own line\n");
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(pipe_fds[1]);
  std::string passed;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) passed.append(buffer, n);
  close(pipe_fds[0]);
  EXPECT_EQ(folded, "PNG library error; IDAT: boom; iCCP: known incorrect sRGB profile");
  EXPECT_EQ(passed, "simulated host: a line of its own\nthe tool's own line\n");
}

// A frame larger than the whole is refused; one that fits beside the frames
// under way takes its room at once; one that does not gives back what its
// worker holds and waits until a frame under way is done, whose worker then
// gives back its buffers; and a worker that ends gives back all it holds.
TEST(MemoryBudget, FramesThatDoNotFitWaitForTheOnesUnderWay) {
  MemoryBudget budget(10);
  size_t a = 0, b = 0, c = 0;
  int released_a = 0, released_b = 0;
  EXPECT_FALSE(budget.Take(11, &a, [] {}));
  ASSERT_TRUE(budget.Take(4, &a, [&] { ++released_a; }));
  ASSERT_TRUE(budget.Take(6, &b, [&] { ++released_b; }));
  EXPECT_EQ(a + b, 10u);
  budget.Done(&a, [&] { ++released_a; });  // nobody waits: a keeps its buffers
  EXPECT_EQ(a, 4u);
  EXPECT_EQ(released_a, 0);
  ASSERT_TRUE(budget.Take(3, &a, [&] { ++released_a; }));  // within what it holds
  EXPECT_EQ(a, 4u);

  // a's next frame needs 5: it gives back its 4 and waits for b's frame.
  std::promise<void> waiting;
  auto grown = std::async(std::launch::async, [&] {
    return budget.Take(5, &a, [&] {
      ++released_a;
      waiting.set_value();
    });
  });
  waiting.get_future().wait();
  EXPECT_EQ(grown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  budget.Done(&b, [&] { ++released_b; });  // a waits: b gives its 6 back
  ASSERT_TRUE(grown.get());
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(released_a, 1);
  EXPECT_EQ(released_b, 1);
  ASSERT_TRUE(budget.Take(5, &c, [] {}));  // the room b left
  budget.Leave(&a);
  budget.Leave(&c);
  ASSERT_TRUE(budget.Take(10, &b, [] {}));

  // Without a limit every frame fits.
  MemoryBudget none(0);
  EXPECT_TRUE(none.Take(size_t{1} << 40, &a, [] {}));
}

}  // namespace
}  // namespace denoir::cli
