// Scoped access to the host's suites: acquires on first request, releases
// every acquired suite when the scope ends, also while an exception passes.
#ifndef DENOIR_SMART_SUITE_HOLDER_H
#define DENOIR_SMART_SUITE_HOLDER_H

#include "host/sp_basic.h"

namespace denoir::smart {

class SuiteHolder {
 public:
  // Throws the error word PF_Err_BAD_CALLBACK_PARAM when there is no broker.
  explicit SuiteHolder(const SPBasicSuite* basic);
  ~SuiteHolder();
  SuiteHolder(const SuiteHolder&) = delete;
  SuiteHolder& operator=(const SuiteHolder&) = delete;

  // "PF ANSI Suite" version 1; throws PF_Err_BAD_CALLBACK_PARAM when refused.
  const PF_ANSICallbacksSuite1* Ansi();

 private:
  const SPBasicSuite* basic_;
  const PF_ANSICallbacksSuite1* ansi_ = nullptr;
};

}  // namespace denoir::smart

#endif
