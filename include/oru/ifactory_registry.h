// ifactory_registry.h - oru::IFactoryRegistry, object factories registered at run time by class
// id.
//
// Register adds a factory for a class id that has none yet; Unregister removes a factory that
// Register added; GetClassFactory hands out the factory of a class id (with one reference for
// the caller), also one that the registry makes itself. Class id 0 and null pointers give
// 0x80000046.
// Thread safety: every member may be called from any thread.

#pragma once

#include "oru/iobject.h"
#include "oru/iobject_factory.h"

namespace oru {

struct IFactoryRegistry : IObject {
  static constexpr iid_t kIid = 0x0ff1d94d;

  [[nodiscard]] virtual ResultCode Register(clsid_t clsid, IObjectFactory* factory) = 0;
  [[nodiscard]] virtual ResultCode Unregister(clsid_t clsid) = 0;
  [[nodiscard]] virtual ResultCode GetClassFactory(clsid_t clsid, IObjectFactory** out) = 0;

 protected:
  ~IFactoryRegistry() = default;
};

}  // namespace oru
