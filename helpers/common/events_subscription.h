// events_subscription.h - EventsSubscription, the holder of one subscription to an events source.
//
// Subscribe finds the source through a locator (interface id Source::kIid, any service) and
// hands it the sink; Unsubscribe, also run by the destructor, takes the sink back. The source
// interface offers, after those of oru::IObject, Subscribe(Sink*) and Unsubscribe(Sink*), each
// returning a result code; the service manager subscribes its updater::IUpdateEvents sink to
// the update-events source (0xf0b820ec) this way.
//
// Ownership: the holder keeps a reference to the source while subscribed; the sink is not
// counted and must outlive the subscription.
// Thread safety: none; the owner subscribes when it starts and unsubscribes when it shuts down.

#pragma once

#include <utility>

#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/result.h"

namespace tarvik::helpers {

template <class Source, class Sink>
class EventsSubscription {
 public:
  EventsSubscription() = default;
  EventsSubscription(const EventsSubscription&) = delete;
  EventsSubscription& operator=(const EventsSubscription&) = delete;
  ~EventsSubscription() { (void)Unsubscribe(); }

  // The locator's code when it has no source (0x80000040 when it reports success without one),
  // else the source's answer. A holder that is subscribed already answers 0x80000067 (already
  // done) and keeps its subscription.
  [[nodiscard]] oru::ResultCode Subscribe(oru::IServiceLocator* locator, Sink* sink) noexcept {
    if (!locator || !sink) return oru::kResultInvalidArgument;
    if (source_) return oru::kResultAlreadyDone;
    const oru::ResultCode found = locator->GetInterface(Source::kIid, 0, source_.put_void());
    if (oru::Failed(found)) {
      source_.reset();
      return found;
    }
    // A locator that reports success without a source is broken; do not call through null.
    if (!source_) return oru::kResultUnexpected;
    const oru::ResultCode code = source_->Subscribe(sink);
    if (oru::Failed(code)) {
      source_.reset();
      return code;
    }
    sink_ = sink;
    return code;
  }

  // The source's answer, or 0 when nothing was subscribed.
  oru::ResultCode Unsubscribe() noexcept {
    oru::objptr_t<Source> source = std::move(source_);
    Sink* sink = std::exchange(sink_, nullptr);
    if (!source || !sink) return oru::kResultNoError;
    return source->Unsubscribe(sink);
  }

 private:
  oru::objptr_t<Source> source_;
  Sink* sink_ = nullptr;
};

}  // namespace tarvik::helpers
