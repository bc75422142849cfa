// scoped_revert_impersonation.h - suspends the calling thread's impersonation for a scope.
//
// The constructor saves the thread's impersonation token and reverts the thread to the process's
// own identity; the destructor impersonates the saved token again and closes it, also when an
// exception leaves the scope. A thread that is not impersonating is left alone, and so is it at
// the end. The guard belongs to the thread that made it.

#pragma once

#include "platform/thread_token.h"

namespace oru {

class ScopedRevertImpersonation {
 public:
  // Throws ResultCodeException when the token cannot be opened for any reason but the thread
  // not impersonating, and CheckResultFailedException when the thread cannot be reverted; the
  // token is closed then and the thread keeps impersonating.
  ScopedRevertImpersonation();
  ScopedRevertImpersonation(const ScopedRevertImpersonation&) = delete;
  ScopedRevertImpersonation& operator=(const ScopedRevertImpersonation&) = delete;
  // Impersonates the saved token again (a failure is ignored) and closes it.
  ~ScopedRevertImpersonation();

 private:
  platform::Token* token_ = nullptr;  // null when the thread was not impersonating
};

}  // namespace oru
