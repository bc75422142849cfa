// iupdate_events.h - updater::IUpdateEvents, the host updater's reports of installed updates,
// and updater::IUpdateEventsSource, where a sink subscribes to them.
//
// OnUpdateInstalled reports one installed update (its component and its files); the sink's
// answer is its own. The third and fifth slots are not used by this system and answer 0. The
// events interface has no id of its own: it is handed over as a pointer. A source keeps the
// sinks it is given until they unsubscribe; it does not count them.
// Thread safety: a source may call its sinks from any thread; Subscribe and Unsubscribe may be
// called from any thread.

#pragma once

#include "oru/iobject.h"

namespace updater {

struct UpdateInfo;

struct IUpdateEvents : oru::IObject {
  [[nodiscard]] virtual oru::ResultCode UnusedSlot3() = 0;
  [[nodiscard]] virtual oru::ResultCode OnUpdateInstalled(const UpdateInfo& update) = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot5() = 0;

 protected:
  ~IUpdateEvents() = default;
};

struct IUpdateEventsSource : oru::IObject {
  static constexpr oru::iid_t kIid = 0xf0b820ec;

  [[nodiscard]] virtual oru::ResultCode Subscribe(IUpdateEvents* sink) = 0;
  [[nodiscard]] virtual oru::ResultCode Unsubscribe(IUpdateEvents* sink) = 0;

 protected:
  ~IUpdateEventsSource() = default;
};

}  // namespace updater
