// iperiodic_garbage_collector.h - the service that collects unused services and modules on the
// host's timer.
//
// The collector starts its periodic runs when it is created. Stop ends them and waits for a run
// in progress; after it answers 0 no run of this collector is going on or will start, and later
// calls answer 0 at once. A failing Stop leaves the collector running and may be repeated.
// The service manager holds the collector under the service key 0x6084d671; a host stops it
// before it shuts the service manager down.
// Thread safety: Stop may be called from any thread, also from inside a run of the collector,
// but not at the same time as another Stop or the collector's last release.

#pragma once

#include "oru/iobject.h"

namespace tarvik::service_manager {

struct IPeriodicGarbageCollector : oru::IObject {
  static constexpr oru::iid_t kIid = 0x4e2020fd;

  [[nodiscard]] virtual oru::ResultCode Stop() = 0;

 protected:
  ~IPeriodicGarbageCollector() = default;
};

}  // namespace tarvik::service_manager
