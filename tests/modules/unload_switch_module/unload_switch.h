// unload_switch.h - what the tests know of unload_switch_module.dll.
//
// The module's oruCanUnloadModule answers what the test last set through its switch object
// (0, "may be unloaded", until then), whatever objects are alive, and counts its calls. The
// state lives in the loaded library: a copy of the file under another name is a library of its
// own with its own state.

#pragma once

#include <cstdint>

#include "oru/iobject.h"

namespace oru_test {

struct IUnloadSwitch : oru::IObject {
  static constexpr oru::iid_t kIid = 0x554e4c31;

  // The answer of oruCanUnloadModule from now on.
  virtual void SetAnswer(oru::ResultCode answer) = 0;
  // How often oruCanUnloadModule has been called since the library was loaded.
  virtual uint32_t Calls() = 0;

 protected:
  ~IUnloadSwitch() = default;
};

inline constexpr oru::clsid_t kUnloadSwitchClsid = 0x554e4c01;

}  // namespace oru_test
