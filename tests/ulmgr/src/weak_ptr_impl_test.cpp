// Weak service pointers made by the service manager: they follow a re-created instance, share
// the record's link without holding the instance, pin and unpin, refuse to pin a prototype,
// fail cleanly after the shutdown and never reach a record that is gone; and the manager's
// collection entry points.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "platform/semaphore.h"
#include "tarvik/config/service_info.h"
#include "tests/ulmgr/src/collection_support.h"
#include "ulmgr/src/weak_ptr_impl.h"

namespace ulm::detail {
namespace {

using oru_test::CollectingManager;
using oru_test::IProbeA;
using Names = std::vector<std::string>;

constexpr oru::service_key_t kKey = 0x61;
constexpr oru::service_key_t kPrototype = 0x62;

// The number of weak pointers bound to the running record of the service; -1 without one.
int WeakCount(Database& database, oru::service_key_t key) {
  const EntryRef entry = database.Services().FindByKey(key);
  oru::lock_traits::ReadGuard guard(entry->Lock());
  const LiveService* live = entry->LiveUnlocked();
  if (!live) return -1;
  oru::ScopedCriticalSection lock(live->Link()->Lock());
  return static_cast<int>(live->Link()->WeakCountUnlocked());
}

bool IsBound(oru::IWeakServicePtr* weak) {
  return static_cast<WeakPtrImpl*>(weak)->IsBound();
}

TEST(WeakPointers, FollowARecreatedInstanceWithoutHoldingIt) {
  CollectingManager host;
  host.Add({kKey, "single"});
  const oru::objptr_t<oru::IWeakServicePtr> weak = host.Weak(kKey);
  ASSERT_TRUE(weak);
  EXPECT_FALSE(IsBound(weak.get()));
  EXPECT_EQ(host.factories[0]->made.load(), 0);  // made by the first Lock, not by the pointer

  EXPECT_EQ(host.Lock(weak.get())->A(), 1);
  EXPECT_TRUE(IsBound(weak.get()));
  EXPECT_EQ(WeakCount(host.Db(), kKey), 1);
  EXPECT_EQ(host.manager->FreeUnusedServices(), 0);  // bound, but nobody holds the instance
  EXPECT_EQ(host.log.Names(), Names{"single"});

  oru::ResultCode code = -1;
  const oru::objptr_t<IProbeA> again = host.Lock(weak.get(), &code);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->A(), 2);
  EXPECT_EQ(WeakCount(host.Db(), kKey), 1);
  EXPECT_EQ(host.Lock(weak.get()).get(), again.get());  // the same one while it lives
  EXPECT_EQ(host.manager->FreeUnusedServices(), 0);
  EXPECT_EQ(host.log.Names(), Names{"single"});
}

TEST(WeakPointers, PointersOfOneRecordShareItsLink) {
  CollectingManager host;
  host.Add({kKey, "single"});
  oru::objptr_t<oru::IWeakServicePtr> first = host.Weak(kKey);
  const oru::objptr_t<oru::IWeakServicePtr> second = host.Weak(kKey);
  const oru::objptr_t<oru::IWeakServicePtr> third = host.Weak(kKey);
  (void)host.Lock(first.get());
  (void)host.Lock(second.get());
  (void)host.Lock(third.get());
  EXPECT_EQ(WeakCount(host.Db(), kKey), 3);
  first.reset();
  EXPECT_EQ(WeakCount(host.Db(), kKey), 2);
  // Freed: the pointers stay hooked to the old link until their next Lock.
  EXPECT_EQ(host.manager->FreeUnusedServicesAggressive(), 0);
  (void)host.Lock(second.get());
  EXPECT_EQ(WeakCount(host.Db(), kKey), 1);
}

TEST(WeakPointers, APinnedPointerKeepsItsServiceUntilItGoes) {
  CollectingManager host;
  host.Add({kKey, "single"});
  oru::objptr_t<oru::IWeakServicePtr> weak = host.Weak(kKey, true);
  ASSERT_TRUE(weak);
  EXPECT_EQ(host.factories[0]->made.load(), 1);  // pinning makes it
  EXPECT_EQ(host.Db().Services().FindByKey(kKey)->PinCount().load(), 1);
  EXPECT_EQ(host.manager->FreeUnusedServicesAggressive(), 0);
  EXPECT_TRUE(host.log.Names().empty());
  weak.reset();
  EXPECT_EQ(host.Db().Services().FindByKey(kKey)->PinCount().load(), 0);
  EXPECT_EQ(host.manager->FreeUnusedServices(), 0);
  EXPECT_EQ(host.log.Names(), Names{"single"});
}

TEST(WeakPointers, APrototypeCannotBePinnedAndIsNotBound) {
  CollectingManager host;
  host.Add({kPrototype, "proto", 0, 0, tarvik::config::ServiceInfo::kPrototype});
  oru::objptr_t<oru::IWeakServicePtr> pinned;
  EXPECT_EQ(host.manager->CreateWeakPtr(IProbeA::kIid, kPrototype, pinned.put(), true),
            oru::kResultNotFound);
  EXPECT_FALSE(pinned);
  const std::vector<std::string> errors = host.Texts(oru::kTraceError, "ulm\t");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "CreateWeakPtr failed for {clsid:0x00000062}");

