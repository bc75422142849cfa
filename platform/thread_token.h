// thread_token.h - the calling thread's security token, simulated.
//
// Linux threads have no impersonation, so each thread carries a simulated identity of its own:
// a user SID and whether that user's profile is loaded. A thread without one behaves as a
// Windows thread that is not impersonating: OpenThreadToken fails with 1008 (no token). A token
// handle is a snapshot of the identity at the time it was opened and stays valid until
// CloseToken. Every function acts on the calling thread only; any thread may call them.
//
// Tests make a thread impersonate with BeginImpersonation, and fail the next call of one kind on
// the calling thread with FailNextTokenCall.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Token;  // opaque; only the handle is seen

// Access rights for OpenThreadToken.
enum TokenAccess : uint32_t {
  kTokenDuplicate = 0x2,
  kTokenImpersonate = 0x4,
  kTokenQuery = 0x8,
};

struct ThreadIdentity {
  std::string user_sid;  // "S-1-5-21-..."
  bool profile_loaded = false;
};

// The thread's impersonation token, or false with 1008 when the thread is not impersonating.
// open_as_self is accepted for the Windows form and changes nothing here.
[[nodiscard]] bool OpenThreadToken(uint32_t desired_access, bool open_as_self,
                                   Token** token) noexcept;
// Ends the calling thread's impersonation; the thread runs as the process again.
[[nodiscard]] bool RevertToSelf() noexcept;
// The calling thread impersonates the identity held by the token.
[[nodiscard]] bool ImpersonateLoggedOnUser(Token* token) noexcept;
// The user SID of the token's identity.
[[nodiscard]] bool GetTokenUserSid(Token* token, std::string* sid) noexcept;
bool CloseToken(Token* token) noexcept;

// Simulation: the calling thread starts impersonating the given identity, or stops.
void BeginImpersonation(ThreadIdentity identity);
void EndImpersonation() noexcept;
// The identity the calling thread impersonates, if any.
[[nodiscard]] std::optional<ThreadIdentity> CurrentImpersonation();

// Faults for tests: the next call of that kind on the calling thread fails with the error.
enum class TokenCall { kOpenThreadToken, kRevertToSelf, kImpersonate };
void FailNextTokenCall(TokenCall call, uint32_t win32_error) noexcept;
// Token handles opened and not yet closed, in the whole process.
[[nodiscard]] int64_t OpenTokenCount() noexcept;

}  // namespace platform
