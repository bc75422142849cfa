/*
 * Subscribes a sink to an event source that is found through a service locator, and checks that
 * the subscription is undone exactly once. The fixture registers a recording source, the
 * subscription asks the locator for it, calls its Subscribe with the sink and holds a reference to
 * it until Unsubscribe or the destructor. The source notes the sinks it is given and answers with
 * codes set by the test. Comparing its reference count before, during and after shows what the
 * subscription keeps.
 */
#include "helpers/common/events_subscription.h"

#include <gtest/gtest.h>

#include <vector>

#include "oru/simple_object_base.h"
#include "stand_ins/host/service_locator.h"
#include "tests/support/counting_locator.h"

namespace tarvik::helpers {
namespace {

// The protected destructor stops callers from deleting through the interface; an object's life
// ends through its reference count.
struct ITestSink : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e575101;

 protected:
  ~ITestSink() = default;
};

struct ITestEventsSource : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e575102;
  virtual oru::ResultCode Subscribe(ITestSink* sink) = 0;
  virtual oru::ResultCode Unsubscribe(ITestSink* sink) = 0;

 protected:
  ~ITestEventsSource() = default;
};

// Records what it is asked, and answers the codes that the test sets.
class TestSource final : public oru::SimpleObjectBase<oru::NoServiceStrategy, ITestEventsSource> {
 public:
  oru::ResultCode Subscribe(ITestSink* sink) override {
    subscribed.push_back(sink);
    return subscribe_answer;
  }
  oru::ResultCode Unsubscribe(ITestSink* sink) override {
    unsubscribed.push_back(sink);
    return unsubscribe_answer;
  }
  // Reads the reference count without changing it, by adding one and returning what Release
  // reports. The caller must hold a reference, or the Release would be the last one.
  uint32_t Count() {
    AddRef();
    return Release();
  }

  oru::ResultCode subscribe_answer = 0;
  oru::ResultCode unsubscribe_answer = 0;
  std::vector<ITestSink*> subscribed;
  std::vector<ITestSink*> unsubscribed;
};

class TestSink final : public oru::SimpleObjectBase<oru::NoServiceStrategy, ITestSink> {};

using Subscription = EventsSubscription<ITestEventsSource, ITestSink>;

class EventsSubscriptionTest : public ::testing::Test {
 protected:
  EventsSubscriptionTest() : source_(new TestSource), sink_(new TestSink) {
    locator_.RegisterService(ITestEventsSource::kIid, 0x11, source_.get());
  }

  ITestSink* sink() { return sink_.get(); }

  stand_in::host::ServiceLocator locator_;
  oru::objptr_t<TestSource> source_;
  oru::objptr_t<TestSink> sink_;
};

TEST_F(EventsSubscriptionTest, SubscribesAndTheDestructorUnsubscribes) {
  // Taken after the fixture has registered the source, so the one extra reference below belongs to
  // the subscription.
  const uint32_t held = source_->Count();
  {
    Subscription subscription;
    EXPECT_EQ(subscription.Subscribe(&locator_, sink()), 0);
    EXPECT_EQ(source_->subscribed, std::vector<ITestSink*>{sink()});
    EXPECT_EQ(source_->Count(), held + 1);
  }
  // The destructor passes the same sink that was subscribed and then gives up its reference to the
  // source.
  EXPECT_EQ(source_->unsubscribed, std::vector<ITestSink*>{sink()});
  EXPECT_EQ(source_->Count(), held);
}

// The source's codes come back unchanged, be it the success code 1 or a failure. A failed
// Unsubscribe still ends the subscription: the second call returns 0 and does not reach the
// source.
TEST_F(EventsSubscriptionTest, UnsubscribeGivesTheSourcesAnswerOnceThenZero) {
  Subscription subscription;
  source_->subscribe_answer = 1;  // a success code is kept as the answer
  EXPECT_EQ(subscription.Subscribe(&locator_, sink()), 1);
  source_->unsubscribe_answer = oru::kResultNotFound;
  EXPECT_EQ(subscription.Unsubscribe(), oru::kResultNotFound);
  EXPECT_EQ(subscription.Unsubscribe(), 0);
  EXPECT_EQ(source_->unsubscribed.size(), 1u);
}

// When the source refuses, its reference is dropped at once and there is nothing to unsubscribe
// later. The object stays usable for another attempt.
TEST_F(EventsSubscriptionTest, ARefusedSubscriptionKeepsNothing) {
  const uint32_t held = source_->Count();
  Subscription subscription;
  source_->subscribe_answer = oru::kResultAccessDenied;
  EXPECT_EQ(subscription.Subscribe(&locator_, sink()), oru::kResultAccessDenied);
  EXPECT_EQ(source_->Count(), held);
  EXPECT_EQ(subscription.Unsubscribe(), 0);
  EXPECT_TRUE(source_->unsubscribed.empty());
  // A later attempt may succeed.
  source_->subscribe_answer = 0;
  EXPECT_EQ(subscription.Subscribe(&locator_, sink()), 0);
}

// The source is registered in the fixture's locator and not in this empty one, so it is never
// asked.
TEST_F(EventsSubscriptionTest, WithoutASourceTheLocatorsCodeIsReturned) {
  stand_in::host::ServiceLocator empty;
  Subscription subscription;
  EXPECT_EQ(subscription.Subscribe(&empty, sink()), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(subscription.Unsubscribe(), 0);
  EXPECT_TRUE(source_->subscribed.empty());
}

// A success code alone does not prove that there is a source. The subscription has to check the
// pointer too, or it would call through null. The locator fails once, so the second attempt finds
// the source and subscribes.
TEST_F(EventsSubscriptionTest, ALocatorThatSucceedsWithoutASourceIsRefused) {
  oru_test::CountingLocator locator(ITestEventsSource::kIid, source_.get());
  locator.FailFirst(1, oru::kResultFalse);  // a success code, and nothing handed out
  Subscription subscription;
  EXPECT_EQ(subscription.Subscribe(&locator, sink()), oru::kResultUnexpected);
  EXPECT_EQ(subscription.Unsubscribe(), 0);
  EXPECT_EQ(subscription.Subscribe(&locator, sink()), 0);
  EXPECT_EQ(source_->subscribed, std::vector<ITestSink*>{sink()});
}

// Null arguments are refused without using up the object, so the third call works. The fourth is
// refused before the source is asked, which is why the source has seen one sink.
TEST_F(EventsSubscriptionTest, BadArgumentsAndASecondSubscribeAreRefused) {
  Subscription subscription;
  EXPECT_EQ(subscription.Subscribe(nullptr, sink()), oru::kResultInvalidArgument);
  EXPECT_EQ(subscription.Subscribe(&locator_, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(subscription.Subscribe(&locator_, sink()), 0);
  EXPECT_EQ(subscription.Subscribe(&locator_, sink()), oru::kResultAlreadyDone);
  EXPECT_EQ(source_->subscribed.size(), 1u);
}

}  // namespace
}  // namespace tarvik::helpers
