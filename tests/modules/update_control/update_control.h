// update_control.h - what the tests know of update_control.dll: the control of the update
// suite's test modules, with a failure switch per point of an update and a log of every call.
//
// A test creates the control (kUpdateControlClsid; memory from the general heap), registers it
// with the host's locator under kUpdateControlKey, and sets switches. The instances of
// update_service.dll (every build) ask their creator's locator for it and report each call
// through Report, which logs the call and answers what the matching switch says: the answer is
// what the instance's call returns (a failure code, or a verdict of VerifyUpdate). The most
// specific switch wins: the one for (version, class), then (version, any class), then (any
// version, class), then (any, any); without one the answer is 0. kDestruction is only logged.
//
// The control is also a service handler (GetHandler) for tests that install one: CreateService
// answers the switch with no instance (so the service's module makes it), ConfigureService and
// OnUpdate the switch; each is logged with the instance it is given (for OnUpdate the new one,
// the old one in `other`).
//
// The control lives in its own module, so its state is one for every build and copy of
// update_service.dll. Thread safety: every member may be called from any thread; one lock guards
// the switches and the log, and no call leaves the control while it is held.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/types/basic_string.h"
#include "ulm/iservice_handler.h"

namespace oru_test::update_control {

inline constexpr oru::clsid_t kUpdateControlClsid = 0x5a4d0c01;
inline constexpr oru::service_key_t kUpdateControlKey = 0x5a4d0c00;

enum class UpdatePoint : uint32_t {
  kFactory = 1,   // the module's oruGetObjectFactory, for the class asked
  kConstruction,  // an instance's final construction step: a failure fails CreateInstance
  kDestruction,   // logged only
  kSetStorage,    // IStorageObjectState::SetStorage
  kConstruct,     // the construct interface
  kSetSettings,   // the settings interface
  kGetSettings,
  kVerify,  // IObjectState
  kInit,
  kVerifyUpdate,  // IUpdateDelegate
  kHandleUpdate,
  kRollbackUpdate,
  kStorageVerifyUpdate,  // IStorageUpdateDelegate
  kStorageHandleUpdate,
  kStorageRollbackUpdate,
  kCreateService,  // the control as a service handler
  kConfigureService,
  kOnUpdate,
};

// One logged call.
struct UpdateEvent {
  UpdatePoint point = UpdatePoint::kFactory;
  uint32_t version = 0;        // of the instance; 0 where there is none
  oru::clsid_t clsid = 0;      // of the instance, or the class asked of the factory
  uint32_t serial = 0;         // IUpdateProbe::Serial of the instance; 0 where there is none
  uint32_t other = 0;          // serial of the other instance given (Verify, Init, OnUpdate), or 0
  oru::service_key_t key = 0;  // the handler's service key
  uint32_t value = 0;          // categories or changed entries of an update; a settings level
  oru::ResultCode answer = 0;
  // The first category's name, the changed storage's path, or a settings label.
  oru::types::wstring_t text;
};

struct IUpdateControl : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e5d0c01;

  // version and clsid 0 stand for any.
  virtual void SetSwitch(UpdatePoint point, uint32_t version, oru::clsid_t clsid,
                         oru::ResultCode answer) = 0;
  virtual void ClearSwitches() = 0;

  virtual uint32_t EventCount() = 0;
  // 0x80000046 for an index past the log or a null out.
  [[nodiscard]] virtual oru::ResultCode GetEvent(uint32_t index, UpdateEvent* out) = 0;
  virtual void ClearEvents() = 0;
  // Instances whose construction was reported and whose destruction was not, of one version
  // (0: of all); not reset by ClearEvents.
  virtual int32_t LiveInstances(uint32_t version) = 0;

  [[nodiscard]] virtual oru::ResultCode GetHandler(ulm::IServiceHandler** out) = 0;

  // For the test module: a serial for a new instance, and the report of one call, which answers
  // the switch (event.answer is ignored).
  virtual uint32_t NextSerial() = 0;
  [[nodiscard]] virtual oru::ResultCode Report(const UpdateEvent& event) = 0;

 protected:
  ~IUpdateControl() = default;
};

}  // namespace oru_test::update_control
