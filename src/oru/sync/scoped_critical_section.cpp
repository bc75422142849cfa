// scoped_critical_section.cpp - the text of LockError.

#include "oru/sync/scoped_critical_section.h"

namespace oru {

const char* LockError::what() const noexcept {
  return "LockError";
}

}  // namespace oru
