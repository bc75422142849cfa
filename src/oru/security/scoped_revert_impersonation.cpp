// scoped_revert_impersonation.cpp - revert and restore over the platform's thread token.

#include "oru/security/scoped_revert_impersonation.h"

#include "oru/exceptions.h"
#include "oru/result.h"
#include "platform/win32_error.h"

namespace oru {

namespace {

// Suspends a thread's impersonation for the lifetime of an object. The constructor saves the
// thread's token and then reverts to the process identity; the destructor impersonates with the
// saved token and closes it. The token has to be opened before reverting, since afterwards the
// thread has none. A null token_ means that there is nothing to restore.
constexpr uint32_t kTokenAccess =
    platform::kTokenDuplicate | platform::kTokenImpersonate | platform::kTokenQuery;

// These values are reported in the exceptions as their source position; they are fixed and do not
// follow the lines of this code.
constexpr char kSource[] = "system/security/scoped_revert_impersonation";
constexpr int32_t kOpenTokenLine = 31;
constexpr int32_t kRevertLine = 27;

}  // namespace

ScopedRevertImpersonation::ScopedRevertImpersonation() {
  // With open_as_self the access check uses the process identity, not that of the impersonated
  // user, who may lack the right to open the token.
  if (!platform::OpenThreadToken(kTokenAccess, /*open_as_self=*/true, &token_)) {
    token_ = nullptr;
    const uint32_t error = platform::GetLastError();
    if (error == platform::kErrorNoToken) return;  // the thread is not impersonating
    const ResultCode code = ResultFromWin32Error(error);
    if (code == kResultNotFound || !Failed(code)) return;
    throw ResultCodeException(kSource, kOpenTokenLine, u"", code);
  }
  if (!platform::RevertToSelf()) {
    const ResultCode code = ResultFromWin32Error(platform::GetLastError());
    if (Failed(code)) {
      // Still impersonating: release the token without impersonating again.
      platform::CloseToken(token_);
      token_ = nullptr;
      // A throwing constructor gets no destructor call, which is why the token is closed by hand
      // before this.
      throw CheckResultFailedException(kSource, kRevertLine, u"", code);
    }
  }
}

ScopedRevertImpersonation::~ScopedRevertImpersonation() {
  if (!token_) return;
  (void)platform::ImpersonateLoggedOnUser(token_);
  platform::CloseToken(token_);
}

}  // namespace oru
