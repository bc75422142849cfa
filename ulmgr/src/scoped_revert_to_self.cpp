// scoped_revert_to_self.cpp - revert and restore over the platform's thread token.

#include "ulmgr/src/scoped_revert_to_self.h"

#include "oru/result.h"

namespace ulm::detail {

namespace {

// The standard required rights and every token right but the session id (TOKEN_ALL_ACCESS
// without TOKEN_ADJUST_SESSIONID).
constexpr uint32_t kTokenAccess = 0xF00FF;

}  // namespace

oru::ResultCode ScopedRevertToSelf::Revert() noexcept {
  if (token_) return oru::kResultAlreadyDone;
  if (!platform::OpenThreadToken(kTokenAccess, /*open_as_self=*/true, &token_)) {
    token_ = nullptr;
    return oru::kResultAccessDenied;
  }
  (void)platform::RevertToSelf();
  return oru::kResultNoError;
}

void ScopedRevertToSelf::Restore() noexcept {
  if (!token_) return;
  (void)platform::ImpersonateLoggedOnUser(token_);
  platform::CloseToken(token_);
  token_ = nullptr;
}

}  // namespace ulm::detail
