// update_product.h - a product with one update category, as the end-to-end update suite and its
// crash child run it: a folder with the category's data storage (a folder storage holding the
// configuration and update_service.dll), an empty bases folder and the shadow folder; a host
// with the categories provider, the storage factory, the data-storage subscription, an
// update-events source, the service module's XML storage factory and a real module manager; and
// a service manager initialised over it with Init2 and IDataStorageHandler::Initialize, whose
// locator the host's locator reaches as a product's facade arranges.
//
// The category's files lie either in its data storage (the manager learns of changes from the
// storage) or in the bases folder (the host's updater reports installed updates); the storage
// is subscribed only in the first form.
// An installer's step (Install) writes a build of update_service.dll into the storage under a
// temporary name and renames it, so the storage always holds a whole file. ReportChange tells
// the manager through the subscription, as the host's storage does.
// Failures are result codes (0 on success); nothing here asserts, so the crash child can use it
// (the makers of the XML storage factory and the module manager that it shares with the tests
// only report a failed creation).
// Thread safety: Start, Stop and the destructor belong to one thread; Install, ReportChange,
// the lookups and Collect may run on several at once, as the manager's calls may.
// Ownership: the destructor shuts the manager down and releases it, then the control (when one
// was made), so a caller releases every instance it holds first.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "oru/iweak_service_ptr.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "stand_ins/host/data_storage.h"
#include "stand_ins/host/data_storage_subscription.h"
#include "stand_ins/host/storage_factory.h"
#include "stand_ins/host/update_events_source.h"
#include "stand_ins/host/updateable_categories_provider.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "tests/modules/update_v1/update_service.h"
#include "tests/support/temp_folder.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "tests/ulmgr/src/update_modules.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace oru_test {

inline constexpr char16_t kUpdateModuleFile[] = u"update_service.dll";
inline constexpr char16_t kUpdateConfigFile[] = u"update.ulm";
inline constexpr oru::service_key_t kUpdateEventsKey = 0x7e5c0402;

// The storage's configuration: Full under its class id and Plain, both from update_service.dll
// of the storage, in the update category.
std::string UpdateStorageConfig();
// The bytes of a file, or nothing when it cannot be read.
std::string FileBytes(const std::string& native_path);

enum class UpdateFiles { kInStorage, kInBasesFolder };

class UpdateProduct {
 public:
  // In a new temporary folder, or in the folder given (which outlives the product).
  explicit UpdateProduct(const std::string& folder = "", bool with_control = true,
                         UpdateFiles files = UpdateFiles::kInStorage);
  ~UpdateProduct();
  UpdateProduct(const UpdateProduct&) = delete;
  UpdateProduct& operator=(const UpdateProduct&) = delete;

  // Writes the storage's configuration and installs the build ("v1", "v2", "v2_unloadable").
  void Prepare(const std::string& build);
  void Install(const std::string& build);
  // Writes a file of the category (storage or bases folder).
  void WriteFile(const std::string& name, const std::string& bytes);
  // The native path of a file of the category.
  std::string CategoryFile(const std::string& name) const;
  // A new manager over the product: Init2, then, for files in the storage, Initialize with the
  // subscription.
  oru::ResultCode Start();
  // Tells the manager that the files changed in the storage (kind 2 unless given), through the
  // subscription; the first sink's answer.
  oru::ResultCode ReportChange(const std::vector<std::u16string>& names, uint32_t kind = 2);
  // Reports an installed update of the category through the host's update-events source: the
  // changed files (status 1), then the unchanged ones (status 0); the first sink's answer.
  oru::ResultCode ReportInstalled(const std::vector<std::u16string>& changed,
                                  const std::vector<std::u16string>& unchanged = {});
  // Shuts the manager down and releases it (nothing when there is none).
  oru::ResultCode Stop();

  // The service's IUpdateProbe through the manager's locator, or null.
  oru::objptr_t<update_service::IUpdateProbe> Probe(oru::service_key_t key);
  // Version() of the service's current instance; 0 when there is none.
  uint32_t VersionOf(oru::service_key_t key);
  oru::objptr_t<oru::IWeakServicePtr> WeakProbe(oru::service_key_t key);
  // One collection of unused services, then the module manager's garbage (no unload delay).
  oru::ResultCode Collect();

  std::string Native(const std::string& name) const { return folder_ + "/" + name; }
  std::u16string Wide(const std::string& name) const;
  std::u16string StoragePath() const { return Wide("storage"); }
  // The names in the shadow folder, sorted; and those of them mapped into this process.
  std::vector<std::string> ShadowFiles() const;
  std::vector<std::string> LoadedShadowFiles() const;

  ulm::detail::ULMgr_Impl::Self* manager() const { return manager_; }
  IUpdateControl* control() const { return modules_ ? modules_->control() : nullptr; }
  UpdateModules* modules() const { return modules_.get(); }

  UlmHost host;

 private:
  std::unique_ptr<TempFolder> temp_;
  std::string folder_;
  UpdateFiles files_;
  std::unique_ptr<UpdateModules> modules_;
  oru::objptr_t<oru::IXmlStorageFactory> xml_;
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> module_manager_;
  oru::objptr_t<stand_in::host::UpdateableCategoriesProvider> categories_;
  oru::objptr_t<stand_in::host::StorageFactory> storages_;
  oru::objptr_t<stand_in::host::DataStorageSubscription> subscription_;
  oru::objptr_t<stand_in::host::UpdateEventsSource> events_;
  oru::objptr_t<stand_in::host::FolderDataStorage> storage_;
  ulm::detail::ULMgr_Impl::Self* manager_ = nullptr;
};

}  // namespace oru_test
