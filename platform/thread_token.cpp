// thread_token.cpp - a thread-local identity in place of Windows impersonation tokens.

#include "platform/thread_token.h"

#include <atomic>
#include <new>
#include <utility>

#include "platform/win32_error.h"

namespace platform {

// Keeps one optional identity per thread and hands out heap copies of it as token handles.
// OpenThreadToken copies the thread's identity into a new Token, and ImpersonateLoggedOnUser
// copies it from a Token back into the thread's slot, so a caller can open, revert and later
// restore. Failures come back as false with the thread's last error set. A planned fault, also
// kept per thread, can make the open, revert and impersonate calls fail once.
struct Token {
  ThreadIdentity identity;
};

namespace {

thread_local std::optional<ThreadIdentity> t_impersonation;

struct PlannedFault {
  bool armed = false;
  TokenCall call = TokenCall::kOpenThreadToken;
  uint32_t error = 0;
};
thread_local PlannedFault t_fault;

std::atomic<int64_t> g_open_tokens{0};

// True (and the last error set) when the planned fault is for this call.
bool CallFails(TokenCall call) noexcept {
  // A fault planned for another kind of call stays armed until a call of its own kind comes.
  if (!t_fault.armed || t_fault.call != call) return false;
  t_fault.armed = false;
  SetLastError(t_fault.error);
  return true;
}

}  // namespace

bool OpenThreadToken(uint32_t /*desired_access*/, bool /*open_as_self*/, Token** token) noexcept {
  if (!token) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  *token = nullptr;
  // Checked after the argument test, so a call with a null token pointer does not use up the
  // planned fault.
  if (CallFails(TokenCall::kOpenThreadToken)) return false;
  if (!t_impersonation) {
    SetLastError(kErrorNoToken);
    return false;
  }
  try {
    *token = new Token{*t_impersonation};
  } catch (const std::bad_alloc&) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  // Relaxed order is enough: the count publishes no other memory.
  g_open_tokens.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool RevertToSelf() noexcept {
  if (CallFails(TokenCall::kRevertToSelf)) return false;
  t_impersonation.reset();
  return true;
}

bool ImpersonateLoggedOnUser(Token* token) noexcept {
  if (!token) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (CallFails(TokenCall::kImpersonate)) return false;
  try {
    t_impersonation = token->identity;
  } catch (const std::bad_alloc&) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  return true;
}

bool GetTokenUserSid(Token* token, std::string* sid) noexcept {
  if (!token || !sid) {
    // A null token wins over a null sid when both are missing.
    SetLastError(token ? kErrorInvalidParameter : kErrorInvalidHandle);
    return false;
  }
  try {
    *sid = token->identity.user_sid;
  } catch (const std::bad_alloc&) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  return true;
}

bool CloseToken(Token* token) noexcept {
  if (!token) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  delete token;
  g_open_tokens.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

void BeginImpersonation(ThreadIdentity identity) {
  t_impersonation = std::move(identity);
}

void EndImpersonation() noexcept {
  t_impersonation.reset();
}

std::optional<ThreadIdentity> CurrentImpersonation() {
  return t_impersonation;
}

void FailNextTokenCall(TokenCall call, uint32_t win32_error) noexcept {
  // There is one slot per thread, so a second plan replaces one that has not fired yet.
  t_fault = PlannedFault{true, call, win32_error};
}

int64_t OpenTokenCount() noexcept {
  return g_open_tokens.load(std::memory_order_relaxed);
}

}  // namespace platform
