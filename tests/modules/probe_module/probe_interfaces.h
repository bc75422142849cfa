// probe_interfaces.h - the interfaces and class ids of probe_module.dll, shared with the tests.
//
// TwoInterfaces answers IProbeFirst (also for id 0) and IProbeSecond; ThrowingConstructor throws
// from its constructor; FailingFinalConstruct fails its final construction step with
// kProbeFinalConstructResult; SimpleFactory lives on the general heap and answers IProbeFirst.

#pragma once

#include "oru/iobject.h"
#include "oru/result.h"

namespace probe {

struct IProbeFirst : oru::IObject {
  static constexpr oru::iid_t kIid = 0x50524f31;
  virtual uint32_t First() = 0;

 protected:
  ~IProbeFirst() = default;
};

struct IProbeSecond : oru::IObject {
  static constexpr oru::iid_t kIid = 0x50524f32;
  virtual uint32_t Second() = 0;

 protected:
  ~IProbeSecond() = default;
};

inline constexpr oru::clsid_t kTwoInterfacesClsid = 0x50524301;
inline constexpr oru::clsid_t kThrowingConstructorClsid = 0x50524302;
inline constexpr oru::clsid_t kFailingFinalConstructClsid = 0x50524303;
inline constexpr oru::clsid_t kSimpleFactoryClsid = 0x50524304;

inline constexpr uint32_t kFirstAnswer = 0x1111;
inline constexpr uint32_t kSecondAnswer = 0x2222;
inline constexpr oru::ResultCode kProbeConstructorResult = oru::kResultInsufficientResources;
inline constexpr oru::ResultCode kProbeFinalConstructResult = oru::kResultInvalidState;

}  // namespace probe
