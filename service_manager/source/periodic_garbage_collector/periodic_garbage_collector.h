// periodic_garbage_collector.h - PeriodicGarbageCollector (class id 0x6084d671), the service that
// puts a GcEngine on the host's timer every 60,000 ms.
//
// Construction takes, from the creating locator (the service's personal locator), the service
// manager's collector, the module manager's collector and the host's timer, in this order, and
// registers a new engine over both collectors for periodic runs; any failure makes the creation
// fail with its code, with nothing registered. Stop cancels the registration and waits for a run
// in progress (IPeriodicGarbageCollector); destruction stops first.
//
// Being an autostart service, the collector can be freed by its own run: its last release then
// happens on the timer's thread, inside the engine's run, and its Stop cancels from inside that
// run. The timer's CancelAndWait returns at once there (oru::ITimer), and the run keeps its
// engine alive until it ends. A Stop on another thread waits for the run in progress: a host must
// not stop the collector while it holds a lock that the run needs (the service manager's Shutdown
// takes its collection lock exclusively, so a host stops the collector before Shutdown).
//
// Built as oru::Object<PeriodicGarbageCollector, oru::LocatorObjectFactory>.
// Thread safety: the fields are set in the constructor and changed only by Stop; Stop and the
// last release are not called at the same time (the interface's rule), so no lock guards them.
// Ownership: one reference to the timer and one to the engine until a successful Stop.

#pragma once

#include <cstdint>

#include "oru/interface_list.h"
#include "oru/itimer.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "service_manager/source/periodic_garbage_collector/gc_engine.h"
#include "tarvik/service_manager/iperiodic_garbage_collector.h"

namespace tarvik::service_manager {

class PeriodicGarbageCollector : public IPeriodicGarbageCollector,
                                 public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IPeriodicGarbageCollector>;

  static constexpr uint32_t kPeriodMs = 60000;

  // Throws what the creation reports: oru::CheckResultFailedException for a missing collector
  // or timer, tarvik::helpers::Exception "Set GC timer" when the timer refuses the registration.
  explicit PeriodicGarbageCollector(oru::IServiceLocator* locator);
  PeriodicGarbageCollector(const PeriodicGarbageCollector&) = delete;
  PeriodicGarbageCollector& operator=(const PeriodicGarbageCollector&) = delete;

  oru::ResultCode Stop() noexcept override;

 protected:
  ~PeriodicGarbageCollector();

 private:
  // Declaration order is release order reversed: the engine goes before the timer.
  oru::objptr_t<oru::ITimer> timer_;  // null once stopped
  oru::objptr_t<GcEngine> engine_;    // null once stopped
};

}  // namespace tarvik::service_manager
