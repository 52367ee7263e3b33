// What every DENOIR test works with: the module loaded once from the bin
// folder, a strict simulated host with one instance of it, and at the end a
// balanced ledger and no violation. Plus the reference results the module
// must match: the core's table and its scalar 8-bit rule.
#ifndef DENOIR_TESTS_CLASSIC_SESSION_H
#define DENOIR_TESTS_CLASSIC_SESSION_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classic/error_words.h"
#include "host/pf_basic.h"
#include "sim/effect.h"
#include "sim/host.h"
#include "sim/module.h"
#include "sim/world.h"
#include "tests/support/reference_table.h"

namespace denoir::classic_test {

using classic::kErrTableOutOfMemory;

// DENOIR.so (DENOIR.aex on Windows) beside the test executable, loaded once.
const sim::Module& Denoir();

// One host and one instance. The destructor ends the instance (sequence and
// global setdown, unless the test called Stop itself) and then demands that no
// handle is left, no suite held and nothing was misused.
class Session {
 public:
  Session() : effect(host, Denoir()) {}
  explicit Session(sim::Host::Options options) : host(options), effect(host, Denoir()) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Ends the instance now; returns Stop's error word.
  PF_Err Stop();

  sim::Host host;
  sim::Effect effect;

 private:
  bool stopped_ = false;
};

using testing::ReferenceTable;

// What the pass leaves in output: before, with the first columns pixels of
// each of the first rows rows replaced by the 8-bit rule applied to the
// source pixel at the same place. Pixels in output order, row by row.
std::vector<uint8_t> Pass(const sim::World& source, const std::vector<uint8_t>& before,
                          int output_width, int columns, int rows, const uint8_t* table);

// Every pixel alpha 255, which the 8-bit rule never produces (its alpha is at
// most 254), with varied colours: a pixel the pass wrote always shows.
void FillUnwritten(sim::World& world);

// Pixels in row-major order of an 8-bit world.
inline const PF_Pixel* AsPixels(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const PF_Pixel*>(bytes.data());
}

// Byte-for-byte equality of two records.
template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

}  // namespace denoir::classic_test

#endif
