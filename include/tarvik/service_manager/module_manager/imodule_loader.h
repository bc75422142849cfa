// imodule_loader.h - loading framework modules through the module manager, and the manager's
// class id.
//
// LoadModule loads the library at the full wide path ("\" or "/" separators) and hands out its
// module with one reference for the caller. The same library asked for twice, by any path that
// names it, gives the same module. A library that cannot be loaded gives the code of the
// platform's error (0x80010102 for a missing file, 0x80010103 for a missing folder on the way)
// and leaves *out untouched; a null out pointer gives 0x80000046.
// Thread safety: every member may be called from any thread.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "tarvik/service_manager/module_manager/imodule.h"

namespace tarvik::service_manager::module_manager {

// The module manager of this library (oruGetObjectFactory), created for IModuleLoader.
inline constexpr oru::clsid_t kModuleManagerClsid = 0x7391fddd;

struct IModuleLoader : oru::IObject {
  static constexpr oru::iid_t kIid = 0xcb05a645;

  [[nodiscard]] virtual oru::ResultCode LoadModule(const oru::types::wstring_t& path,
                                                   IModule** out) = 0;

 protected:
  ~IModuleLoader() = default;
};

}  // namespace tarvik::service_manager::module_manager
