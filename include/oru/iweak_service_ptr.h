// iweak_service_ptr.h - weak service pointers: a service reached without keeping it alive.
//
// IWeakServicePtr::Lock hands out the service's current instance as the pointer's interface
// (one reference for the caller): the instance it saw last while that one lives, else the one
// the service manager finds or creates. IWeakServicePtrFactory::CreateWeakPtr makes a pointer
// for an interface id and a service key; with pin set the service is pinned (created and kept)
// until the pointer goes.
// Thread safety: a factory may be called from any thread; one pointer is used by one thread at
// a time.

#pragma once

#include "oru/iobject.h"
#include "oru/iservice_locator.h"

namespace oru {

struct IWeakServicePtr : IObject {
  static constexpr iid_t kIid = 0x3a127d65;

  [[nodiscard]] virtual ResultCode Lock(void** out) = 0;

 protected:
  ~IWeakServicePtr() = default;
};

struct IWeakServicePtrFactory : IObject {
  static constexpr iid_t kIid = 0xdf0f861f;

  [[nodiscard]] virtual ResultCode CreateWeakPtr(iid_t iid, service_key_t key,
                                                 IWeakServicePtr** out, bool pin) = 0;

 protected:
  ~IWeakServicePtrFactory() = default;
};

}  // namespace oru
