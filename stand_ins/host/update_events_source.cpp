// update_events_source.cpp - the subscribed sinks and the updates reported to them.

#include "stand_ins/host/update_events_source.h"

#include "oru/catch_all.h"
#include "oru/result.h"

namespace stand_in::host {

// Passes installed updates on to subscribed sinks: Subscribe and Unsubscribe edit one list, and
// Fire calls each sink found there, all under the same list key.
oru::objptr_t<UpdateEventsSource> UpdateEventsSource::Create() {
  return oru::objptr_t<UpdateEventsSource>(new UpdateEventsSource());
}

size_t UpdateEventsSource::SinkCount() const {
  return sinks_.Count(u"");
}

std::vector<oru::ResultCode> UpdateEventsSource::Fire(const updater::UpdateInfo& update) {
  std::vector<oru::ResultCode> answers;
  // Iterates over a snapshot, so a sink that subscribes or unsubscribes during its call doesn't
  // disturb this loop.
  for (const auto& sink : sinks_.Snapshot(u"")) answers.push_back(sink->OnUpdateInstalled(update));
  return answers;
}

oru::ResultCode UpdateEventsSource::Subscribe(updater::IUpdateEvents* sink) {
  try {
    const oru::ResultCode failure = subscribe_failure_.load();
    // Only failure codes block the subscription; the list is then left unchanged.
    if (oru::Failed(failure)) return failure;
    return sinks_.Add(u"", sink);
  }
  ORU_CATCH_ALL_SILENTLY()
}

oru::ResultCode UpdateEventsSource::Unsubscribe(updater::IUpdateEvents* sink) {
  try {
    return sinks_.Remove(u"", sink);
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace stand_in::host
