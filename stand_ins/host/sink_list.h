// sink_list.h - the subscribers of the host's event sources: sinks by a key, not counted while
// subscribed, counted while they are called.
//
// Add refuses a sink that stands under the key already (0x8000004d) and Remove one that does not
// (0x8000004c); a null sink is 0x80000046. Snapshot takes a reference to every sink of the key,
// in subscription order, so that the source calls them outside the list's lock: a sink
// unsubscribes before it goes, and one that unsubscribes during a call lives until the call
// ends.
// Thread safety: every member may be called from any thread; mutex_ guards entries_.

#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "oru/objptr.h"
#include "oru/result.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::host {

template <class Sink>
class SinkList {
 public:
  [[nodiscard]] oru::ResultCode Add(const std::u16string& key, Sink* sink) {
    if (!sink) return oru::kResultInvalidArgument;
    platform::MutexLock lock(mutex_);
    if (FindUnlocked(key, sink) != entries_.end()) return oru::kResultFound;
    entries_.push_back({key, sink});
    return 0;
  }

  [[nodiscard]] oru::ResultCode Remove(const std::u16string& key, Sink* sink) {
    if (!sink) return oru::kResultInvalidArgument;
    platform::MutexLock lock(mutex_);
    const auto found = FindUnlocked(key, sink);
    if (found == entries_.end()) return oru::kResultNotFound;
    entries_.erase(found);
    return 0;
  }

  std::vector<oru::objptr_t<Sink>> Snapshot(const std::u16string& key) const {
    std::vector<oru::objptr_t<Sink>> sinks;
    platform::MutexLock lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.key == key) sinks.emplace_back(entry.sink);
    }
    return sinks;
  }

  size_t Count(const std::u16string& key) const {
    platform::MutexLock lock(mutex_);
    return std::count_if(entries_.begin(), entries_.end(),
                         [&](const Entry& entry) { return entry.key == key; });
  }

 private:
  struct Entry {
    std::u16string key;
    Sink* sink;
  };

  typename std::vector<Entry>::iterator FindUnlocked(const std::u16string& key, Sink* sink)
      ORU_REQUIRES(mutex_) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return entry.key == key && entry.sink == sink; });
  }

  mutable platform::Mutex mutex_;
  std::vector<Entry> entries_ ORU_GUARDED_BY(mutex_);
};

}  // namespace stand_in::host
