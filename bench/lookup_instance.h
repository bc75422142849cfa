// lookup_instance.h - the running singleton that the lookup benchmarks hand out: IProbeA, and
// an interface of its own (kOwnIid) that no other configured service offers.

#pragma once

#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "tests/support/probe_interfaces.h"

namespace bench {

inline constexpr oru::iid_t kOwnIid = 0x7e5c0f01;

class LookupInstance final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru_test::IProbeA> {
 public:
  int A() override { return 1; }
  oru::ResultCode QueryInterfaceImpl(oru::iid_t iid, void** out) noexcept override {
    if (iid != kOwnIid) return SimpleObjectBase::QueryInterfaceImpl(iid, out);
    AddRef();
    *out = static_cast<oru_test::IProbeA*>(this);
    return 0;
  }
};

}  // namespace bench
