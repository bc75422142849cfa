// counted.h - what the tests know of counted_module.dll.
//
// Its one class answers probe::IProbeFirst (First runs code of the library, so it crashes when
// the library is gone). The module's objects count themselves; its oruCanUnloadModule answers 0
// only while none is alive. Should the library ever be unmapped with an object alive, it aborts
// the process, so a test that lets a module manager unload a module in use fails loudly.

#pragma once

#include "oru/iobject.h"
#include "tests/modules/probe_module/probe_interfaces.h"

namespace counted {

inline constexpr oru::clsid_t kCountedClsid = 0x434e5401;

}  // namespace counted
