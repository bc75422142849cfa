// counted.h - what the tests know of counted_module.dll.
//
// The module's objects count themselves; its oruCanUnloadModule answers 0 only while none is
// alive. Should the library ever be unmapped with an object alive, it aborts the process, so a
// test that lets a module manager unload a module in use fails loudly.

#pragma once

#include <cstdint>

#include "oru/iobject.h"

namespace counted {

struct ICounted : oru::IObject {
  static constexpr oru::iid_t kIid = 0x434e5431;

  // kPingAnswer; runs code of the library, so it crashes when the library is gone.
  virtual uint32_t Ping() = 0;

 protected:
  ~ICounted() = default;
};

inline constexpr oru::clsid_t kCountedClsid = 0x434e5401;
inline constexpr uint32_t kPingAnswer = 0x50494e47;

}  // namespace counted
