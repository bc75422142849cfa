// ulmgr_impl_data_storages.cpp - the data storages of the update categories
// (ulm::IDataStorageHandler): opened through the host's storage factory, subscribed for
// changes, and read for the configuration that each holds.

#include <utility>

#include "helpers/common/exception.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "storage/idata_storage_subscription.h"
#include "storage/istorage_factory.h"
#include "ulmgr/src/config_parser/config.h"
#include "ulmgr/src/ulmgr_impl.h"
#include "updater/iupdateable_categories_provider.h"

namespace ulm::detail {

namespace {

using oru::types::vector_t;
using oru::types::wstring_t;

// Opens one data storage for each update category that has a path, subscribes this object to its
// changes and loads the component records found in it. Initialize does this in two passes: all
// storages are opened and subscribed first, then they are parsed under update_lock_ and their
// records are added to the database and to config_records_. The paths kept in data_storage_paths_
// are what Deinitialize later uses to unsubscribe.
constexpr char kSource[] = "ulmgr_impl";
constexpr int32_t kCategoriesLine = 152;
constexpr int32_t kStorageFactoryLine = 156;
constexpr int32_t kCreateStorageLine = 169;
constexpr int32_t kSubscribeLine = 171;

[[noreturn]] void ThrowForPath(const char16_t* message, const wstring_t& path, oru::ResultCode code,
                               int32_t line) {
  oru::detail::ThrowAt(tarvik::helpers::NamedObjectError(message, path, code), kSource, line);
}

}  // namespace

oru::ResultCode ULMgr_Impl::Initialize(storage::IDataStorageSubscription* subscription) {
  if (!subscription) return oru::kResultInvalidArgument;
  try {
    InitializeDataStorages(subscription);
    // Runs only after InitializeDataStorages has returned, so an exception there leaves the module
    // storages in place.
    database_.ClearModuleStorages();
    return oru::kResultNoError;
  } catch (...) {
    return HandleFailure("IDataStorageHandler::Initialize failed");
  }
}

void ULMgr_Impl::InitializeDataStorages(storage::IDataStorageSubscription* subscription) {
  oru::IServiceLocator* host = GetServiceLocator();
  oru::objptr_t<updater::IUpdateableCategoriesProvider> provider;
  // A host without the categories provider is traced but is not an error: Initialize still
  // succeeds, with no storage opened. Once there is a provider, failing to list the categories
  // does throw.
  if (oru::Failed(host->GetInterface(updater::IUpdateableCategoriesProvider::kIid, 0,
                                     provider.put_void())) ||
      !provider) {
    oru::Trace(GetTracer(), oru::kTraceError,
               "Failed to get updater::IUpdateableCategoriesProvider");
    return;
  }
  vector_t<wstring_t> categories;
  ThrowIfFailed(provider->GetCategories(&categories), kCategoriesLine);
  oru::objptr_t<storage::IStorageFactory> factory;
  ThrowIfFailed(host->GetInterface(storage::IStorageFactory::kIid, 0, factory.put_void()),
                kStorageFactoryLine);

  vector_t<oru::objptr_t<storage::IDataStorage>> opened;
  for (const wstring_t& category : categories) {
    wstring_t path;
    // A category without a path is passed over. With categories A, B and C where B has none, two
    // storages are opened and parsed.
    if (oru::Failed(provider->GetStoragePath(category, &path))) continue;
    oru::objptr_t<storage::IDataStorage> storage;
    const oru::ResultCode created = factory->CreateStorage(path, 0, storage.put());
    if (oru::Failed(created)) {
      ThrowForPath(u"Can't create storage with storage path", path, created, kCreateStorageLine);
    }
    const oru::ResultCode subscribed =
        subscription->Subscribe(path, static_cast<storage::IDataStorageEvents*>(this));
    if (oru::Failed(subscribed)) {
      ThrowForPath(u"Can't subscribe with storage path", path, subscribed, kSubscribeLine);
    }
    // The path is recorded only after Subscribe succeeded, so Deinitialize does not try to undo a
    // subscription that was never made. If a later category throws, the earlier paths are still
    // here to be unsubscribed.
    data_storage_paths_.push_back(path);
    database_.SetStorageForPath(category, path, storage.get());
    opened.push_back(std::move(storage));
  }
  // With no path recorded there is nothing to parse, and data_storages_ is not set.
  if (data_storage_paths_.empty()) return;

  // A storage subscribed above may report a change at once: its update run reads and replaces
  // the records and reads the flag under the update lock, so it waits for the whole set.
  platform::MutexLock guard(update_lock_);
  for (const oru::objptr_t<storage::IDataStorage>& storage : opened) {
    // Each storage gets its own list, because the records are registered together with the storage
    // they came from.
    ComponentRecords records;
    try {
      Config::ParseStorage(
          {database_.Tracer(), &records, xml_storage_factory_.get(), storage.get(), nullptr},
          dependencies_switch_);
    } catch (const oru::ResultCodeException& error) {
      // A storage without components is kept subscribed; it contributes no configuration.
      if (error.GetResultCode() == oru::kResultNotFound) continue;
      // Any other code ends the whole pass, leaving the remaining storages unparsed and
      // data_storages_ not set by this call.
      throw;
    }
    // Registration comes before the loop below, which moves the records out and leaves this list
    // with emptied elements.
    database_.RegisterComponents(records, storage.get());
    for (ComponentRecord& record : records) config_records_.push_back(std::move(record));
  }
  // Set last and still under the lock, so a run that takes the lock and sees the flag also finds
  // the records of all storages.
  data_storages_.store(true);
}

oru::ResultCode ULMgr_Impl::Deinitialize(storage::IDataStorageSubscription* subscription) {
  if (!subscription) return oru::kResultInvalidArgument;
  try {
    // A path that fails to unsubscribe is traced and the loop goes on to the rest, so one failure
    // does not keep the others subscribed. The operation still returns kResultNoError.
    for (const wstring_t& path : data_storage_paths_) {
      const oru::ResultCode code =
          subscription->Unsubscribe(path, static_cast<storage::IDataStorageEvents*>(this));
      if (oru::Failed(code)) {
        oru::Trace(GetTracer(), oru::kTraceError,
                   "storage::IDataStorageSubscription::Unsubscribe failed: ",
                   oru::trace::Hex32{static_cast<uint32_t>(code)});
      }
    }
    return oru::kResultNoError;
  } catch (...) {
    return HandleFailure("IDataStorageHandler::Deinitialize failed");
  }
}

}  // namespace ulm::detail
