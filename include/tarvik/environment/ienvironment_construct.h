// ienvironment_construct.h - the host's initialisation of an environment with its variables.
//
// Init replaces the environment's variables by a copy of the given list (bound to the list's
// allocator) and appends the system's own: "sysdir" and "systemdir" (the system folder) and
// "sysdirwow64" (the 32-bit system folder), each only when the system can tell it. A name that
// the list gives already keeps the list's value, since look-ups take the first match.
// Names match without regard to the case of A to Z.
// Thread safety: Init runs before the object is shared; it must not run beside an expansion.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace tarvik::environment {

// One variable: its name and value, each with its allocator; copies copy both.
struct EnvironmentVariable {
  oru::types::wstring_t name;
  oru::types::wstring_t value;
};

using EnvironmentVariables = oru::types::vector_t<EnvironmentVariable>;

struct IEnvironmentConstruct : oru::IObject {
  static constexpr oru::iid_t kIid = 0x3ba0045a;

  [[nodiscard]] virtual oru::ResultCode Init(const EnvironmentVariables& variables) = 0;

 protected:
  ~IEnvironmentConstruct() = default;
};

}  // namespace tarvik::environment
