// get_interface.h - the program's locator request that throws GetInterfaceError on failure.
//
// GetInterface<I>(locator, out) asks for I under service key 0; a failure throws
// tarvik::helpers::GetInterfaceError with the code, I's id and key 0, and out is null.
// Stateless: any thread.

#pragma once

#include "helpers/common/exception.h"
#include "oru/objptr.h"

namespace tarvik::helpers {

namespace detail {
inline constexpr char kGetInterfaceSource[] = "helpers/common/get_interface";
inline constexpr int32_t kGetInterfaceLine = 22;
}  // namespace detail

template <class I>
void GetInterface(oru::IServiceLocator* locator, oru::objptr_t<I>& out) {
  const oru::ResultCode result =
      locator ? locator->GetInterface(I::kIid, 0, out.put_void()) : oru::kResultInvalidArgument;
  if (oru::Failed(result)) {
    out.reset();
    GetInterfaceError error(I::kIid, 0, result);
    error.SetLocation(detail::kGetInterfaceSource, detail::kGetInterfaceLine);
    throw error;
  }
}

}  // namespace tarvik::helpers
