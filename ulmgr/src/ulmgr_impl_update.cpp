// ulmgr_impl_update.cpp - the update entry points of the service manager: a caller's list of
// updated files, an installed update reported by the host's updater, a changed data storage;
// and DoUpdate, which re-reads the updated files and hands the old and the new configuration to
// the updater.

#include "helpers/common/exception.h"
#include "helpers/common/path.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/config_parser/config.h"
#include "ulmgr/src/ulmgr_impl.h"
#include "ulmgr/src/update_files.h"
#include "ulmgr/src/update_paths.h"
#include "ulmgr/src/updater.h"

namespace ulm::detail {

namespace {

constexpr char kSource[] = "ulmgr_impl";
constexpr int32_t kNoProviderLine = 668;
constexpr char kNoProvider[] = "Failed to get updater::IUpdateableCategoriesProvider";

void TraceCategory(oru::ITracer* tracer, const ulm::UpdateCategory& category) {
  oru::Trace(tracer, oru::kTraceProgress, "CheckInstalledComponent: ", category.name);
  oru::Trace(tracer, oru::kTraceProgress,
             "CheckInstalledComponent files: ", JoinFileNames(category));
}

// Where the updated files lie in the file system, for the check of symbolic links: the bases
// folder, or the changed storage's path when that is a folder.
oru::types::wstring_t FolderOfUpdatedFiles(const oru::types::wstring_t& bases_folder,
                                           const storage::IDataStorage* storage,
                                           const storage::DataStorageChange* change) {
  if (!storage) return bases_folder;
  if (change && tarvik::helpers::Path::IsAbsolute(change->storage_path))
    return change->storage_path;
  return {};
}

}  // namespace

oru::ResultCode ULMgr_Impl::Update(const oru::types::vector_t<ulm::UpdateCategory>& categories) {
  return Guarded("Update failed", [&] { DoUpdate(categories, nullptr, nullptr); });
}

oru::ResultCode ULMgr_Impl::OnUpdateInstalled(const updater::UpdateInfo& update) {
  return Guarded("Update failed", [&] {
    UpdateCategories categories;
    categories.push_back(CategoryOfInstalledUpdate(update));
    TraceCategory(GetTracer(), categories.front());
    DoUpdate(categories, nullptr, nullptr);
  });
}

oru::ResultCode ULMgr_Impl::OnDataStorageChanged(storage::IDataStorage* storage,
                                                 const storage::DataStorageChange* change) {
  return Guarded("ULMgr_Impl::DoUpdate failed", [&] {
    UpdateCategories categories;
    categories.push_back(CategoryOfStorageChange(change));
    TraceCategory(GetTracer(), categories.front());
    DoUpdate(categories, storage, change);
  });
}

void ULMgr_Impl::DoUpdate(const oru::types::vector_t<ulm::UpdateCategory>& categories,
                          storage::IDataStorage* new_storage,
                          const storage::DataStorageChange* change) {
  platform::MutexLock guard(update_lock_);
  DoUpdateUnlocked(categories, new_storage, change);
}

void ULMgr_Impl::DoUpdateUnlocked(const oru::types::vector_t<ulm::UpdateCategory>& categories,
                                  storage::IDataStorage* new_storage,
                                  const storage::DataStorageChange* change) {
  // After Shutdown the database is finalized: a run would rebuild services nobody releases.
  if (shutdown_requested_.load() != 0) {
    oru::Trace(GetTracer(), oru::kTraceError, "Update after Shutdown: refused");
    ORU_THROW(tarvik::helpers::Exception(u"Update after Shutdown", oru::kResultInvalidState));
  }
  const PathList updated_files = UpdatedFileNames(categories);
  if (updated_files.empty()) {
    if (!new_storage) {
      oru::Trace(GetTracer(), oru::kTraceProgress, "Empty update without new storage: skipping");
      return;
    }
    oru::Trace(GetTracer(), oru::kTraceProgress, "Empty update");
  }
  CheckUpdateFiles(updated_files, FolderOfUpdatedFiles(bases_folder_, new_storage, change),
                   GetTracer());

  ComponentRecords new_records(config_records_);
  DropRecordsOfFiles(new_records, updated_files);
  try {
    if (new_storage) {
      Config::ParseStorage({database_.Tracer(), &new_records, xml_storage_factory_.get(),
                            new_storage, &updated_files},
                           dependencies_switch_);
    } else {
      PathList paths;
      paths.push_back(bases_folder_);
      (void)Config::ParsePaths(paths, {GetTracer(), xml_storage_factory_.get()},
                               dependencies_switch_, &updated_files, new_records);
    }
  } catch (const oru::ResultCodeException& error) {
    // Files that yield no component are gone from the configuration: the updater removes them.
    if (error.GetResultCode() != oru::kResultNotFound) throw;
  }

  oru::objptr_t<updater::IUpdateableCategoriesProvider> provider;
  if (data_storages_.load()) {
    if (oru::Failed(database_.HostLocator()->GetInterface(
            updater::IUpdateableCategoriesProvider::kIid, 0, provider.put_void())) ||
        !provider) {
      oru::Trace(GetTracer(), oru::kTraceError, kNoProvider);
      oru::detail::ThrowAt(tarvik::helpers::Exception(u"Failed to get "
                                                      u"updater::IUpdateableCategoriesProvider",
                                                      oru::kResultInvalidState),
                           kSource, kNoProviderLine);
    }
  }

  UpdateRequest request;
  request.database = &database_;
  request.old_records = &config_records_;
  request.new_records = &new_records;
  request.categories = &categories;
  request.new_storage_or_null = new_storage;
  request.change_or_null = change;
  request.provider_or_null = provider.get();
  Updater::DoUpdate(request);
  // A move cannot fail: the records always match what the committed run built.
  config_records_ = std::move(new_records);
}

}  // namespace ulm::detail
