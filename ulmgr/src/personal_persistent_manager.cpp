// personal_persistent_manager.cpp - a service's persistent storage node and persistent data.

#include "ulmgr/src/personal_persistent_manager.h"

#include "helpers/key_value_storage/persistent_storage_adapter.h"
#include "oru/catch_all.h"
#include "oru/result.h"
#include "oru/text_conversion.h"
#include "oru/util/storage.h"
#include "tarvik/facade/ipersistent_data.h"
#include "ulmgr/src/personal_persistent_data.h"

namespace ulm::detail {

// Hands out persistence objects for named services, built on demand from two long-lived parts, the
// key-value database and the storage adapter. Both getters take the same course: refuse a null out
// pointer, clear it, build the object under a smart pointer and detach it to the caller as the
// last step. Nothing is cached here, so two requests for one name give two objects over the same
// node or the same records. An exception on the way becomes a code and leaves *out null.
oru::objptr_t<IPersistentManager> PersonalPersistentManager::Create(oru::IServiceLocator* host,
                                                                    kvs::KeyValueDatabase* database,
                                                                    oru::IStorage* adapter) {
  return oru::objptr_t<IPersistentManager>(new PersonalPersistentManager(host, database, adapter));
}

PersonalPersistentManager::PersonalPersistentManager(oru::IServiceLocator* host,
                                                     kvs::KeyValueDatabase* database,
                                                     oru::IStorage* adapter)
    : SimpleObjectBase(host), database_(database), adapter_(adapter) {}

oru::ResultCode PersonalPersistentManager::GetPersistentStorage(
    const oru::types::wstring_t& name, tarvik::helpers::IPersistentStorageReleaseCallback* callback,
    oru::IPersistentStorage** out) noexcept {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  try {
    oru::objptr_t<oru::IStorage> node;
    // A name that does not convert to narrow text throws before the adapter is touched.
    oru::util::helpers::OpenOrCreateChild(adapter_.get(), oru::ToNarrowString(name).c_str(),
                                          node.put());
    oru::objptr_t<oru::IPersistentStorage> storage(
        new tarvik::helpers::PersistentStorageAdapter(node.get(), callback));
    *out = storage.detach();
    return oru::kResultNoError;
  } catch (...) {
    return oru::ManageException({GetTracer(), nullptr});
  }
}

oru::ResultCode PersonalPersistentManager::GetPersistentData(
    const oru::types::wstring_t& name, tarvik::facade::IPersistentData** out) noexcept {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  try {
    // Making the object only computes its key prefix and reads no record, so a service that has
    // stored nothing yet also gets one.
    oru::objptr_t<tarvik::facade::IPersistentData> data(
        new PersonalPersistentData(GetServiceLocator(), database_.get(), name));
    *out = data.detach();
    return oru::kResultNoError;
  } catch (...) {
    return oru::ManageException({GetTracer(), nullptr});
  }
}

}  // namespace ulm::detail
