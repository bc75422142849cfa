// shutdown_probe.h - what the tests know of shutdown_probe.dll.
//
// Its one class is a service that, at its final construction, asks its locator for the observer
// (IShutdownObserver under kShutdownObserverKey). It answers IProbeA with its serial number in
// the library (1 for the first instance) and oru::IShutdown: each Shutdown adds 1 to the value
// "shutdowns" of its persistent storage (from its locator; made 1 when absent) and then tells the
// observer, which it releases there. Without a persistent storage Shutdown answers the locator's
// code, after telling the observer.

#pragma once

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "tests/support/probe_interfaces.h"

namespace oru_test::shutdown_probe {

inline constexpr oru::clsid_t kShutdownProbeClsid = 0x7e5c2001;
inline constexpr oru::service_key_t kShutdownObserverKey = 0x7e5c2010;
inline constexpr char kShutdownsValue[] = "shutdowns";

struct IShutdownObserver : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e5c2011;

  // The probe's serial number and the count it stored.
  virtual void OnShutdown(int serial, uint32_t stored) = 0;

 protected:
  ~IShutdownObserver() = default;
};

}  // namespace oru_test::shutdown_probe
