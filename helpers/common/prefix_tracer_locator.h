// prefix_tracer_locator.h - tarvik::helpers::PrefixTracerLocator, a service locator that answers
// oru::ITracer with a PrefixTracer and every other request through an inner locator.
//
// Objects created with it as their locator take the prefixed tracer as their own, so all their
// records carry the prefix. The tracer request is answered whatever the service key; any other
// request gets the inner locator's answer, except 0x80000001, which (like a missing inner
// locator) becomes 0x80000001 with a null *out.
// Interface cast: id 0 and oru::IServiceLocator.
// Thread safety: after construction its state is only read; any thread may call it.
// Ownership: a counted object (count 0 until its creator's first AddRef) holding one reference
// to the inner locator and one to its prefix tracer; it releases the tracer, then the locator.

#pragma once

#include "helpers/common/prefix_tracer.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/simple_object_base.h"

namespace tarvik::helpers {

class PrefixTracerLocator final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IServiceLocator> {
 public:
  // The prefix tracer is built over the locator's own tracer; throws oru::SystemException "Can't
  // get interface" when it has none.
  PrefixTracerLocator(oru::IServiceLocator* locator, oru::types::string_t prefix);
  // The prefix tracer is built over the given tracer with the prefix "kv_st\t". The locator may
  // be null.
  PrefixTracerLocator(oru::IServiceLocator* locator, oru::ITracer* tracer);

  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t key,
                               void** out) noexcept override;

 private:
  oru::objptr_t<oru::IServiceLocator> locator_;
  oru::objptr_t<PrefixTracer> tracer_;
};

}  // namespace tarvik::helpers
