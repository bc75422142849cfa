// The category locker: traces, the named lock it takes while the switch is on, and each of its
// failures.

#include "ulmgr/src/category_locker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/common/exception.h"
#include "oru/result.h"
#include "stand_ins/service_module/named_lock/named_lock.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/database.h"

namespace ulm::detail {
namespace {

using stand_in::service_module::ProbeNamedLock;

// A lock whose Lock and Unlock answer what the test says.
class ScriptedLock final : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::INamedLock> {
 public:
  // The answers are fixed when the lock is made; later changes to the factory's codes do not reach
  // it.
  ScriptedLock(oru::ResultCode lock, oru::ResultCode unlock) : lock_(lock), unlock_(unlock) {}
  oru::ResultCode UnusedSlot3() override { return oru::kResultNotImplemented; }
  oru::ResultCode Lock() override { return lock_; }
  oru::ResultCode UnusedSlot5() override { return oru::kResultNotImplemented; }
  oru::ResultCode UnusedSlot6() override { return oru::kResultNotImplemented; }
  oru::ResultCode Unlock() override { return unlock_; }

 private:
  oru::ResultCode lock_;
  oru::ResultCode unlock_;
};

// A factory that makes scripted locks, or fails.
class ScriptedFactory final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::INamedLockFactory> {
 public:
  // Notes the name before it can fail, so a test can see what was asked for even when no lock came
  // of it. A lock made here carries one reference for the caller.
  oru::ResultCode CreateLock(const char16_t* name, oru::INamedLock** out) override {
    names.push_back(name);
    if (oru::Failed(create)) return create;
    *out = new ScriptedLock(lock, unlock);
    (*out)->AddRef();
    return oru::kResultNoError;
  }
  // Code 0 lets a step succeed. Set these before the locker locks, because CreateLock copies lock
  // and unlock into the new lock.
  oru::ResultCode create = 0;
  oru::ResultCode lock = 0;
  oru::ResultCode unlock = 0;
  std::vector<std::u16string> names;
};

class CategoryLockerTest : public ::testing::Test {
 protected:
  // Keeps only the progress traces that start with the database's prefix; the expected texts are
  // written without that prefix.
  std::vector<std::string> Progress() const { return host_.Texts(oru::kTraceProgress, "ulm_db\t"); }
  void UseScriptedFactory() {
    host_.locator.RegisterService(oru::INamedLockFactory::kIid, oru_test::kNamedLocksKey,
                                  factory_.get());
  }

