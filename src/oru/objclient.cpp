// objclient.cpp - creation through another module's exported factory entry.

#include "oru/objclient.h"

namespace oru {

ResultCode CreateInstanceFromModule(GetObjectFactoryFn entry, IServiceLocator* locator,
                                    clsid_t clsid, iid_t iid, void** out) noexcept {
  if (!entry || !out) return kResultInvalidArgument;
  *out = nullptr;
  objptr_t<IObjectFactory> factory;
  const ResultCode found = entry(locator, clsid, factory.put());
  if (Failed(found)) return found;
  // A module that reports success without a factory is broken; do not call through null.
  if (!factory) return kResultUnexpected;
  const ResultCode created = factory->CreateInstance(locator, iid, out);
  // A factory that fails may still have handed out an object; the caller gets none.
  if (Failed(created) && *out) {
    static_cast<IObject*>(*out)->Release();
    *out = nullptr;
  }
  return created;
}

}  // namespace oru
