// From a value of an enumeration known at run time to code written once for
// the traits type of that value: the one dispatch beneath the depth and the
// sample type visitors.
#ifndef DENOIR_SIM_VISIT_H
#define DENOIR_SIM_VISIT_H

namespace denoir::sim {

// Calls f with Traits<v>{}, v being one of kValues (the last when it is none
// of the others), and answers what f answers for it.
template <typename Enum, template <Enum> class Traits, Enum kFirst, Enum... kRest, typename F>
constexpr decltype(auto) VisitTraits(Enum v, F&& f) {
  if constexpr (sizeof...(kRest) == 0) {
    return f(Traits<kFirst>{});
  } else {
    if (v == kFirst) return f(Traits<kFirst>{});
    return VisitTraits<Enum, Traits, kRest...>(v, static_cast<F&&>(f));
  }
}

}  // namespace denoir::sim

#endif
