// The demultiplexor registry: one entry per list, snapshots in their fixed order, removal from
// every list, the two call disciplines, and no call into a subscriber under the lock.

#include "helpers/common/demultiplexor_registry.h"

#include <gtest/gtest.h>

#include <deque>
#include <new>
#include <string>
#include <vector>

#include "stand_ins/host/counting_allocator.h"
#include "tests/helpers/common/registry_subscriber.h"
#include "tests/support/allocation_failure.h"

namespace oru_test {
namespace {

using tarvik::helpers::DemultiplexorRegistry;
using tarvik::helpers::RegistryKeys;
using tarvik::task_manager::TaskDescriptor;
using Registry = DemultiplexorRegistry<ISubscriber>;
using TaskRegistry = DemultiplexorRegistry<ISubscriber, RegistryKeys::kNameAndType>;
using SessionRegistry = DemultiplexorRegistry<ISubscriber, RegistryKeys::kNameTypeAndSession>;

// The high bit marks a failure, unlike 0 and 1, which the veto chain passes over.
constexpr oru::ResultCode kVeto = oru::Code(0x80000123);

// The subscribers share log_, so it shows the order of calls across all three. It is declared
// first because they take its address. The allocator and the subscribers are members of the
// fixture and so outlive the registry that a test makes as a local; the registry's destructor
// still releases subscribers and frees blocks.
class DemultiplexorRegistryTest : public ::testing::Test {
 protected:
  std::vector<std::string> log_;
  stand_in::host::CountingAllocator allocator_;
  Subscriber a_{"a", &log_};
  Subscriber b_{"b", &log_};
  Subscriber c_{"c", &log_};
};

// Turns a snapshot into readable names by looking up each pointer in known and taking the name at
// the same index, so both vectors need the same length and order. A pointer that is not in known
// is dropped and shows as a shorter result.
std::vector<std::string> Names(const Registry::SubscriberList& list,
                               const std::vector<const Subscriber*>& known,
                               const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& entry : list) {
    for (size_t i = 0; i < known.size(); ++i) {
      if (entry.get() == known[i]) out.push_back(names[i]);
    }
  }
  return out;
}

// A duplicate is judged within one list: a second Add of the same subscriber to that list returns
// false and takes no reference, while another key accepts it. The inner scope ends the registry
// before the last checks.
TEST_F(DemultiplexorRegistryTest, ASubscriberStandsOncePerListAndIsRemovedFromEveryList) {
  {
    Registry registry(&allocator_);
    EXPECT_TRUE(registry.Add(&a_));
    EXPECT_FALSE(registry.Add(&a_));
    EXPECT_TRUE(registry.AddForKey(u"A", &a_));
    EXPECT_FALSE(registry.AddForKey(u"A", &a_));
    EXPECT_TRUE(registry.AddForKey(u"B", &a_));
    EXPECT_TRUE(registry.AddForKey(u"A", &b_));
    // Four entries: a in the global list, under A and under B, and b under A. The two refused
    // calls count for nothing, so a has three references, one for each list it stands in.
    EXPECT_EQ(registry.Count(), 4u);
    EXPECT_EQ(a_.refs(), 3u);

    // The result is the number of lists the subscriber was taken from. Of the four entries, b
    // under A stays.
    EXPECT_EQ(registry.Remove(&a_), 3u);
    EXPECT_EQ(a_.refs(), 0u);
    EXPECT_EQ(registry.Count(), 1u);
    // Removing a subscriber that is gone, or one that was never added, is no error and gives 0.
    EXPECT_EQ(registry.Remove(&a_), 0u);
    EXPECT_EQ(registry.Remove(&c_), 0u);
    // An emptied key keeps its (empty) list and takes the subscriber again.
    EXPECT_TRUE(registry.AddForKey(u"B", &a_));
    EXPECT_EQ(registry.Count(), 2u);
  }
  // The registry's destructor has released the entries that were still there: a under B and b
  // under A.
  EXPECT_EQ(a_.refs(), 0u);
  EXPECT_EQ(b_.refs(), 0u);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u) << "keys and lists go with the registry";
}

