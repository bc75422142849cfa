// scoped_revert_to_self.h - ScopedRevertToSelf, the calling thread's impersonation suspended
// while a shadow copy is denied access, and given back when the copy ends.
//
// Revert takes the thread's impersonation token and runs the thread as the process; Restore
// (also run by the destructor) impersonates the token again and closes it. A thread that does
// not impersonate has no token to take, so Revert fails there and nothing changes.
// Thread safety: belongs to the thread that made it; the token is given back on that thread.

#pragma once

#include "oru/result_code.h"
#include "platform/thread_token.h"

namespace ulm::detail {

class ScopedRevertToSelf {
 public:
  ScopedRevertToSelf() noexcept = default;
  ScopedRevertToSelf(const ScopedRevertToSelf&) = delete;
  ScopedRevertToSelf& operator=(const ScopedRevertToSelf&) = delete;
  ~ScopedRevertToSelf() { Restore(); }

  // 0 after the revert; 0x80000067 when a token is held already; 0x80000045 when the thread's
  // token cannot be opened, whatever the reason (also when the thread does not impersonate).
  [[nodiscard]] oru::ResultCode Revert() noexcept;
  // Impersonates the held token again and closes it; nothing when none is held.
  void Restore() noexcept;

 private:
  platform::Token* token_ = nullptr;  // none held
};

}  // namespace ulm::detail
