// sample_services.h - the classes of sample_services.dll, the test module whose services the
// sample configuration describes (tests/data/configurations/sample/services.ulm), and what its
// objects answer.
//
//   Greeter  IProbeA: A() gives kGreeterAnswer.
//   Counter  IProbeB: B() gives the instance's serial number, 1 for the first instance made in
//            the module, so that tests can tell prototype instances apart.
//   Relay    IProbeA: A() asks its own locator for IProbeA of the greeter's service key and
//            gives that answer plus 1 (kResultNotFound when the locator has none).
// Each is made with its creator's locator, which must give an allocator and a tracer.

#pragma once

#include "oru/iservice_locator.h"
#include "tests/support/probe_interfaces.h"

namespace oru_test::sample_services {

inline constexpr oru::clsid_t kGreeterClsid = 0x5a3e0001;
inline constexpr oru::clsid_t kCounterClsid = 0x5a3e0002;
inline constexpr oru::clsid_t kRelayClsid = 0x5a3e0003;

// Service keys of the sample configuration: the greeter's is its class id.
inline constexpr oru::service_key_t kGreeterKey = kGreeterClsid;
inline constexpr oru::service_key_t kCounterKey = 0x5a3e1002;
inline constexpr oru::service_key_t kRelayKey = 0x5a3e1003;

inline constexpr int kGreeterAnswer = 0x6001;

}  // namespace oru_test::sample_services
