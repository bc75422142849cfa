// creation_probe.h - what the tests know of creation_probe.dll.
//
// Its one class (under kProbeClsid, kSecondProbeClsid and kThirdProbeClsid) is a service that the
// service manager creates from the module: at its final construction it asks its locator for the
// observer (ICreationObserver under kObserverKey) and then tells it each step of its creation, in
// order "created" (argument: its locator), "SetStorage" (the data storage), "Construct" (the
// settings object), "Verify", "Init", and answers what the observer answers (0 without an
// observer). It answers IProbeA with its serial number in the library (1 for the first instance),
// and ICreationProbe, whose one call asks the locator for the persistent storage and catches the
// tarvik::helpers::NamedObjectError that may come back, across the module boundary.
// The module makes no class under kUnknownClsid: its factory entry answers 0x80000043 for it.

#pragma once

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/types/basic_string.h"
#include "tests/support/probe_interfaces.h"

namespace oru_test::creation_probe {

inline constexpr oru::clsid_t kProbeClsid = 0x7e5c1001;
inline constexpr oru::clsid_t kSecondProbeClsid = 0x7e5c1002;
inline constexpr oru::clsid_t kThirdProbeClsid = 0x7e5c1003;
inline constexpr oru::clsid_t kUnknownClsid = 0x7e5c10ff;

// The probe's construct interface; its one operation takes the settings object.
inline constexpr oru::iid_t kConstructIid = 0x7e5c1013;

struct ICreationObserver : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e5c1011;

  virtual oru::ResultCode OnStep(const char* step, oru::IObject* probe, const void* argument) = 0;

 protected:
  ~ICreationObserver() = default;
};
inline constexpr oru::service_key_t kObserverKey = 0x7e5c1010;

struct ICreationProbe : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e5c1012;

  // Asks the probe's locator for oru::IPersistentStorage and catches a
  // tarvik::helpers::NamedObjectError by type: true when one was caught, with its code and
  // object name; false when the request answered (its code in *code).
  virtual bool CatchPersistentStorageError(oru::ResultCode* code, oru::types::wstring_t* name) = 0;

 protected:
  ~ICreationProbe() = default;
};

}  // namespace oru_test::creation_probe
