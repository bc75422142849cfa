// probe_module.h - the class ids of probe_module.dll and what its objects answer, shared with
// the tests.
//
// TwoInterfaces answers IProbeA (also for id 0) and IProbeB; ThrowingConstructor throws from its
// constructor with kProbeConstructorResult; FailingFinalConstruct fails its final construction
// step with kProbeFinalConstructResult; SimpleFactory lives on the general heap and answers
// IProbeA.

#pragma once

#include "oru/result.h"
#include "tests/support/probe_interfaces.h"

namespace oru_test {

inline constexpr oru::clsid_t kTwoInterfacesClsid = 0x50524301;
inline constexpr oru::clsid_t kThrowingConstructorClsid = 0x50524302;
inline constexpr oru::clsid_t kFailingFinalConstructClsid = 0x50524303;
inline constexpr oru::clsid_t kSimpleFactoryClsid = 0x50524304;

inline constexpr int kFirstAnswer = 0x1111;   // IProbeA::A
inline constexpr int kSecondAnswer = 0x2222;  // IProbeB::B
inline constexpr oru::ResultCode kProbeConstructorResult = oru::kResultInsufficientResources;
inline constexpr oru::ResultCode kProbeFinalConstructResult = oru::kResultInvalidState;

}  // namespace oru_test
