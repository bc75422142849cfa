// update_events_source.h - the host updater's events source (updater::IUpdateEventsSource), and
// the installed updates that tests report through it.
//
// Sinks subscribe and unsubscribe as sink_list.h says. Fire reports one installed update to every
// sink, in subscription order, outside the lock, and gives their answers. Tests can make
// Subscribe answer a chosen failure.
// Thread safety: every member may be called from any thread.
// Ownership: counted, on the general heap (Create gives the first reference); sinks are not
// counted while subscribed.

#pragma once

#include <atomic>
#include <vector>

#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "stand_ins/host/sink_list.h"
#include "updater/iupdate_events.h"

namespace stand_in::host {

class UpdateEventsSource final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, updater::IUpdateEventsSource> {
 public:
  static oru::objptr_t<UpdateEventsSource> Create();

  // From now on Subscribe answers the code (0: works again).
  void FailSubscribe(oru::ResultCode code) { subscribe_failure_ = code; }
  size_t SinkCount() const;
  // Reports the update; the answers of the sinks in their order.
  std::vector<oru::ResultCode> Fire(const updater::UpdateInfo& update);

  oru::ResultCode Subscribe(updater::IUpdateEvents* sink) override;
  oru::ResultCode Unsubscribe(updater::IUpdateEvents* sink) override;

 private:
  UpdateEventsSource() = default;

  SinkList<updater::IUpdateEvents> sinks_;
  std::atomic<oru::ResultCode> subscribe_failure_{0};
};

}  // namespace stand_in::host