  // Declared before database_, which keeps the address of its locator: the host is built first and
  // destroyed last.
  oru_test::UlmHost host_;
  oru::objptr_t<ScriptedFactory> factory_{new ScriptedFactory};
  Database database_{&host_.locator};
};

// The lock's depth runs 1, 2, 1, 0: the outer locker takes it, the nested one takes and returns
// it, and the end of the block returns the rest.
TEST_F(CategoryLockerTest, HoldsTheCategorysNamedLockFromLockToUnlock) {
  host_.AddNamedLocks();
  {
    CategoryLocker locker(database_);
    locker.Lock(oru::types::wstring_t(u"bases"));
    EXPECT_TRUE(locker.IsLocked());
    EXPECT_TRUE(ProbeNamedLock(u"bases").held_by_caller);
    // A second locker of the same thread nests: the lock is recursive for its holder.
    CategoryLocker nested(database_);
    nested.Lock(oru::types::wstring_t(u"bases"));
    EXPECT_EQ(ProbeNamedLock(u"bases").depth, 2u);
    nested.Unlock();
    EXPECT_EQ(ProbeNamedLock(u"bases").depth, 1u);
  }  // the first one unlocks as it goes
  EXPECT_EQ(ProbeNamedLock(u"bases").depth, 0u);
  // Each locker traces its own pair, the nested one too, so two lockers leave four lines.
  EXPECT_EQ(Progress(),
            (std::vector<std::string>{"Locking category: bases", "Locking category: bases",
                                      "Unlocking category: bases", "Unlocking category: bases"}));
}

// The scripted factory is registered only to show that nobody asks it: its list of names must stay
// empty.
TEST_F(CategoryLockerTest, WithTheSwitchOffOnlyTracesAndAsksNoFactory) {
  UseScriptedFactory();
  database_.SetCategoryLockSwitch(false);
  {
    CategoryLocker locker(database_);
    locker.Lock(oru::types::wstring_t(u"bases"));
    // The locker counts as locked although no named lock stands behind it, and so its end is
    // traced like that of any other.
    EXPECT_TRUE(locker.IsLocked());
  }
  EXPECT_TRUE(factory_->names.empty());
  EXPECT_EQ(Progress(),
            (std::vector<std::string>{"Locking category: bases", "Unlocking category: bases"}));
}

// Covers both ways to finish without a Lock: a destructor alone, and an explicit Unlock followed
// by the destructor.
TEST_F(CategoryLockerTest, ALockerNeverLockedTracesNothing) {
  { CategoryLocker locker(database_); }
  CategoryLocker locker(database_);
  locker.Unlock();
  EXPECT_TRUE(Progress().empty());
}

// The release must depend on the lock held, not on the switch as it stands at that moment;
// otherwise the depth would stay at 1 and block other threads.
TEST_F(CategoryLockerTest, ALockTakenIsGivenBackEvenWhenTheSwitchWentOffMeanwhile) {
  host_.AddNamedLocks();
  {
    CategoryLocker locker(database_);
    locker.Lock(oru::types::wstring_t(u"bases"));
    database_.SetCategoryLockSwitch(false);
  }
  EXPECT_EQ(ProbeNamedLock(u"bases").depth, 0u);
}

TEST_F(CategoryLockerTest, WithoutAFactoryTheLockFailsAndTheLockerStaysUnlocked) {
  // Chooses the code for a service that is not registered, so that the test can recognise it in
  // the exception.
  host_.locator.SetMissingCode(oru::kResultNotFound);
  CategoryLocker locker(database_);
  const auto error = oru_test::CatchAs<oru::CheckResultFailedException>(
      [&] { locker.Lock(oru::types::wstring_t(u"bases")); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetResultCode(), oru::kResultNotFound);
  EXPECT_STREQ(error->GetFile(), "db");
  // The place recorded in the exception tells the failures apart: db 128 when no factory is found,
  // db 132 when the factory makes no lock, lockers 50 when the lock refuses.
  EXPECT_EQ(error->GetLine(), 128);
  EXPECT_FALSE(locker.IsLocked());
  // Unlocking after the failed Lock must do nothing, so the trace of the attempt stays the only
  // one.
  locker.Unlock();
  EXPECT_EQ(Progress(), (std::vector<std::string>{"Locking category: bases"}));
}

// Unlike a missing factory, this failure is a NamedObjectError, which carries the category as its
// object name.
TEST_F(CategoryLockerTest, AFactoryThatMakesNoLockNamesTheCategory) {
  UseScriptedFactory();
  factory_->create = oru::kResultOutOfMemory;
  CategoryLocker locker(database_);
  const auto error = oru_test::CatchAs<tarvik::helpers::NamedObjectError>(
      [&] { locker.Lock(oru::types::wstring_t(u"bases")); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetResultCode(), oru::kResultOutOfMemory);
  EXPECT_TRUE(error->description() == u"Can't create RWLock, category");
  EXPECT_TRUE(error->GetObjectName() == u"bases");
  EXPECT_STREQ(error->GetFile(), "db");
  EXPECT_EQ(error->GetLine(), 132);
  // One entry: the factory was asked once, under the category's own name, and not again after it
  // failed.
  EXPECT_EQ(factory_->names, (std::vector<std::u16string>{u"bases"}));
}

// Here the factory succeeds and the lock itself refuses, so the error comes from the locker's code
// and not from the database's.
TEST_F(CategoryLockerTest, AFailingAcquireLeavesTheLockerUnlocked) {
  UseScriptedFactory();
  factory_->lock = oru::kResultWaitAbandoned;
  CategoryLocker locker(database_);
  const auto error = oru_test::CatchAs<oru::CheckResultFailedException>(
      [&] { locker.Lock(oru::types::wstring_t(u"bases")); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetResultCode(), oru::kResultWaitAbandoned);
  EXPECT_STREQ(error->GetFile(), "lockers");
  EXPECT_EQ(error->GetLine(), 50);
  EXPECT_FALSE(locker.IsLocked());
}

// The same failing release is met twice, by an explicit Unlock, which may throw, and by a
// destructor, which may not.
TEST_F(CategoryLockerTest, AFailingReleaseThrowsFromUnlockAndIsTracedByTheDestructor) {
  UseScriptedFactory();
  factory_->unlock = oru::kResultNotLocked;
  {
    CategoryLocker locker(database_);
    locker.Lock(oru::types::wstring_t(u"bases"));
    const auto error = oru_test::CatchAs<oru::CheckResultFailedException>([&] { locker.Unlock(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetResultCode(), oru::kResultNotLocked);
    EXPECT_STREQ(error->GetFile(), "lockers");
    EXPECT_EQ(error->GetLine(), 33);
    EXPECT_FALSE(locker.IsLocked()) << "unlocked whatever the release answered";
  }
  {
    CategoryLocker locker(database_);
    locker.Lock(oru::types::wstring_t(u"updates"));
  }  // the destructor cannot throw: it traces
  const std::vector<std::string> errors = host_.Texts(oru::kTraceError, "ulm_db\t");
  // Exactly one error: the first locker was already unlocked when its block ended, so its
  // destructor did not try the release again. Only the second locker's destructor traced one.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("CheckResultFailedException"), std::string::npos) << errors[0];
  // The progress line is written even though the release then fails.
  EXPECT_EQ(Progress().back(), "Unlocking category: updates");
}

}  // namespace
}  // namespace ulm::detail
