// data_storage_subscription.h - the host's data-storage subscription
// (storage::IDataStorageSubscription), and the reports of changed storages that tests send
// through it.
//
// Sinks subscribe per storage path (sink_list.h for the codes). Notify reports a change to every
// sink of the path, in subscription order, outside the lock, and gives their answers. Tests can
// make the subscription of one path answer a chosen failure.
// Thread safety: every member may be called from any thread; mutex_ guards the failures.
// Ownership: counted, on the general heap (Create gives the first reference); sinks are not
// counted while subscribed.

#pragma once

#include <map>
#include <string>
#include <vector>

#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "stand_ins/host/sink_list.h"
#include "storage/idata_storage_subscription.h"

namespace stand_in::host {

class DataStorageSubscription final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, storage::IDataStorageSubscription> {
 public:
  static oru::objptr_t<DataStorageSubscription> Create();

  // From now on subscribing to the path answers the code (0: works again).
  void FailSubscribe(const std::u16string& path, oru::ResultCode code);
  // The sinks subscribed to the path.
  size_t SinkCount(const std::u16string& path) const;
  // Reports the change of the storage at the path; the answers of its sinks in their order.
  std::vector<oru::ResultCode> Notify(const std::u16string& path, storage::IDataStorage* storage,
                                      const storage::DataStorageChange& change);

  oru::ResultCode Subscribe(const oru::types::wstring_t& path,
                            storage::IDataStorageEvents* sink) override;
  oru::ResultCode Unsubscribe(const oru::types::wstring_t& path,
                              storage::IDataStorageEvents* sink) override;

 private:
  DataStorageSubscription() = default;

  SinkList<storage::IDataStorageEvents> sinks_;
  mutable platform::Mutex mutex_;
  std::map<std::u16string, oru::ResultCode> failures_ ORU_GUARDED_BY(mutex_);
};

}  // namespace stand_in::host
