// lookup_instance.h - the running singleton that the lookup benchmarks hand out: IProbeA, and
// an interface of its own (kOwnIid) that no other configured service offers; and the step that
// makes it the running instance of a configured service.

#pragma once

#include <memory>

#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/sync/lock_traits.h"
#include "tests/support/probe_interfaces.h"
#include "ulmgr/src/database.h"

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

// The instance as the running one of the service under the key, as a creation leaves it.
inline void MakeRunning(ulm::detail::Database& database, oru::service_key_t key,
                        oru::IObject* instance) {
  const ulm::detail::EntryRef entry = database.Services().FindByKey(key);
  oru::lock_traits::WriteGuard guard(entry->Lock());
  entry->SetLiveUnlocked(std::make_unique<ulm::detail::LiveService>(instance, nullptr));
}

}  // namespace bench
