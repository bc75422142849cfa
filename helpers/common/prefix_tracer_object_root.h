// prefix_tracer_object_root.h - tarvik::common::PrefixTracerObjectRoot, the service strategy of
// classes whose records carry a fixed prefix ("ulm\t", "ulm_db\t").
//
//   class Database : public oru::ObjectRootEx<tarvik::common::PrefixTracerObjectRoot>, ... {
//     explicit Database(oru::IServiceLocator* locator) : ObjectRootEx(locator, "ulm_db\t") {}
//   };
//
// It keeps the creating locator, its allocator and, as the object's tracer (GetTracer), a new
// tarvik::helpers::PrefixTracer with the prefix over the locator's tracer. A locator without an
// allocator or a tracer makes the construction throw oru::RuntimeError.
// Thread safety and ownership as for every oru::DirectServiceStrategy: the references are taken
// in the constructor, only read afterwards, and released with the object (tracer, allocator,
// locator).

#pragma once

#include "oru/iservice_locator.h"
#include "oru/service_strategy.h"
#include "oru/types/basic_string.h"

namespace tarvik::common {

class PrefixTracerObjectRoot : public oru::DirectServiceStrategy {
 public:
  PrefixTracerObjectRoot(oru::IServiceLocator* locator, oru::types::string_t prefix);
};

}  // namespace tarvik::common
