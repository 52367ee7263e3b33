// What the DeNoir_64 suites share: the module loaded once into a strict
// simulated host with one instance, raw commands on records a test made
// itself, and the core's result for a world's pixels.
#ifndef DENOIR_TESTS_SMART_SUPPORT_H
#define DENOIR_TESTS_SMART_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/denoir_core.h"
#include "sim/effect.h"
#include "tests/support/module_support.h"
#include "tests/support/pixel_formats.h"
#include "tests/support/reference_table.h"

namespace denoir::smart_test {

using sim::Depth;
using sim::World;

inline const std::vector<uint8_t>& DivisionTable() { return testing::ReferenceTable(); }

inline PixelFormatCode FormatOf(Depth depth) {
  return sim::VisitDepth(depth,
                         [](auto d) { return testing::FormatOf<typename decltype(d)::Pixel>(); });
}

// What the core makes of a world's pixels.
inline std::vector<uint8_t> Converted(const World& source, Depth format) {
  World copy(source);
  RemoveBlackInPlace(copy.get(), DivisionTable().data(), FormatOf(format));
  return copy.Pixels();
}

template <typename T>
std::vector<uint8_t> BytesOf(const T& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + sizeof record);
}

class SmartModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = testing::LoadSmartModule();
    ASSERT_TRUE(module_);
    effect_ = std::make_unique<sim::Effect>(host_, *module_);
  }
  void TearDown() override { testing::ExpectLedgerClean(host_); }

  // One command with records the test made itself.
  PF_Err Raw(PF_Cmd cmd, PF_InData& in, PF_OutData& out, PF_LayerDef* output = nullptr,
             void* extra = nullptr, sim::FrameContext* frame = nullptr) {
    return host_.Command(cmd, &in, &out, frame,
                         [&] { return module_->Call(cmd, &in, &out, nullptr, output, extra); });
  }

  // Names of the host calls made since the last one named `after`.
  std::vector<std::string> CallsAfter(const std::string& after) {
    const auto names = host_.CallNames();
    for (size_t i = names.size(); i-- > 0;) {
      if (names[i] == after) return std::vector<std::string>(names.begin() + i + 1, names.end());
    }
    ADD_FAILURE() << "no call of " << after;
    return {};
  }

  sim::Host host_;
  std::unique_ptr<sim::Module> module_;
  std::unique_ptr<sim::Effect> effect_;
};

}  // namespace denoir::smart_test

#endif
