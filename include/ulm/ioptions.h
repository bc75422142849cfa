// ioptions.h - ulm::IOptions, the two switches of the service manager's module loading.
//
// SetOption sets the shadow-copy switch; SetOptions sets the category-lock switch and then the
// shadow-copy switch. Both answer 0. The service manager hands this interface out through its
// locator only (GetInterface), never through QueryInterface.
// Thread safety: any thread, at any time; a change applies to the loads that start after it.

#pragma once

#include "oru/iobject.h"

namespace ulm {

struct IOptions : oru::IObject {
  static constexpr oru::iid_t kIid = 0xa4c43aea;

  [[nodiscard]] virtual oru::ResultCode SetOption(bool shadow_copies) = 0;
  [[nodiscard]] virtual oru::ResultCode SetOptions(bool switches) = 0;

 protected:
  ~IOptions() = default;
};

}  // namespace ulm
