// shadow_module.h - ShadowModule, a module loaded through the service manager from its shadow
// copy and handed to a caller outside (ulm::IModule).
//
// Each ShadowModule has a module entry of its own and one usage of it, which keeps the library
// loaded while the object lives. Two of them over one module share its shadow copy (an existing
// copy is used again) and, through the module manager, its library.
// Thread safety: every member may be called from any thread; GetProcAddress holds the entry's
// usage lock around the forwarded call.
// Ownership: made as oru::Object<ShadowModule, oru::LocatorObjectFactory> (count 1 at creation);
// keeps the locator, allocator and tracer it was made with, and its usage.

#pragma once

#include <memory>

#include "helpers/common/memory_label.h"
#include "oru/interface_list.h"
#include "oru/iservice_locator.h"
#include "oru/object.h"
#include "oru/service_strategy.h"
#include "storage/idata_storage.h"
#include "ulm/imodule_loader.h"
#include "ulmgr/src/module_entry.h"

namespace ulm::detail {

class Database;

class ShadowModule : public tag<0x53484d44>,  // 'SHMD'
                     public ulm::IModule,
                     public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<ulm::IModule>;
  using Self = oru::Object<ShadowModule, oru::LocatorObjectFactory>;

  explicit ShadowModule(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}
  ShadowModule(const ShadowModule&) = delete;
  ShadowModule& operator=(const ShadowModule&) = delete;
  ~ShadowModule();

  // Loads the module at the path (below the base folder when one is given; in the storage, or
  // the file system when none) from its shadow copy, without resolving its factory, and keeps
  // one usage of it in place of the one held before. The entry forgets the storage once the
  // copy is made. Throws what the load throws; the former usage then stays.
  void Attach(Database& database, const char16_t* base_folder, const char16_t* path,
              bool search_other_places, storage::IDataStorage* storage);

  // The module manager's answer for the symbol, unchanged; 0x8000006b before Attach.
  oru::ResultCode GetProcAddress(const char* name, void** out) override;

 private:
  std::unique_ptr<ModuleUsage> usage_;
};

}  // namespace ulm::detail
