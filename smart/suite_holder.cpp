/*
 * Keeps the broker pointer it is given and caches the ANSI suite, so later requests return the
 * stored pointer without asking again.
 */
#include "smart/suite_holder.h"

namespace denoir::smart {

SuiteHolder::SuiteHolder(const SPBasicSuite* basic) : basic_(basic) {
  if (basic_ == nullptr) throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
}

SuiteHolder::~SuiteHolder() {
  if (ansi_ != nullptr) basic_->ReleaseSuite(kPFANSISuite, kPFANSISuiteVersion1);
}

const PF_ANSICallbacksSuite1* SuiteHolder::Ansi() {
  if (ansi_ == nullptr) {
    const void* suite = nullptr;
    if (basic_->AcquireSuite(kPFANSISuite, kPFANSISuiteVersion1, &suite) != kSPNoError ||
        suite == nullptr) {
      throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
    }
    // Set after the checks pass; a refused request leaves ansi_ null and the destructor releases
    // nothing.
    ansi_ = static_cast<const PF_ANSICallbacksSuite1*>(suite);
  }
  return ansi_;
}

}  // namespace denoir::smart
