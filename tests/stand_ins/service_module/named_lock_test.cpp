// named_lock_test.cpp - the service module's named locks: shared by name, recursive per thread.

#include "stand_ins/service_module/named_lock/named_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/result.h"

namespace {

using stand_in::service_module::NamedLockFactory;
using stand_in::service_module::ProbeNamedLock;

// Named locks are made through a factory, taken and given on one or two threads, and their state
// is read from outside with ProbeNamedLock. Lock objects made with equal names act on one shared
// lock, which counts its depth for the thread that holds it and is forgotten with its last object.
// Each test gets its own factory, but the probe takes nothing but a name, so every test uses names
// of its own.
class NamedLocks : public ::testing::Test {
 protected:
  NamedLocks() {
    oru::Object<NamedLockFactory, oru::SimpleObjectFactory>* made = nullptr;
    EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<NamedLockFactory>(&made), 0);
    factory_ = oru::objptr_t<oru::INamedLockFactory>::attach(made);
  }

  // A failed creation is reported but does not stop the test; the result is then whatever
  // CreateLock left in the pointer.
  oru::objptr_t<oru::INamedLock> Make(const char16_t* name) {
    oru::objptr_t<oru::INamedLock> lock;
    EXPECT_EQ(factory_->CreateLock(name, lock.put()), oru::kResultNoError);
    return lock;
  }

  oru::objptr_t<oru::INamedLockFactory> factory_;
};

TEST_F(NamedLocks, ObjectsOfOneNameShareTheLockAndItsDepthOnTheHoldingThread) {
  auto first = Make(u"bases");
  auto second = Make(u"bases");
  auto other = Make(u"Bases");  // names are compared exactly
  ASSERT_TRUE(first && second && other);
  EXPECT_EQ(first->Lock(), oru::kResultNoError);
  EXPECT_EQ(second->Lock(), oru::kResultNoError) << "recursive for the holding thread";
  // One Lock came through each object, and both count on the same lock: 1 + 1 = 2.
  EXPECT_EQ(ProbeNamedLock(u"bases").depth, 2u);
  EXPECT_TRUE(ProbeNamedLock(u"bases").held_by_caller);
  EXPECT_EQ(ProbeNamedLock(u"Bases").depth, 0u);

  bool held_elsewhere = false;
  // The probe answers for the calling thread, so it has to run on another one. The immediate join
  // makes the plain bool readable afterwards.
  std::thread([&] { held_elsewhere = !ProbeNamedLock(u"bases").held_by_caller; }).join();
  EXPECT_TRUE(held_elsewhere);

  EXPECT_EQ(first->Unlock(), oru::kResultNoError);
  EXPECT_EQ(second->Unlock(), oru::kResultNoError);
  EXPECT_EQ(ProbeNamedLock(u"bases").depth, 0u);
  EXPECT_EQ(first->Unlock(), oru::kResultNotLocked) << "an unlock without a lock";
}

TEST_F(NamedLocks, AnotherThreadWaitsUntilTheLastLevelIsGiven) {
  auto mine = Make(u"category");
  ASSERT_EQ(mine->Lock(), oru::kResultNoError);
  // Taken twice, so that the first Unlock below leaves one level and the waiter still has to wait.
  ASSERT_EQ(mine->Lock(), oru::kResultNoError);
  auto theirs = Make(u"category");
  std::atomic<bool> entered{false};
  oru::ResultCode foreign_unlock = 0;
  std::thread waiter([&] {
    // Runs before this thread's own Lock, so it is refused whether or not the main thread still
    // holds the lock. The code is checked after the join.
    foreign_unlock = theirs->Unlock();  // not held by this thread
    EXPECT_EQ(theirs->Lock(), oru::kResultNoError);
    entered = true;
    EXPECT_EQ(theirs->Unlock(), oru::kResultNoError);
  });
  EXPECT_EQ(mine->Unlock(), oru::kResultNoError);
  // Only gives the waiter a chance to reach Lock; the check below holds under any scheduling, as
  // one level is still held.
  std::this_thread::yield();
  EXPECT_FALSE(entered.load()) << "one level is still held";
  EXPECT_EQ(mine->Unlock(), oru::kResultNoError);
  waiter.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(foreign_unlock, oru::kResultNotLocked);
}

TEST_F(NamedLocks, UnusedOperationsAndBadArguments) {
  auto lock = Make(u"x");
  EXPECT_EQ(lock->UnusedSlot3(), oru::kResultNotImplemented);
  EXPECT_EQ(lock->UnusedSlot5(), oru::kResultNotImplemented);
  EXPECT_EQ(lock->UnusedSlot6(), oru::kResultNotImplemented);
  oru::objptr_t<oru::INamedLock> none;
  EXPECT_EQ(factory_->CreateLock(nullptr, none.put()), oru::kResultInvalidArgument);
  EXPECT_EQ(factory_->CreateLock(u"x", nullptr), oru::kResultInvalidArgument);
}

TEST_F(NamedLocks, ALockWhoseObjectsAreAllGoneIsForgotten) {
  {
    auto lock = Make(u"gone");
    // Left locked on purpose: the only object of this name goes away at depth 1.
    ASSERT_EQ(lock->Lock(), oru::kResultNoError);
  }
  EXPECT_EQ(ProbeNamedLock(u"gone").depth, 0u);
  auto again = Make(u"gone");
  // The new lock starts unheld, even for the thread that had locked the old one.
  EXPECT_EQ(again->Unlock(), oru::kResultNotLocked);
}

}  // namespace
