/*
 * Exercises a scope guard that takes impersonation off the current thread and puts it back when
 * the scope ends. The tests set up the thread through the platform functions, inject failures into
 * single token calls, and then look at the thread and at the number of open tokens. An injected
 * failure must be armed before the step it is meant for: opening and reverting happen in the
 * constructor, restoring in the destructor.
 */
#include "oru/security/scoped_revert_impersonation.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "oru/exceptions.h"
#include "oru/result.h"
#include "platform/thread_token.h"
#include "platform/win32_error.h"

namespace oru {
namespace {

constexpr char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

class ScopedRevertImpersonationTest : public ::testing::Test {
 protected:
  // Several tests finish with the thread still impersonating, so this ends it before the next test
  // can inherit it. The count then shows that no token was left open.
  void TearDown() override {
    platform::EndImpersonation();
    EXPECT_EQ(platform::OpenTokenCount(), open_before_);
  }

  static bool Impersonating() { return platform::CurrentImpersonation().has_value(); }
  // Reads the optional without a check, so call it only after Impersonating() has been asserted.
  static std::string User() { return platform::CurrentImpersonation()->user_sid; }

  // Taken when the fixture is constructed, which is before the test body runs, and so serves as
  // the baseline for the token counts.
  const int64_t open_before_ = platform::OpenTokenCount();
};

TEST_F(ScopedRevertImpersonationTest, AThreadThatDoesNotImpersonateIsLeftAlone) {
  {
    ScopedRevertImpersonation revert;
    EXPECT_FALSE(Impersonating());
    EXPECT_EQ(platform::OpenTokenCount(), open_before_);
  }
  EXPECT_FALSE(Impersonating());
}

TEST_F(ScopedRevertImpersonationTest, RevertsForTheScopeAndRestores) {
  platform::BeginImpersonation({kUser, true});
  {
    ScopedRevertImpersonation revert;
    EXPECT_FALSE(Impersonating());
    // The guard keeps one token open for its whole scope because it needs it to restore the
    // thread.
    EXPECT_EQ(platform::OpenTokenCount(), open_before_ + 1);
  }
  ASSERT_TRUE(Impersonating());
  EXPECT_EQ(User(), kUser);
  EXPECT_TRUE(platform::CurrentImpersonation()->profile_loaded);
}

TEST_F(ScopedRevertImpersonationTest, RestoresWhenAnExceptionLeavesTheScope) {
  platform::BeginImpersonation({kUser, false});
  try {
    ScopedRevertImpersonation revert;
    EXPECT_FALSE(Impersonating());
    // Unwinding destroys the guard before the handler is entered, so the user is already restored
    // after the try block.
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(Impersonating());
  EXPECT_EQ(User(), kUser);
}

TEST_F(ScopedRevertImpersonationTest, ATokenThatCannotBeOpenedThrowsUnlessItIsNotFound) {
  platform::BeginImpersonation({kUser, false});
  platform::FailNextTokenCall(platform::TokenCall::kOpenThreadToken, platform::kErrorAccessDenied);
  try {
    ScopedRevertImpersonation revert;
    FAIL() << "no exception";
  } catch (const CheckResultFailedException&) {
    // This handler stands first so that a CheckResultFailedException is told apart from the
    // ResultCodeException expected here.
    FAIL() << "the wrong exception";
  } catch (const ResultCodeException& error) {
    EXPECT_EQ(error.GetResultCode(), kResultAccessDenied);
  }
  EXPECT_TRUE(Impersonating());

  // ERROR_NOT_FOUND maps to "Not found", which also means there is nothing to revert.
  platform::FailNextTokenCall(platform::TokenCall::kOpenThreadToken, 1168);
  {
    ScopedRevertImpersonation revert;
    EXPECT_TRUE(Impersonating());
  }
  EXPECT_TRUE(Impersonating());
}

TEST_F(ScopedRevertImpersonationTest, AFailedRevertThrowsAndClosesTheToken) {
  platform::BeginImpersonation({kUser, false});
  platform::FailNextTokenCall(platform::TokenCall::kRevertToSelf, platform::kErrorAccessDenied);
  EXPECT_THROW(
      {
        try {
          ScopedRevertImpersonation revert;
        } catch (const CheckResultFailedException& error) {
          // Checks the code, then rethrows so that EXPECT_THROW can check the type as well.
          EXPECT_EQ(error.GetResultCode(), kResultAccessDenied);
          throw;
        }
      },
      CheckResultFailedException);
  // The destructor does not run for an object whose constructor threw, so the token opened before
  // the failed revert must be closed on the way out.
  EXPECT_EQ(platform::OpenTokenCount(), open_before_);
  ASSERT_TRUE(Impersonating());
  EXPECT_EQ(User(), kUser);
}

TEST_F(ScopedRevertImpersonationTest, AFailedRestoreIsIgnoredAndTheTokenClosed) {
  platform::BeginImpersonation({kUser, false});
  {
    ScopedRevertImpersonation revert;
    // Armed after the guard is built, so that the failure hits the restore in its destructor. An
    // exception leaving that destructor would end the program, so the thread simply stays without
    // impersonation.
    platform::FailNextTokenCall(platform::TokenCall::kImpersonate, platform::kErrorAccessDenied);
  }
  EXPECT_FALSE(Impersonating());
  EXPECT_EQ(platform::OpenTokenCount(), open_before_);
}

}  // namespace
}  // namespace oru
