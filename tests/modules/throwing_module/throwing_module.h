// throwing_module.h - what the tests know of throwing_module.dll.

#pragma once

#include "oru/iobject.h"
#include "oru/result.h"

namespace oru_test {

// Creates an oru::IServiceLocator whose GetInterface throws a tarvik::helpers::NamedObjectError
// "Can't open persistent storage" for the object "settings" with kCode, which has a nested
// oru::SystemException "Can't get interface" with 0x80000001.
inline constexpr oru::clsid_t kThrowingLocatorClsid = 0x7e570001;
inline constexpr oru::ResultCode kCode = oru::kResultNotFound;

}  // namespace oru_test
