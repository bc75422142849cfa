// update_events_source_test.cpp - the host updater's events source: sinks, reports, failures.

#include "stand_ins/host/update_events_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "updater/update_info.h"

namespace stand_in::host {
namespace {

using Answers = std::vector<oru::ResultCode>;

// Remembers what it was told and answers with a fixed code, so a test can see both what reached a
// sink and what the source collected from it.
class Sink final : public oru::SimpleObjectBase<oru::NoServiceStrategy, updater::IUpdateEvents> {
 public:
  explicit Sink(oru::ResultCode answer) : answer_(answer) {}
  oru::ResultCode UnusedSlot3() override { return 0; }
  oru::ResultCode OnUpdateInstalled(const updater::UpdateInfo& update) override {
    // The address shows whether the caller's own object arrived; the name is copied as well, so it
    // can be compared without going back to the update.
    seen.push_back(&update);
    components.emplace_back(update.component.data(), update.component.size());
    return answer_;
  }
  oru::ResultCode UnusedSlot5() override { return 0; }

  std::vector<const updater::UpdateInfo*> seen;
  std::vector<std::u16string> components;

 private:
  const oru::ResultCode answer_;
};

TEST(UpdateEventsSource, ReportsAnUpdateToEverySinkInItsOrder) {
  auto source = UpdateEventsSource::Create();
  // The first sink answers with an error on purpose: the second must still be called, and its 0
  // must follow the error in the answers.
  oru::objptr_t<Sink> first(new Sink(oru::kResultInvalidState)), second(new Sink(0));
  updater::UpdateInfo update;
  update.component = oru::types::wstring_t(u"bases");
  EXPECT_EQ(source->Fire(update), Answers{});
  EXPECT_EQ(source->Subscribe(first.get()), 0);
  EXPECT_EQ(source->Subscribe(second.get()), 0);
  EXPECT_EQ(source->Fire(update), (Answers{oru::kResultInvalidState, 0}));
  // The update itself, not a copy.
  EXPECT_EQ(first->seen, std::vector<const updater::UpdateInfo*>{&update});
  EXPECT_EQ(second->components, std::vector<std::u16string>{u"bases"});

  EXPECT_EQ(source->Unsubscribe(first.get()), 0);
  // The single 0 is the second sink's answer, which shows that the right sink was taken out.
  EXPECT_EQ(source->Fire(update), Answers{0});
  EXPECT_EQ(source->SinkCount(), 1u);
}

TEST(UpdateEventsSource, Codes) {
  auto source = UpdateEventsSource::Create();
  oru::objptr_t<Sink> sink(new Sink(0));
  EXPECT_EQ(source->Subscribe(nullptr), oru::kResultInvalidArgument);
  // The injected code takes the place of a subscription, so the count stays 0. Setting 0 lifts it,
  // and the same sink then goes in.
  source->FailSubscribe(oru::kResultAccessDenied);
  EXPECT_EQ(source->Subscribe(sink.get()), oru::kResultAccessDenied);
  EXPECT_EQ(source->SinkCount(), 0u);
  source->FailSubscribe(0);
  EXPECT_EQ(source->Subscribe(sink.get()), 0);
  // A repeated subscription adds nothing, which is why one Unsubscribe is enough to make the next
  // answer kResultNotFound.
  EXPECT_EQ(source->Subscribe(sink.get()), oru::kResultFound);
  EXPECT_EQ(source->Unsubscribe(sink.get()), 0);
  EXPECT_EQ(source->Unsubscribe(sink.get()), oru::kResultNotFound);

  void* out = nullptr;
  ASSERT_EQ(source->QueryInterface(updater::IUpdateEventsSource::kIid, &out), 0);
  // The cast gives the address of the interface part, which may differ from that of the whole
  // object.
  EXPECT_EQ(out, static_cast<updater::IUpdateEventsSource*>(source.get()));
  // Gives back the reference that QueryInterface added.
  source->Release();
}

}  // namespace
}  // namespace stand_in::host
