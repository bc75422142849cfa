/*
 * Exercises the identity that a thread can carry and the token calls that work on it.
 * BeginImpersonation sets the identity, OpenThreadToken hands out a token for it, RevertToSelf
 * drops it and ImpersonateLoggedOnUser restores it from the token. A token outlives the revert and
 * is counted until CloseToken. Tests that begin an identity end it again, or it would still be on
 * the thread in the next test.
 */
#include "platform/thread_token.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/win32_error.h"

namespace platform {
namespace {

constexpr uint32_t kAccess = kTokenDuplicate | kTokenImpersonate | kTokenQuery;

TEST(ThreadToken, AThreadWithoutIdentityHasNoToken) {
  // Starts non-null, so the null found below shows that the failing call cleared it.
  Token* token = reinterpret_cast<Token*>(0x1);
  EXPECT_FALSE(OpenThreadToken(kAccess, true, &token));
  EXPECT_EQ(GetLastError(), kErrorNoToken);
  EXPECT_EQ(token, nullptr);
  EXPECT_FALSE(CurrentImpersonation().has_value());
}

TEST(ThreadToken, RevertAndImpersonateAgainWithTheSavedToken) {
  BeginImpersonation({"S-1-5-21-1-2-3-1001", true});
  const int64_t open_before = OpenTokenCount();
  Token* token = nullptr;
  ASSERT_TRUE(OpenThreadToken(kAccess, true, &token));
  EXPECT_EQ(OpenTokenCount(), open_before + 1);
  std::string sid;
  ASSERT_TRUE(GetTokenUserSid(token, &sid));
  EXPECT_EQ(sid, "S-1-5-21-1-2-3-1001");

  ASSERT_TRUE(RevertToSelf());
  EXPECT_FALSE(CurrentImpersonation().has_value());
  ASSERT_TRUE(ImpersonateLoggedOnUser(token));
  ASSERT_TRUE(CurrentImpersonation().has_value());
  EXPECT_EQ(CurrentImpersonation()->user_sid, "S-1-5-21-1-2-3-1001");
  EXPECT_TRUE(CurrentImpersonation()->profile_loaded);

  EXPECT_TRUE(CloseToken(token));
  EXPECT_EQ(OpenTokenCount(), open_before);
  EndImpersonation();
}

TEST(ThreadToken, IdentityBelongsToOneThread) {
  BeginImpersonation({"S-1-5-18", false});
  // Starts true, so the check fails unless the other thread has really stored its answer.
  bool other_has_token = true;
  std::thread([&] {
    Token* token = nullptr;
    other_has_token = OpenThreadToken(kAccess, true, &token);
  }).join();
  EXPECT_FALSE(other_has_token);
  EXPECT_TRUE(CurrentImpersonation().has_value());
  EndImpersonation();
}

TEST(ThreadToken, PlannedFaultsHitTheNextCallOfTheirKindOnce) {
  BeginImpersonation({"S-1-5-18", false});
  FailNextTokenCall(TokenCall::kRevertToSelf, kErrorAccessDenied);
  Token* token = nullptr;
  ASSERT_TRUE(OpenThreadToken(kAccess, true, &token));  // another kind: not hit
  // The failed revert leaves the identity in place and uses up the fault, so the second revert
  // succeeds.
  EXPECT_FALSE(RevertToSelf());
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(CurrentImpersonation().has_value());
  EXPECT_TRUE(RevertToSelf());
  EXPECT_FALSE(ImpersonateLoggedOnUser(nullptr));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_TRUE(CloseToken(token));
  EndImpersonation();
}

}  // namespace
}  // namespace platform
