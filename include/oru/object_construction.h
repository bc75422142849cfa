// object_construction.h - the failure paths shared by the object templates.
//
// Out of line so that the templates stay small; each is called by a creation function or by
// AutoObject's constructor, on the creating thread.

#pragma once

#include "oru/iservice_locator.h"
#include "oru/result_code.h"

namespace oru::detail {

// Throws the exception of a failed final construction step of an AutoObject.
[[noreturn]] void ThrowFinalConstructError(ResultCode code);

// Inside a catch handler: the code of the exception being handled, traced on the locator's
// tracer behind "Exception during object construction: " (silently without one).
[[nodiscard]] ResultCode HandleObjectConstructionException(IServiceLocator* locator) noexcept;

// Writes "Failed to construct object; result = " and the code in hexadecimal at level 300 on the
// locator's tracer, when it has one.
void TraceFinalConstructFailure(IServiceLocator* locator, ResultCode code) noexcept;

}  // namespace oru::detail
