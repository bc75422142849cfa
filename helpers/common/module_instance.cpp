// module_instance.cpp - creation through this module's own entry. Kept apart from module.cpp:
// a module defines oruGetObjectFactory. A program that links code which may create through it
// (the service manager core in tests and benchmarks) need not: the reference is weak, and
// without an entry the creation fails with "Not implemented" instead of the link.

#include "helpers/common/exception.h"
#include "helpers/common/module.h"
#include "oru/module_exports.h"
#include "oru/objclient.h"

// Weak, so that a program without a module entry links; resolved within a module's own link.
extern "C" oru::ResultCode oruGetObjectFactory(oru::IServiceLocator* locator, oru::clsid_t clsid,
                                               oru::IObjectFactory** out) __attribute__((weak));

namespace tarvik::helpers {

namespace {
constexpr char kModuleSource[] = "helpers/common/module";
constexpr int32_t kCreateInstanceLine = 23;

[[noreturn]] void ThrowCreateError(oru::clsid_t clsid, oru::ResultCode code) {
  ComponentError error(u"Can't create instance", clsid, code);
  error.SetLocation(kModuleSource, kCreateInstanceLine);
  throw error;
}
}  // namespace

void CreateInstance(oru::IServiceLocator* locator, oru::clsid_t clsid, oru::iid_t iid, void** out) {
  if (&oruGetObjectFactory == nullptr) {
    if (out) *out = nullptr;
    ThrowCreateError(clsid, oru::kResultNotImplemented);
  }
  const oru::ResultCode result =
      oru::CreateInstanceFromModule(&oruGetObjectFactory, locator, clsid, iid, out);
  if (oru::Failed(result)) ThrowCreateError(clsid, result);
}

}  // namespace tarvik::helpers