  // Unpinned, each Lock makes a new instance and nothing is bound.
  const oru::objptr_t<oru::IWeakServicePtr> weak = host.Weak(kPrototype);
  EXPECT_EQ(host.Lock(weak.get())->A(), 1);
  EXPECT_EQ(host.Lock(weak.get())->A(), 2);
  EXPECT_FALSE(IsBound(weak.get()));
}

TEST(WeakPointers, Failures) {
  CollectingManager host;
  host.Add({kKey, "single"});
  EXPECT_EQ(host.manager->CreateWeakPtr(IProbeA::kIid, kKey, nullptr, false),
            oru::kResultInvalidArgument);
  const oru::objptr_t<oru::IWeakServicePtr> weak = host.Weak(kKey);
  EXPECT_EQ(weak->Lock(nullptr), oru::kResultInvalidArgument);

  // No such service.
  const oru::objptr_t<oru::IWeakServicePtr> unknown = host.Weak(0x99);
  oru::ResultCode code = 0;
  EXPECT_FALSE(host.Lock(unknown.get(), &code));
  EXPECT_EQ(code, oru::kResultInterfaceNotSupported);

  // An interface that the instance does not answer: the database's error, traced.
  const oru::objptr_t<oru::IWeakServicePtr> other = host.Weak(kKey, false, 0x7e57ffff);
  void* out = &code;
  EXPECT_TRUE(oru::Failed(other->Lock(&out)));
  EXPECT_EQ(out, nullptr);
  bool traced = false;
  for (const std::string& text : host.Texts(oru::kTraceError, "")) {
    traced |= text.starts_with("Exception in WeakPtrImpl::Lock: ");
  }
  EXPECT_TRUE(traced);
  EXPECT_FALSE(IsBound(other.get()));
}

TEST(WeakPointers, AfterTheShutdownTheyFailCleanly) {
  CollectingManager host;
  host.Add({kKey, "single"});
  host.Add({0x63, "pinned"});
  const oru::objptr_t<oru::IWeakServicePtr> weak = host.Weak(kKey);
  oru::objptr_t<oru::IWeakServicePtr> pinned = host.Weak(0x63, true);
  (void)host.Lock(weak.get());
  EXPECT_EQ(host.manager->Shutdown(), 0);
  EXPECT_EQ(host.manager->FreeUnusedServices(), oru::kResultInvalidState);

  oru::ResultCode code = 0;
  EXPECT_FALSE(host.Lock(weak.get(), &code));
  EXPECT_EQ(code, oru::kResultInvalidState);
  EXPECT_FALSE(IsBound(weak.get()));
  EXPECT_FALSE(host.Lock(weak.get(), &code));
  EXPECT_EQ(code, oru::kResultInvalidState);
  pinned.reset();
  const std::vector<std::string> errors = host.Texts(oru::kTraceError, "");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "WeakPtr Lock: ULM is unlinked"), 2);
  EXPECT_EQ(std::count(errors.begin(), errors.end(),
                       "WeakPtr destroying: Can't call UnlockService, ULM is unlinked"),
            1);
}

