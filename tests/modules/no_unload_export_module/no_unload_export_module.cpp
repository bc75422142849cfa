// no_unload_export_module.cpp - a framework module without oruCanUnloadModule: it cannot say
// whether objects it made are alive. It makes no objects; its factory export knows no class.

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