// The registrations mix global and keyed calls on purpose. The first call is keyed, so a registry
// that kept one common order would put b in front of a.
TEST_F(DemultiplexorRegistryTest, ASnapshotHoldsTheGlobalListThenTheKeysEachInRegistrationOrder) {
  Subscriber k{"k", &log_};
  Registry registry(&allocator_);
  ASSERT_TRUE(registry.AddForKey(u"A", &b_));
  ASSERT_TRUE(registry.Add(&a_));
  ASSERT_TRUE(registry.AddForKey(u"A", &k));
  ASSERT_TRUE(registry.Add(&c_));
  ASSERT_TRUE(registry.AddForKey(u"A", &a_));  // global and keyed: called twice
  ASSERT_TRUE(registry.AddForKey(u"a", &c_));  // keys are case-sensitive

  const std::vector<const Subscriber*> known = {&a_, &b_, &c_, &k};
  const std::vector<std::string> names = {"a", "b", "c", "k"};
  Registry::SubscriberList snapshot;
  registry.Snapshot(u"A", snapshot);
  // The global list gives a and c, then key A gives b, k and a. The subscriber a stands in both
  // lists and is not merged into one entry.
  EXPECT_EQ(Names(snapshot, known, names), (std::vector<std::string>{"a", "c", "b", "k", "a"}));
  // Two references come from the registry, global and under A, and two from the snapshot, where a
  // appears twice.
  EXPECT_EQ(a_.refs(), 2u + 2u) << "each snapshot entry holds its own reference";

  // Appended, not replaced.
  registry.Snapshot(u"a", snapshot);
  // The five old entries stay in front. The second call adds the global a and c again and then the
  // c under the lower-case key, which makes eight.
  EXPECT_EQ(Names(snapshot, known, names),
            (std::vector<std::string>{"a", "c", "b", "k", "a", "a", "c", "c"}));
  snapshot.clear();
  // A key that nobody registered is no error: the snapshot then holds just the global list.
  registry.Snapshot(u"unknown", snapshot);
  EXPECT_EQ(Names(snapshot, known, names), (std::vector<std::string>{"a", "c"}));
  snapshot.clear();
  EXPECT_EQ(a_.refs(), 2u);
}

// Every key has a subscriber of its own and the global list is empty, so a lookup that lands on a
// neighbour, say "ab" for "abc", shows as a wrong pointer, and a merged list as a wrong size.
TEST_F(DemultiplexorRegistryTest, KeysCompareAsUnsignedUnitsAndEachFindsItsOwnList) {
  // Inserted out of order: the empty key, prefixes, a unit above every signed 16-bit number.
  const std::u16string keys[] = {u"b", u"\xffff", u"", u"ab", u"a", u"\x7fff", u"abc"};
  // Sized once and not grown afterwards, because the registry holds the addresses of the elements.
  std::vector<Subscriber> subscribers(std::size(keys));  // outlive the registry
  Registry registry(&allocator_);
  for (size_t i = 0; i < std::size(keys); ++i) {
    ASSERT_TRUE(registry.AddForKey(keys[i].c_str(), &subscribers[i])) << i;
  }
  for (size_t i = 0; i < std::size(keys); ++i) {
    Registry::SubscriberList snapshot;
    registry.Snapshot(keys[i].c_str(), snapshot);
    ASSERT_EQ(snapshot.size(), 1u) << i;
    EXPECT_EQ(snapshot[0].get(), &subscribers[i]) << i;
  }
  EXPECT_EQ(registry.Remove(&subscribers[0]), 1u);
}

