// objclient.h - locator requests and object creations that throw on failure, and the creation
// of an object through another module's factory entry.
//
// GetInterface<I>(locator, out) clears out and asks the locator for I under service key 0; a
// failure throws oru::SystemException "Can't get interface" with the code. CreateInstance<T>(
// argument, out) creates T on the general heap (SimpleObjectFactory, T built with the argument
// when it takes one) into out; a failure throws SystemException "Can't create instance". out is
// null after every failure. CreateInstanceFromModule never throws: it returns the code of the
// last call it made.
// Stateless: any thread.

#pragma once

#include "oru/exceptions.h"
#include "oru/iobject_factory.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/result.h"

namespace oru {

namespace detail {
inline constexpr char kObjClientSource[] = "oru\\rtl\\error_handling\\../objclient";
inline constexpr int32_t kGetInterfaceLine = 87;
inline constexpr int32_t kCreateInstanceLine = 64;
}  // namespace detail

template <class I>
void GetInterface(IServiceLocator* locator, objptr_t<I>& out) {
  out.reset();
  const ResultCode result =
      locator ? locator->GetInterface(I::kIid, 0, out.put_void()) : kResultInvalidArgument;
  if (Failed(result)) {
    out.reset();
    throw SystemException(detail::kObjClientSource, detail::kGetInterfaceLine,
                          u"Can't get interface", result);
  }
}

template <class T, class I>
void CreateInstance(IServiceLocator* argument, objptr_t<I>& out) {
  out.reset();
  Object<T, SimpleObjectFactory>* object = nullptr;
  const ResultCode result = SimpleObjectFactory::CreateObject<T>(&object, argument);
  if (Failed(result) || object == nullptr) {
    throw SystemException(detail::kObjClientSource, detail::kCreateInstanceLine,
                          u"Can't create instance", Failed(result) ? result : kResultUnexpected);
  }
  out = objptr_t<I>::attach(static_cast<I*>(object));
}

// Asks the module's factory entry for the class, then the factory for the interface; the
// factory is released. 0x80000046 for a missing entry or out pointer; *out is null after every
// failure (an object that a failing factory handed out anyway is released).
[[nodiscard]] ResultCode CreateInstanceFromModule(GetObjectFactoryFn entry,
                                                  IServiceLocator* locator, clsid_t clsid,
                                                  iid_t iid, void** out) noexcept;

}  // namespace oru
