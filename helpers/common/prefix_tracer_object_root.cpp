// prefix_tracer_object_root.cpp - the strategy that keeps a prefixed tracer.

#include "helpers/common/prefix_tracer_object_root.h"

#include "helpers/common/prefix_tracer.h"

namespace tarvik::common {

PrefixTracerObjectRoot::PrefixTracerObjectRoot(oru::IServiceLocator* locator,
                                               oru::types::string_t prefix)
    : DirectServiceStrategy(locator) {
  SetTracer(oru::objptr_t<oru::ITracer>(
      new helpers::PrefixTracer(oru::GetTracer(locator).get(), std::move(prefix))));
}

}  // namespace tarvik::common
