// probe_module.cpp - the classes of probe_module.dll.

#include "oru/iobject_factory.h"
#include "oru/visibility.h"

extern "C" ORU_VISIBLE oru::ResultCode oruGetObjectFactory(oru::IServiceLocator*, oru::clsid_t,
                                                           oru::IObjectFactory** out) {
  *out = nullptr;
  return oru::Code(0x80000043);
}

extern "C" ORU_VISIBLE oru::ResultCode oruCanUnloadModule() { return 0; }
