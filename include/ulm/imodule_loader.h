// imodule_loader.h - ulm::IModule and ulm::IModuleLoader, framework modules loaded through the
// service manager (from a shadow copy where shadow copies are on).
//
// LoadModule loads the module file at the path and hands out its module with one reference for
// the caller; the second argument is not used. IModule::GetProcAddress finds an exported symbol
// by its narrow name; the address stays valid while the caller holds the module. A failure
// leaves *out untouched.
// Thread safety: every member may be called from any thread.

#pragma once

#include <cstdint>

#include "oru/iobject.h"

namespace ulm {

struct IModule : oru::IObject {
  static constexpr oru::iid_t kIid = 0x4c36d1ab;

  [[nodiscard]] virtual oru::ResultCode GetProcAddress(const char* name, void** out) = 0;

 protected:
  ~IModule() = default;
};

struct IModuleLoader : oru::IObject {
  static constexpr oru::iid_t kIid = 0x3c3faf4e;

  [[nodiscard]] virtual oru::ResultCode LoadModule(const char16_t* path, uint32_t unused,
                                                   IModule** out) = 0;

 protected:
  ~IModuleLoader() = default;
};

}  // namespace ulm
