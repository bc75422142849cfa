// ilocator_registration.h - oru::ILocatorRegistration, the host root locator's list of further
// locators.
//
// After AddLocator the root locator also answers, after its own services, what the added locator
// answers; RemoveLocator ends that. The root keeps a reference to every added locator until it
// is removed, so an object that adds a locator over itself must remove it before it can go.
// Thread safety: any thread.

#pragma once

#include "oru/iobject.h"
#include "oru/iservice_locator.h"

namespace oru {

struct ILocatorRegistration : IObject {
  static constexpr iid_t kIid = 0xd7afc705;

  [[nodiscard]] virtual ResultCode AddLocator(IServiceLocator* locator) = 0;
  [[nodiscard]] virtual ResultCode RemoveLocator(IServiceLocator* locator) = 0;

 protected:
  ~ILocatorRegistration() = default;
};

}  // namespace oru
