// data_storage_subscription_test.cpp - sinks per storage path: codes, reports, and a sink that
// goes during its own report.

#include "stand_ins/host/data_storage_subscription.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "stand_ins/host/data_storage.h"

namespace stand_in::host {
namespace {

using Answers = std::vector<oru::ResultCode>;

// Keeps the pointers it is given without taking a reference or a copy. They may dangle once the
// report is over, so tests may compare them but must not follow them.
class Sink final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, storage::IDataStorageEvents> {
 public:
  Sink(oru::ResultCode answer, bool* gone = nullptr) : answer_(answer), gone_(gone) {}
  // The flag lies outside the object so that it can still be read after the sink is destroyed; it
  // has to outlive the sink.
  ~Sink() override {
    if (gone_) *gone_ = true;
  }
  oru::ResultCode OnDataStorageChanged(storage::IDataStorage* storage,
                                       const storage::DataStorageChange* change) override {
    storages.push_back(storage);
    changes.push_back(change);
    // The hook may drop the owner's last reference. Both this std::function and answer_ belong to
    // the sink, so whoever calls must hold the sink until the method returns.
    if (during) during();
    return answer_;
  }
  oru::ResultCode UnusedSlot4() override { return 0; }

  std::vector<storage::IDataStorage*> storages;
  std::vector<const storage::DataStorageChange*> changes;
  std::function<void()> during;

 private:
  const oru::ResultCode answer_;
  bool* const gone_;
};

oru::types::wstring_t Wide(const char16_t* text) {
  return oru::types::wstring_t(text);
}

TEST(DataStorageSubscription, ReportsAChangeToTheSinksOfItsPathInTheirOrder) {
  auto subscription = DataStorageSubscription::Create();
  oru::objptr_t<Sink> first(new Sink(0)), second(new Sink(oru::kResultAccessDenied));
  oru::objptr_t<Sink> other(new Sink(0));
  EXPECT_EQ(subscription->Subscribe(Wide(u"/a"), first.get()), 0);
  EXPECT_EQ(subscription->Subscribe(Wide(u"/a"), second.get()), 0);
  EXPECT_EQ(subscription->Subscribe(Wide(u"/b"), other.get()), 0);
  // On this path first comes after other, and its place in "/a" is unaffected.
  EXPECT_EQ(subscription->Subscribe(Wide(u"/b"), first.get()), 0);  // one sink, two paths
  EXPECT_EQ(subscription->SinkCount(u"/a"), 2u);

  auto storage = MemoryDataStorage::Create();
  storage::DataStorageChange change;
  change.storage_path = Wide(u"/a");
  change.entries.push_back({Wide(u"a.ulm"), 2});
  // The refusal from second is handed back as its answer, at its position in order of
  // subscription: first gives 0, second gives access denied.
  EXPECT_EQ(subscription->Notify(u"/a", storage.get(), change),
            (Answers{0, oru::kResultAccessDenied}));
  EXPECT_EQ(first->storages, std::vector<storage::IDataStorage*>{storage.get()});
  EXPECT_EQ(first->changes, std::vector<const storage::DataStorageChange*>{&change});
  EXPECT_EQ(second->changes.size(), 1u);
  EXPECT_TRUE(other->changes.empty());
  EXPECT_EQ(subscription->Notify(u"/none", storage.get(), change), Answers{});

  EXPECT_EQ(subscription->Unsubscribe(Wide(u"/a"), first.get()), 0);
  // Only second is left on "/a", hence one answer. The sink first was removed from that path
  // alone, so "/b" below still yields two.
  EXPECT_EQ(subscription->Notify(u"/a", nullptr, change), Answers{oru::kResultAccessDenied});
  EXPECT_EQ(subscription->Notify(u"/b", nullptr, change), (Answers{0, 0}));
}

TEST(DataStorageSubscription, Codes) {
  auto subscription = DataStorageSubscription::Create();
  oru::objptr_t<Sink> sink(new Sink(0));
  EXPECT_EQ(subscription->Subscribe(Wide(u"/a"), nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(subscription->Subscribe(Wide(u"/a"), sink.get()), 0);
  // A sink may be on a path once; the repeat is refused and adds no second entry, as the single
  // Unsubscribe below, followed by not found, shows.
  EXPECT_EQ(subscription->Subscribe(Wide(u"/a"), sink.get()), oru::kResultFound);
  EXPECT_EQ(subscription->Unsubscribe(Wide(u"/b"), sink.get()), oru::kResultNotFound);
  EXPECT_EQ(subscription->Unsubscribe(Wide(u"/a"), sink.get()), 0);
  EXPECT_EQ(subscription->Unsubscribe(Wide(u"/a"), sink.get()), oru::kResultNotFound);

  // The planned failure applies to this path only, and a refused sink is not added, so the count
  // stays 0. Passing 0 as the code lifts the failure.
  subscription->FailSubscribe(u"/a", oru::kResultAccessDenied);
  EXPECT_EQ(subscription->Subscribe(Wide(u"/a"), sink.get()), oru::kResultAccessDenied);
  EXPECT_EQ(subscription->Subscribe(Wide(u"/b"), sink.get()), 0);
  EXPECT_EQ(subscription->SinkCount(u"/a"), 0u);
  subscription->FailSubscribe(u"/a", 0);
  EXPECT_EQ(subscription->Subscribe(Wide(u"/a"), sink.get()), 0);

  // Sinks are not counted while subscribed.
  sink->AddRef();
  // The owner's reference plus the AddRef make 2, so Release leaves 1. The sink is on two paths
  // here; a reference held for either would raise the result.
  EXPECT_EQ(sink->Release(), 1u);
}

TEST(DataStorageSubscription, ASinkThatUnsubscribesAndGoesDuringItsReportLivesUntilItEnds) {
  auto subscription = DataStorageSubscription::Create();
  bool gone = false;
  oru::objptr_t<Sink> sink(new Sink(0, &gone));
  ASSERT_EQ(subscription->Subscribe(Wide(u"/a"), sink.get()), 0);
  Sink* raw = sink.get();
  bool gone_during_call = true;
  // Unsubscribing comes first, while the owner still holds the sink. After the assignment only a
  // reference held by the running Notify can keep it alive, and gone_during_call records whether
  // it did.
  raw->during = [&] {
    EXPECT_EQ(subscription->Unsubscribe(Wide(u"/a"), raw), 0);
    sink = nullptr;  // the owner's last reference
    gone_during_call = gone;
  };
  // The answer still arrives although the sink left the path midway, and the sink is destroyed by
  // the time Notify has returned.
  EXPECT_EQ(subscription->Notify(u"/a", nullptr, storage::DataStorageChange{}), Answers{0});
  EXPECT_FALSE(gone_during_call);
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace stand_in::host
