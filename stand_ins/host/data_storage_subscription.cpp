// data_storage_subscription.cpp - sinks per storage path and the reports sent to them.

#include "stand_ins/host/data_storage_subscription.h"

#include "oru/catch_all.h"
#include "oru/result.h"

namespace stand_in::host {

namespace {

std::u16string Key(const oru::types::wstring_t& path) {
  return std::u16string(path.data(), path.size());
}

}  // namespace

oru::objptr_t<DataStorageSubscription> DataStorageSubscription::Create() {
  return oru::objptr_t<DataStorageSubscription>(new DataStorageSubscription());
}

void DataStorageSubscription::FailSubscribe(const std::u16string& path, oru::ResultCode code) {
  platform::MutexLock lock(mutex_);
  // Code 0 must erase the entry, since Subscribe treats every entry it finds as a failure to
  // answer.
  if (code == 0) {
    failures_.erase(path);
  } else {
    failures_[path] = code;
  }
}

size_t DataStorageSubscription::SinkCount(const std::u16string& path) const {
  return sinks_.Count(path);
}

// Gives one answer per sink, at the same index as the sink in the snapshot, and an empty vector
// for a path without sinks. A sink that answers a failure does not stop the reports to those after
// it.
std::vector<oru::ResultCode> DataStorageSubscription::Notify(
    const std::u16string& path, storage::IDataStorage* storage,
    const storage::DataStorageChange& change) {
  std::vector<oru::ResultCode> answers;
  for (const auto& sink : sinks_.Snapshot(path)) {
    answers.push_back(sink->OnDataStorageChanged(storage, &change));
  }
  return answers;
}

oru::ResultCode DataStorageSubscription::Subscribe(const oru::types::wstring_t& path,
                                                   storage::IDataStorageEvents* sink) {
  try {
    const std::u16string key = Key(path);
    {
      platform::MutexLock lock(mutex_);
      // The planned failure is answered before the list is touched, so a refused sink is not added
      // and SinkCount stays the same. Sinks subscribed earlier remain and still get reports.
      if (const auto failure = failures_.find(key); failure != failures_.end()) {
        return failure->second;
      }
    }
    // Called after mutex_ is released; that mutex covers only the planned failures, not the sinks.
    return sinks_.Add(key, sink);
  }
  ORU_CATCH_ALL_SILENTLY()
}

// Planned failures are not looked at here, so a sink can still be removed from a path whose
// subscribing is set to fail.
oru::ResultCode DataStorageSubscription::Unsubscribe(const oru::types::wstring_t& path,
                                                     storage::IDataStorageEvents* sink) {
  try {
    return sinks_.Remove(Key(path), sink);
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace stand_in::host