// An entry can go with its record while pointers are bound to the record's link: its record
// clears the back pointer first, so a pointer finds the instance gone instead of a freed record.
TEST(WeakPointers, AnEntryThatGoesWhileBoundLeavesNoDanglingPointer) {
  CollectingManager host;
  host.Add({kKey, "single"});
  const oru::objptr_t<oru::IWeakServicePtr> weak = host.Weak(kKey);
  (void)host.Lock(weak.get());
  host.Db().UnregisterServiceInfo(kKey);  // the entry and its record go now
  EXPECT_EQ(host.log.Names(), Names{"single"});
  oru::ResultCode code = 0;
  EXPECT_FALSE(host.Lock(weak.get(), &code));
  EXPECT_EQ(code, oru::kResultInterfaceNotSupported);
  EXPECT_FALSE(IsBound(weak.get()));
}

TEST(WeakPointers, APointerOutlivesItsManager) {
  CollectingManager host;
  host.Add({kKey, "single"});
  const oru::objptr_t<oru::IWeakServicePtr> weak = host.Weak(kKey);
  (void)host.Lock(weak.get());
  host.Destroy();  // shut down, finalized: the entry and its record are gone
  EXPECT_EQ(host.log.Names(), Names{"single"});
  oru::ResultCode code = 0;
  EXPECT_FALSE(host.Lock(weak.get(), &code));
  EXPECT_EQ(code, oru::kResultInvalidState);
}

TEST(CollectionEntryPoints, TheGateAndTheAggressivePass) {
  CollectingManager host;
  host.Add({kKey, "never", -1});
  host.Add({0x62, "soon", 0});
  const oru::objptr_t<oru::IWeakServicePtr> never = host.Weak(kKey);
  const oru::objptr_t<oru::IWeakServicePtr> soon = host.Weak(0x62);
  (void)host.Lock(never.get());
  (void)host.Lock(soon.get());
  EXPECT_EQ(host.manager->FreeUnusedServices(), 0);
  EXPECT_EQ(host.log.Names(), Names{"soon"});
  EXPECT_EQ(host.manager->FreeUnusedServicesAggressive(), 0);
  EXPECT_EQ(host.log.Names(), (Names{"soon", "never"}));
}

// An entry whose lock has no semaphores works until a lock has to wait: the collector's write
// lock then throws, the pass ends, and the entry point traces the exception and answers 0.
TEST(CollectionEntryPoints, AWriteLockThatFailsEndsThePassWithATrace) {
  CollectingManager host;
  platform::FailSemaphoreCreation(1, 8, true);
  host.Add({kKey, "lockless"});
  platform::FailSemaphoreCreation(0, 0);
  (void)host.Get(kKey);
  const EntryRef entry = host.Db().Services().FindByKey(kKey);
  std::promise<void> reading;
  std::promise<void> leave;
  std::thread reader([&] {
    oru::lock_traits::ReadGuard guard(entry->Lock());
    reading.set_value();
    leave.get_future().wait();
  });
  reading.get_future().wait();
  EXPECT_EQ(host.manager->FreeUnusedServices(), 0);
  leave.set_value();
  reader.join();
  bool traced = false;
  for (const std::string& text : host.Texts(oru::kTraceError, "ulm\t")) {
    traced |= text.starts_with("Unexpected exception in FreeUnusedServicesImpl 0x");
  }
  EXPECT_TRUE(traced);
  EXPECT_TRUE(host.log.Names().empty());
  // Nothing stays locked: with the reader gone the write lock need not wait.
  EXPECT_EQ(host.manager->FreeUnusedServices(), 0);
  EXPECT_EQ(host.log.Names(), Names{"lockless"});
}

}  // namespace
}  // namespace ulm::detail
