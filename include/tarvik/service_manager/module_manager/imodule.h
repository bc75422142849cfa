// imodule.h - one framework module (a loaded library) as the module manager hands it out.
//
// The library stays loaded at least while any reference to the module is held; addresses found
// through GetProcAddress are valid only as long as the caller holds one. GetProcAddress answers
// 0 with the address of the exported symbol, or the code of the platform's error (0x80010107
// for a missing symbol) with *address untouched; a null name or out pointer gives 0x80000046.
// Thread safety: every member may be called from any thread.

#pragma once

#include "oru/iobject.h"

namespace tarvik::service_manager::module_manager {

struct IModule : oru::IObject {
  static constexpr oru::iid_t kIid = 0xeafc7705;

  [[nodiscard]] virtual oru::ResultCode GetProcAddress(const char* name, void** address) = 0;

 protected:
  ~IModule() = default;
};

}  // namespace tarvik::service_manager::module_manager
