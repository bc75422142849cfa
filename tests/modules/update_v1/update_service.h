// update_service.h - the classes of update_service.dll, the test module of the update suite, and
// what its instances answer.
//
// One source, three builds, each a file named update_service.dll in a folder of its own below
// tests/update/, as an update package brings a new version of a module file under its old name:
//   v1/              version 1;
//   v2/              version 2: the same classes, each also answering IUpdateExtra;
//   v2_unloadable/   a file that the dynamic loader refuses (it needs a symbol that nothing
//                    defines), for a module of an update that fails to load.
// A copy of a build under another file name is a module of its own, which an update of
// update_service.dll does not touch (and whose state is its own).
//
// Classes:
//   Full   IUpdateProbe (also for id 0), ulm::IObjectState, ulm::IStorageObjectState,
//          updater::IUpdateDelegate, updater::IStorageUpdateDelegate, and the construct and
//          settings shapes under kConstructIid and kSettingsIid, which a configuration names;
//          its settings are an UpdateSettings.
//   Plain  IUpdateProbe only: no object state, no delegate, no settings.
//
// Every call on an instance, its final construction and its destruction, and every request of
// the module's factory export are reported to the update control (update_control.h) that the
// locator gives under kUpdateControlKey: the control's switches decide the answers. Without a
// control each call succeeds (a VerifyUpdate verdict is Default) and nothing is reported.
// Instances are made with their creator's locator, which must give an allocator and a tracer.
// Thread safety: any thread may call an instance; its settings are guarded by its own lock.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/ser_describe.h"
#include "oru/types/basic_string.h"
#include "ulm/iservice_construct.h"
#include "ulm/iservice_settings.h"

namespace oru_test::update_service {

inline constexpr oru::clsid_t kFullClsid = 0x5a4d0001;
inline constexpr oru::clsid_t kPlainClsid = 0x5a4d0002;

// Service keys of the sample configuration (tests/data/configurations/update/update.ulm): Full
// twice, without settings under its class id and with them as "update.configured", and Plain.
inline constexpr oru::service_key_t kFullKey = kFullClsid;
inline constexpr oru::service_key_t kConfiguredKey = 0x5a4d1001;
inline constexpr oru::service_key_t kPlainKey = 0x5a4d1002;

inline constexpr oru::iid_t kConstructIid = 0x7e5d0003;
inline constexpr oru::iid_t kSettingsIid = 0x7e5d0004;

// What IUpdateExtra::Extra answers.
inline constexpr uint32_t kExtraAnswer = 0x2e;

struct IUpdateProbe : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e5d0001;

  // 1 or 2: the build that made the instance.
  virtual uint32_t Version() = 0;
  // Unique among the instances that one control has seen (from the module's own count when
  // there is no control).
  virtual uint32_t Serial() = 0;
  virtual oru::clsid_t Clsid() = 0;

 protected:
  ~IUpdateProbe() = default;
};

// The probe of an instance of this module; null for none or another object.
inline oru::objptr_t<IUpdateProbe> ProbeOf(oru::IObject* instance) {
  oru::objptr_t<IUpdateProbe> probe;
  if (instance && oru::Failed(instance->QueryInterface(IUpdateProbe::kIid, probe.put_void()))) {
    probe.reset();
  }
  return probe;
}

// The instance's serial; 0 for none or another object.
inline uint32_t SerialOf(oru::IObject* instance) {
  const oru::objptr_t<IUpdateProbe> probe = ProbeOf(instance);
  return probe ? probe->Serial() : 0;
}

// The interface that only version 2 offers, as a new module version may bring.
struct IUpdateExtra : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e5d0002;

  virtual uint32_t Extra() = 0;

 protected:
  ~IUpdateExtra() = default;
};

struct IUpdateConstruct : ulm::IServiceConstruct {
  static constexpr oru::iid_t kIid = kConstructIid;

 protected:
  ~IUpdateConstruct() = default;
};

struct IUpdateSettings : ulm::IServiceSettings {
  static constexpr oru::iid_t kIid = kSettingsIid;

 protected:
  ~IUpdateSettings() = default;
};

inline constexpr uint32_t kUpdateSettingsSerid = 0x7e5d5e77;

// Full's settings; its construct and settings interfaces take and fill objects of this type.
struct UpdateSettings {
  uint32_t level = 0;
  oru::types::wstring_t label;
};
ORU_SER_DESCRIBE(UpdateSettings, kUpdateSettingsSerid, "UpdateSettings",
                 ORU_SER_FIELD(level, "level"), ORU_SER_FIELD(label, "label"));

}  // namespace oru_test::update_service
