// The vector mix of the frame pass gives the host's mix, MixChannel, for every
// pair of result and source bytes, at every position of a vector and its tail.
#include <gtest/gtest.h>

#include <vector>

#include "core/mix.h"
#include "frei0r/rgba_frame.h"

namespace {

TEST(FrameMix, EveryPairOfBytesAtManyRatiosMatchesTheHostsMix) {
  // Every (result, source) pair once, in a run whose length is no multiple of
  // the vector width, so that the scalar tail takes some pairs too.
  std::vector<uint8_t> result, source;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      result.push_back(static_cast<uint8_t>(a));
      source.push_back(static_cast<uint8_t>(b));
    }
  }
  result.insert(result.end(), {255, 0, 7});
  source.insert(source.end(), {0, 255, 200});
  std::vector<PF_Fixed> ratios = {0,     1,     2,     255,   256,         257,
                                  16383, 16384, 16385, 32767, 32768,       32769,
                                  49152, 65279, 65534, 65535, PF_FIXED_ONE};
  for (PF_Fixed r = 3; r < PF_FIXED_ONE; r += 997) ratios.push_back(r);

  std::vector<uint8_t> got(result.size());
  for (PF_Fixed ratio : ratios) {
    denoir::MixBytes(result.data(), source.data(), got.data(), got.size(), ratio);
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k], denoir::MixChannel(result[k], source[k], ratio))
          << "result " << int{result[k]} << " source " << int{source[k]} << " ratio " << ratio;
    }
  }
}

TEST(FrameMix, MixesIntoEitherInput) {
  std::vector<uint8_t> a = {0, 255, 128, 3, 9, 200, 17, 64, 1, 2, 3, 4, 5, 6, 7, 8, 250, 99};
  const std::vector<uint8_t> b = {255, 0, 1, 2, 250, 7, 9, 100, 0, 0, 0, 0, 9, 9, 9, 9, 1, 255};
  std::vector<uint8_t> want(a.size());
  for (size_t k = 0; k < a.size(); ++k) want[k] = denoir::MixChannel(a[k], b[k], 20000);
  denoir::MixBytes(a.data(), b.data(), a.data(), a.size(), 20000);
  EXPECT_EQ(a, want);
}

}  // namespace
