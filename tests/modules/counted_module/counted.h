// counted.h - what the tests know of counted_module.dll.
//
// Its one class answers IProbeA with kFirstAnswer, as the probe module does (A runs code of the
// library, so it crashes when the library is gone). The module's objects count themselves; its
// oruCanUnloadModule answers 0 only while none is alive. Should the library ever be unmapped with
// an object alive, it aborts the process, so a test that lets a module manager unload a module in
// use fails loudly.

#pragma once

#include "oru/iobject.h"
#include "tests/modules/probe_module/probe_module.h"

namespace oru_test {

inline constexpr oru::clsid_t kCountedClsid = 0x434e5401;

}  // namespace oru_test
