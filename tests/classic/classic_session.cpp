/*
 * Loads the module once for all sessions, ends a session's instance if the test has not, and then
 * checks the host's ledger. It also works out, without the module, the pixels a pass must leave,
 * and fills outputs so that written pixels show.
 */
#include "tests/classic/classic_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/denoir_core.h"
#include "core/scalar_kernels.h"
#include "tests/support/module_support.h"

namespace denoir::classic_test {

const sim::Module& Denoir() {
  static const std::unique_ptr<sim::Module> module = [] {
    auto m = testing::LoadClassicModule();
    if (m == nullptr) std::abort();  // every test needs it; the reason is reported
    return m;
  }();
  return *module;
}

Session::~Session() {
  if (!stopped_) {
    EXPECT_EQ(effect.Stop(), PF_Err_NONE);
  }
  testing::ExpectLedgerClean(host);
}

PF_Err Session::Stop() {
  // Set before the call, so the destructor does not repeat a Stop that failed.
  stopped_ = true;
  return effect.Stop();
}

std::vector<uint8_t> Pass(const sim::World& source, const std::vector<uint8_t>& before,
                          int output_width, int columns, int rows, const uint8_t* table) {
  std::vector<uint8_t> after = before;
  auto* out = reinterpret_cast<PF_Pixel*>(after.data());
  // Rows advance by output_width, not columns, so pixels to the right of the pass keep their
  // earlier bytes.
  for (int r = 0; r < rows; ++r) {
    scalar::RemoveBlackRow8(static_cast<const PF_Pixel*>(source.Row(r)),
                            out + static_cast<size_t>(r) * output_width, columns, table);
  }
  return after;
}

void FillUnwritten(sim::World& world) {
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x) {
      *world.At<PF_Pixel>(x, y) = PF_Pixel{255, static_cast<A_u_char>(x * 7 + y),
                                           static_cast<A_u_char>(y * 3), static_cast<A_u_char>(x)};
    }
  }
}

}  // namespace denoir::classic_test