// The descriptor holds a name, a task type and a session number, each looked up in a map of its
// own. Registration runs backwards, from session to global, so the expected order can come only
// from the registry.
TEST_F(DemultiplexorRegistryTest, TaskRegistriesAddTheTaskTypeAndTheSessionInThatOrder) {
  Subscriber global{"global", &log_}, name{"name", &log_}, type{"type", &log_},
      session{"session", &log_};
  SessionRegistry registry(&allocator_);
  ASSERT_TRUE(registry.AddForKey(7, &session));
  ASSERT_TRUE(registry.AddForKey(SessionRegistry::StringMap::kTaskType, u"scan", &type));
  ASSERT_TRUE(registry.AddForKey(SessionRegistry::StringMap::kName, u"Full scan", &name));
  ASSERT_TRUE(registry.Add(&global));
  // The same text in the type map is another list than in the name map.
  ASSERT_TRUE(registry.AddForKey(SessionRegistry::StringMap::kTaskType, u"Full scan", &session));

  // Runs one veto chain and returns the names that were called. The subscribers answer success
  // here, so the chain reaches the end of its snapshot.
  const auto order = [&](const TaskDescriptor& descriptor) {
    log_.clear();
    EXPECT_EQ(registry.VetoChain(descriptor, [](ISubscriber* s) { return s->Notify(); }), 0);
    return log_;
  };
  // The subscriber session is called once, for the number 7. Its other entry, type "Full scan",
  // does not match, as that text is the name in this descriptor and the type is "scan".
  EXPECT_EQ(order({u"Full scan", u"scan", 7}),
            (std::vector<std::string>{"global", "name", "type", "session"}));
  // The parts are matched independently: type "update" and session 0 have no list and add nothing,
  // but the name still matches.
  EXPECT_EQ(order({u"Full scan", u"update", 0}), (std::vector<std::string>{"global", "name"}));
  EXPECT_EQ(order({u"Quick scan", u"scan", 8}), (std::vector<std::string>{"global", "type"}));
  // Two entries go: the one for session 7 and the one for the task type "Full scan".
  EXPECT_EQ(registry.Remove(&session), 2u);

  // This form has no session keys, so the 7 in the descriptor plays no part. The type is
  // registered before the name, yet the name comes first in the snapshot.
  TaskRegistry two(&allocator_);
  ASSERT_TRUE(two.AddForKey(TaskRegistry::StringMap::kTaskType, u"scan", &type));
  ASSERT_TRUE(two.AddForKey(TaskRegistry::StringMap::kName, u"Full scan", &name));
  TaskRegistry::SubscriberList snapshot;
  two.Snapshot(TaskDescriptor{u"Full scan", u"scan", 7}, snapshot);
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0].get(), &name);
  EXPECT_EQ(snapshot[1].get(), &type);
}

// Both calls walk the same list. A broadcast ignores the answers, while the chain stops at the
// first failure and returns it.
TEST_F(DemultiplexorRegistryTest, BroadcastCallsEveryoneAndTheVetoChainEndsAtTheFirstFailure) {
  // The answers are given in registration order, and a subscriber's name is its index. An empty
  // list makes the chain return 0.
  struct Case {
    std::vector<oru::ResultCode> answers;
    oru::ResultCode chain;
    std::vector<std::string> chain_calls;
  };
  const Case cases[] = {
      {{}, 0, {}},
      {{0, 1}, 0, {"0", "1"}},  // "False" is a success and does not come back
      {{0, kVeto, 0}, kVeto, {"0", "1"}},
      {{kVeto, oru::kResultNotFound}, kVeto, {"0"}},
  };
  for (const Case& c : cases) {
    // A deque keeps its elements in place when it grows at the end, so the addresses given to the
    // registry stay valid; a vector could move them. It is declared before the registry and so is
    // destroyed after it.
    std::deque<Subscriber> subscribers;
    Registry registry(&allocator_);
    for (size_t i = 0; i < c.answers.size(); ++i) {
      subscribers.emplace_back(std::to_string(i), &log_, c.answers[i]);
      ASSERT_TRUE(registry.AddForKey(u"A", &subscribers.back()));
    }
    log_.clear();
    // With the answers 0, kVeto, 0 the chain calls "0" and "1", returns kVeto and never reaches
    // "2"; the broadcast below calls all three. In the last case the first answer ends the chain,
    // so the second failure code is not seen.
    EXPECT_EQ(
        registry.VetoChain(oru::types::wstring_t(u"A"), [](ISubscriber* s) { return s->Notify(); }),
        c.chain);
    EXPECT_EQ(log_, c.chain_calls);
    log_.clear();
    registry.Broadcast(oru::types::wstring_t(u"A"), [](ISubscriber* s) { return s->Notify(); });
    EXPECT_EQ(log_.size(), c.answers.size()) << "a broadcast reaches every subscriber";
    // Null is accepted and matches no entry.
    EXPECT_EQ(registry.Remove(nullptr), 0u);
    for (auto& s : subscribers) EXPECT_EQ(s.refs(), 1u) << "the snapshots were released";
  }
}

