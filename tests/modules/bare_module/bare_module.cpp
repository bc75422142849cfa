// bare_module.cpp - a framework module with no classes and nothing of the runtime: its factory
// export knows no class id, and its oruCanUnloadModule always allows the unload. Built a second
// time without oruCanUnloadModule, as a module that cannot say whether objects it made are
// alive.

#include "oru/iobject_factory.h"
#include "oru/result.h"
#include "oru/visibility.h"

extern "C" ORU_VISIBLE oru::ResultCode oruGetObjectFactory(oru::IServiceLocator* /*locator*/,
                                                           oru::clsid_t /*clsid*/,
                                                           oru::IObjectFactory** out) {
  if (out == nullptr) return oru::kResultInvalidArgument;
  *out = nullptr;
  return oru::kResultNotImplemented;
}

#if !defined(BARE_MODULE_WITHOUT_UNLOAD_EXPORT)
extern "C" ORU_VISIBLE oru::ResultCode oruCanUnloadModule() {
  return oru::kResultNoError;
}
#endif
