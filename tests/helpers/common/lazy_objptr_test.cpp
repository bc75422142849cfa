/*
 * Walks lazy_objptr on one thread through its states: holding a locator, holding a resolved
 * object, and holding nothing after a detach. The fixture pairs a probe object with a counting
 * locator that answers with it. After each call the tests read the locator's request and holder
 * counts and the probe's reference count, which together show when the locator is asked, when it
 * is let go and who owns the object.
 */
#include "helpers/common/lazy_objptr.h"

#include <gtest/gtest.h>

#include "oru/simple_object_base.h"
#include "tests/support/counting_locator.h"
#include "tests/support/probe_interfaces.h"

namespace tarvik::helpers {
namespace {

using oru_test::IProbeA;

class Probe final : public oru::SimpleObjectBase<oru::NoServiceStrategy, IProbeA> {
 public:
  int A() override { return 42; }
  // Reads the current reference count: AddRef and Release cancel out, and Release returns what is
  // left.
  uint32_t Count() {
    AddRef();
    return Release();
  }
};

class LazyObjptrTest : public ::testing::Test {
 protected:
  LazyObjptrTest() : probe_(new Probe), locator_(IProbeA::kIid, probe_.get()) {}

  // Declared before locator_, so the probe exists when its pointer is passed to the locator and is
  // dropped after it.
  oru::objptr_t<Probe> probe_;
  oru_test::CountingLocator locator_;
};

TEST_F(LazyObjptrTest, ResolvesOnceAndThenDropsTheLocator) {
  lazy_objptr<IProbeA> lazy(&locator_);
  EXPECT_EQ(locator_.Holders(), 1u);
  // A baseline taken with the holder already built, so later checks count only the references that
  // resolving adds.
  const uint32_t held = probe_->Count();
  {
    oru::objptr_t<IProbeA> first = lazy.Get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->A(), 42);
    EXPECT_EQ(locator_.Holders(), 0u);
    oru::objptr_t<IProbeA> second = lazy.Acquire();
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(probe_->Count(), held + 3);  // the holder's reference and the two handed out
  }
  EXPECT_EQ(locator_.Requests(), 1);
  // Both handed-out pointers have left their scope, so only the holder's own reference remains
  // above the baseline.
  EXPECT_EQ(probe_->Count(), held + 1);
}

TEST_F(LazyObjptrTest, AFailedResolutionKeepsTheLocatorAndAsksAgain) {
  // Get() spends the first failure and shows it as an empty pointer; TryAcquire() spends the
  // second and returns its code. The third request succeeds.
  locator_.FailFirst(2, oru::kResultNotFound);
  lazy_objptr<IProbeA> lazy(&locator_);
  EXPECT_FALSE(lazy.Get());
  oru::objptr_t<IProbeA> out;
  EXPECT_EQ(lazy.TryAcquire(out), oru::kResultNotFound);
  EXPECT_FALSE(out);
  EXPECT_EQ(locator_.Requests(), 2);
  EXPECT_EQ(locator_.Holders(), 1u);
  EXPECT_EQ(lazy.TryAcquire(out), oru::kResultNoError);
  EXPECT_TRUE(out);
  EXPECT_EQ(locator_.Requests(), 3);
  EXPECT_EQ(locator_.Holders(), 0u);
}

TEST_F(LazyObjptrTest, AnObjectHandedOutWithAFailureIsReleased) {
  // Here a failing answer also carries a referenced object, which has to be released although the
  // caller gets nothing.
  locator_.FailFirst(2, oru::kResultNotFound, /*with_object=*/true);
  lazy_objptr<IProbeA> lazy(&locator_);
  const uint32_t held = probe_->Count();
  oru::objptr_t<IProbeA> out;
  EXPECT_EQ(lazy.TryAcquire(out), oru::kResultNotFound);
  EXPECT_FALSE(out);
  EXPECT_THROW((void)lazy.Acquire(), InterfaceError);
  EXPECT_EQ(probe_->Count(), held) << "the failed answers' references were kept";
  EXPECT_EQ(locator_.Holders(), 1u);
  EXPECT_TRUE(lazy.Get());
  // The temporary from Get() is gone at the end of its statement, so the third, successful request
  // adds just the holder's reference.
  EXPECT_EQ(probe_->Count(), held + 1);
}

TEST_F(LazyObjptrTest, AcquireThrowsInterfaceErrorWithTheLocatorsCode) {
  locator_.FailFirst(1, oru::kResultInterfaceNotSupported);
  lazy_objptr<IProbeA> lazy(&locator_);
  try {
    (void)lazy.Acquire();
    FAIL() << "no exception";
  } catch (const InterfaceError& error) {
    EXPECT_EQ(error.GetResultCode(), oru::kResultInterfaceNotSupported);
    EXPECT_EQ(error.GetInterfaceId(), IProbeA::kIid);
    EXPECT_TRUE(error.description() == u"Acquire() failed");
  }
  // The exception leaves the holder usable: the locator is still held, and the next call asks it
  // again.
  EXPECT_TRUE(lazy.Acquire());
}

TEST_F(LazyObjptrTest, AcquireFailsAtItsDocumentedSourceLine) {
  locator_.FailFirst(1, oru::kResultNotFound);
  lazy_objptr<IProbeA> lazy(&locator_);
  try {
    (void)lazy.Acquire();
    FAIL() << "no exception";
  } catch (const InterfaceError& error) {
    EXPECT_STREQ(error.GetFile(), "helpers/common/lazy_objptr");
    EXPECT_EQ(error.GetLine(), 28);
  }
}

TEST_F(LazyObjptrTest, DetachHandsOverTheReferenceAndLeavesNothing) {
  lazy_objptr<IProbeA> lazy(&locator_);
  const uint32_t held = probe_->Count();
  ASSERT_TRUE(lazy.Get());
  // Detach moves the holder's reference to the caller without adding one, so the count stays at
  // held + 1.
  oru::objptr_t<IProbeA> detached = lazy.Detach();
  EXPECT_TRUE(detached);
  EXPECT_EQ(probe_->Count(), held + 1);
  oru::objptr_t<IProbeA> out;
  // Object and locator are both gone by now, so this is an invalid state and not a new request;
  // the request count stays at 1.
  EXPECT_EQ(lazy.TryAcquire(out), oru::kResultInvalidState);
  EXPECT_FALSE(lazy.Get());
  EXPECT_EQ(locator_.Requests(), 1);
}

TEST_F(LazyObjptrTest, DetachBeforeResolutionDropsTheLocator) {
  lazy_objptr<IProbeA> lazy(&locator_);
  EXPECT_FALSE(lazy.Detach());
  EXPECT_EQ(locator_.Holders(), 0u);
  EXPECT_FALSE(lazy.Get());
  EXPECT_EQ(locator_.Requests(), 0);
}

TEST_F(LazyObjptrTest, ReplaceHoldsTheNewObjectAndReleasesTheOldOne) {
  oru::objptr_t<Probe> other(new Probe);
  lazy_objptr<IProbeA> lazy(&locator_);
  const uint32_t held = probe_->Count();
  ASSERT_EQ(lazy.Get().get(), probe_.get());
  EXPECT_EQ(probe_->Count(), held + 1);

  lazy.Replace(other.get());
  EXPECT_EQ(probe_->Count(), held) << "the old object is released";
  // One reference is the test's own and one is the holder's.
  EXPECT_EQ(other->Count(), 2u) << "the holder keeps a reference to the new one";
  EXPECT_EQ(lazy.Get().get(), other.get());

  lazy.Replace(nullptr);
  EXPECT_EQ(other->Count(), 1u);
  EXPECT_FALSE(lazy.Get()) << "the locator went with the first resolution";
  EXPECT_EQ(locator_.Requests(), 1);
}

TEST_F(LazyObjptrTest, ReplacingAnUnresolvedHolderWithNullResolvesFromTheLocatorLater) {
  oru::objptr_t<Probe> other(new Probe);
  lazy_objptr<IProbeA> lazy(&locator_);
  // Replacing before the first use leaves the locator held but unasked. That is why clearing the
  // object later brings the holder back to resolving, unlike in the previous test.
  lazy.Replace(other.get());
  EXPECT_EQ(lazy.Get().get(), other.get());
  EXPECT_EQ(locator_.Requests(), 0);
  lazy.Replace(nullptr);
  EXPECT_EQ(lazy.Get().get(), probe_.get());
  EXPECT_EQ(locator_.Requests(), 1);
}

TEST_F(LazyObjptrTest, AnUnresolvedHolderReleasesItsLocatorWhenItGoes) {
  {
    lazy_objptr<IProbeA> lazy(&locator_);
    EXPECT_EQ(locator_.Holders(), 1u);
  }
  EXPECT_EQ(locator_.Holders(), 0u);
}

}  // namespace
}  // namespace tarvik::helpers
