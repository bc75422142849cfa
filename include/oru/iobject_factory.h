// iobject_factory.h - the factory of one creatable class, and the two exports of a module.
//
// CreateInstance builds an object on the given locator (its allocator, its tracer) and returns
// the requested interface in *out, or null with the failure code.

#pragma once

#include "oru/iobject.h"
#include "oru/iservice_locator.h"

namespace oru {

struct IObjectFactory : IObject {
  static constexpr iid_t kIid = 0x80077a33;

  [[nodiscard]] virtual ResultCode CreateInstance(IServiceLocator* locator, iid_t iid,
                                                  void** out) = 0;

 protected:
  ~IObjectFactory() = default;
};

// The two functions that every framework module exports under these plain names.
using GetObjectFactoryFn = ResultCode (*)(IServiceLocator* locator, clsid_t clsid,
                                          IObjectFactory** out);
using CanUnloadModuleFn = ResultCode (*)();

}  // namespace oru
