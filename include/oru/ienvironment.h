// ienvironment.h - oru::IEnvironment, the expansion of %name% variables in texts, paths above all.
//
// ExpandEnvironmentVars writes the text with every known %name% replaced by its value into *out.
// Names that the object does not know go to the system's expansion of the process environment.
// The answer is 0 when every variable was expanded, 1 ("False") when a "%" is left in the result
// or the system's expansion failed, a failure code otherwise; *out is written only when the
// answer is a success. 0x80000046 for a null text or out pointer.
// Thread safety: any thread, once the object has been initialised.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace oru {

struct IEnvironment : IObject {
  static constexpr iid_t kIid = 0x6dd4bcbb;

  [[nodiscard]] virtual ResultCode ExpandEnvironmentVars(const char16_t* text,
                                                         types::wstring_t* out) = 0;

 protected:
  ~IEnvironment() = default;
};

}  // namespace oru
