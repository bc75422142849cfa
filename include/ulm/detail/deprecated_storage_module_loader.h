// deprecated_storage_module_loader.h - ulm::detail::DEPRECATED_IStorageModuleLoader, the older
// form of IStorageAccessor::LoadModule, kept for callers that still ask for it.
//
// LoadModule (path, storage, out) is IStorageAccessor::LoadModule (path, storage, no search,
// out).
// Thread safety: any thread.

#pragma once

#include "oru/iobject.h"
#include "ulm/imodule_loader.h"

namespace storage {
struct IDataStorage;
}  // namespace storage

namespace ulm::detail {

struct DEPRECATED_IStorageModuleLoader : oru::IObject {
  static constexpr oru::iid_t kIid = 0x3242cf7d;

  [[nodiscard]] virtual oru::ResultCode LoadModule(const char16_t* path,
                                                   storage::IDataStorage* storage,
                                                   IModule** out) = 0;

 protected:
  ~DEPRECATED_IStorageModuleLoader() = default;
};

}  // namespace ulm::detail