// The call goes through a snapshot, so a subscriber may remove itself or add others while the pass
// is running.
TEST_F(DemultiplexorRegistryTest, ASubscriberMayChangeTheRegistryFromInsideItsCall) {
  Registry registry(&allocator_);
  LockProbe<Registry> probe(registry);
  // Starts as false, so the test also fails if the callback never runs.
  bool lock_free = false;
  a_.on_call = [&] {
    lock_free = probe.SnapshotCompletes();
    EXPECT_EQ(registry.Remove(&a_), 1u);
    EXPECT_TRUE(registry.AddForKey(u"A", &c_));
  };
  ASSERT_TRUE(registry.AddForKey(u"A", &a_));
  ASSERT_TRUE(registry.AddForKey(u"A", &b_));

  const auto chain = [&] {
    log_.clear();
    EXPECT_EQ(
        registry.VetoChain(oru::types::wstring_t(u"A"), [](ISubscriber* s) { return s->Notify(); }),
        0);
    return log_;
  };
  // The first pass has copied a and b. While a is called it takes itself out and adds c, but b is
  // still called and c has to wait. The second pass copies b and c; a is gone, so its callback
  // does not run again.
  EXPECT_EQ(chain(), (std::vector<std::string>{"a", "b"})) << "the running pass keeps its copy";
  EXPECT_TRUE(lock_free) << "a subscriber is called with the registry's lock left";
  EXPECT_EQ(a_.refs(), 0u) << "the copy kept the removed subscriber alive until the pass ended";
  EXPECT_EQ(chain(), (std::vector<std::string>{"b", "c"}));
}

// The last release can run a subscriber's own code, which may call back into the registry. Remove
// therefore has to take the entries out under the lock and drop the references once it has left
// it.
TEST_F(DemultiplexorRegistryTest, RemovedSubscribersAreReleasedAfterTheLockIsLeft) {
  Registry registry(&allocator_);
  LockProbe<Registry> probe(registry);
  bool lock_free = false;
  a_.on_last_release = [&] { lock_free = probe.SnapshotCompletes(); };
  ASSERT_TRUE(registry.Add(&a_));
  ASSERT_TRUE(registry.AddForKey(u"A", &a_));
  EXPECT_EQ(registry.Remove(&a_), 2u);
  EXPECT_TRUE(lock_free);
}

// Each operation must either finish or leave the entries, the reference counts and the output list
// unchanged. The lambda returns true when the operation threw and false when it ran through; the
// checks for more than 0 make sure that a failure really struck.
TEST_F(DemultiplexorRegistryTest, RunningOutOfMemoryLeavesTheListsAsTheyWere) {
  // Each attempt: a registry with b under one key and a in the global list, then the operation
  // with one of its allocations failing.
  const auto attempts = [&](auto operation) {
    return ForEachAllocationFailure(allocator_, [&](auto arm) {
      Registry registry(&allocator_);
      EXPECT_TRUE(registry.AddForKey(u"kept", &b_));
      EXPECT_TRUE(registry.Add(&a_));
      // The snapshot list uses the same allocator, so its own growth can be made to fail too.
      Registry::SubscriberList snapshot{Registry::SubscriberList::allocator_type(&allocator_)};
      // Armed after the setup, so that the failure strikes the operation and not the preparation.
      arm();
      try {
        operation(registry, snapshot);
      } catch (const std::bad_alloc&) {
        EXPECT_EQ(registry.Count(), 2u);
        EXPECT_EQ(a_.refs(), 1u);
        EXPECT_EQ(b_.refs(), 1u);
        EXPECT_TRUE(snapshot.empty());
        return true;
      }
      return false;
    });
  };
  // A new key needs memory for its text as well as for its list and entry. A failure at any of
  // these steps must not leave a counted entry or a second reference to a.
  EXPECT_GT(attempts([&](Registry& r, auto&) {
              EXPECT_TRUE(r.AddForKey(u"a key too long to stay inline", &a_));
            }),
            0);
  EXPECT_GT(attempts([&](Registry& r, auto&) { EXPECT_TRUE(r.AddForKey(u"kept", &c_)); }), 0);
  // Removal allocates as well, so it can fail; in that case a must still be in the global list
  // with its one reference.
  EXPECT_GT(attempts([&](Registry& r, auto&) { EXPECT_EQ(r.Remove(&a_), 1u); }), 0);
  EXPECT_GT(attempts([&](Registry& r, auto& out) { r.Snapshot(u"kept", out); }), 0);
  // The registries that took c are gone by now, so a count above 0 would be a leaked reference.
  EXPECT_EQ(c_.refs(), 0u);
}

}  // namespace
}  // namespace oru_test
