// idata_storage_subscription.h - storage::IDataStorageSubscription, where a sink subscribes to
// the changes of the data storage at a path.
//
// After Subscribe the host reports every change of the storage at the path to the sink
// (IDataStorageEvents::OnDataStorageChanged) until the sink unsubscribes from that path. The
// host hands the subscription to the service manager as an argument; it has no interface id.
// The subscription does not count its sinks: a sink unsubscribes before it goes.
// Thread safety: Subscribe and Unsubscribe may be called from any thread; the host may report
// changes from any thread.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "storage/idata_storage_events.h"

namespace storage {

struct IDataStorageSubscription : oru::IObject {
  [[nodiscard]] virtual oru::ResultCode Subscribe(const oru::types::wstring_t& path,
                                                  IDataStorageEvents* sink) = 0;
  [[nodiscard]] virtual oru::ResultCode Unsubscribe(const oru::types::wstring_t& path,
                                                    IDataStorageEvents* sink) = 0;

 protected:
  ~IDataStorageSubscription() = default;
};

}  // namespace storage
