// The periodic garbage collector as the service manager makes it: through the library's own
// factory for class 0x6084d671, on a host with the manual timer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/iobject_factory.h"
#include "oru/objptr.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/manual_timer.h"
#include "tests/service_manager/source/periodic_garbage_collector/collector_host.h"
#include "tests/support/test_paths.h"

namespace {

using tarvik::service_manager::IPeriodicGarbageCollector;

TEST(LibraryPeriodicGarbageCollector, CollectsEveryMinuteAndLetsTheLibraryGoWhenReleased) {
  // Declared first so that it is destroyed last: the factory and collector pointers call into the
  // library's code when they let go.
  stand_in::host::LoadedModule library(oru_test::ServiceLayerModulePath());
  ASSERT_TRUE(library.ok()) << library.error();
  auto clock = stand_in::host::ManualTimer::Create();
  oru_test::CollectorHost host(clock.get());
  oru::objptr_t<oru::IObjectFactory> factory;
  ASSERT_EQ(library.get_factory()(&host.locator, 0x6084d671, factory.put()), 0);
  oru::objptr_t<IPeriodicGarbageCollector> collector;
  ASSERT_EQ(host.Create(factory.get(), collector), 0);
  // Dropped before the clock moves, so the collector has to work without the factory that made it.
  factory = nullptr;

  // Advancing by 60000 ms, one minute, must give exactly one expiry. The log then fixes the order
  // within a pass: unused services are freed before garbage is collected.
  EXPECT_EQ(clock->Advance(60000), 1u);
  EXPECT_EQ(host.log.Calls(), (std::vector<std::string>{"FreeUnusedServices", "CollectGarbage"}));
  EXPECT_EQ(library.can_unload()(), 1) << "the collector and its engine are counted";
  collector = nullptr;
  // Releasing the collector must also withdraw its timer, as a pending one could fire into an
  // unloaded library.
  EXPECT_EQ(clock->PendingCount(), 0u);
  EXPECT_TRUE(host.CollectorsFree());
  EXPECT_EQ(library.can_unload()(), 0);
}

}  // namespace
