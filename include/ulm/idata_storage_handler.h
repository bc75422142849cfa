// idata_storage_handler.h - ulm::IDataStorageHandler, the data storages of the update
// categories brought into and out of the service manager.
//
// Initialize opens the data storage of every update category, subscribes the manager to its
// changes through the subscription and reads the configuration it holds; Deinitialize
// unsubscribes every storage that Initialize subscribed. The subscription is not kept.
// Thread safety: called by the host's start-up and shutdown sequence, on one thread.

#pragma once

#include "oru/iobject.h"

namespace storage {
struct IDataStorageSubscription;
}  // namespace storage

namespace ulm {

struct IDataStorageHandler : oru::IObject {
  static constexpr oru::iid_t kIid = 0x5078c43f;

  [[nodiscard]] virtual oru::ResultCode Initialize(
      storage::IDataStorageSubscription* subscription) = 0;
  [[nodiscard]] virtual oru::ResultCode Deinitialize(
      storage::IDataStorageSubscription* subscription) = 0;

 protected:
  ~IDataStorageHandler() = default;
};

}  // namespace ulm
