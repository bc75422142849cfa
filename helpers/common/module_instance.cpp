// module_instance.cpp - creation through this module's own entry. Kept apart from module.cpp:
// only a module, which defines oruGetObjectFactory, links it.

#include "helpers/common/exception.h"
#include "helpers/common/module.h"
#include "oru/module_exports.h"
#include "oru/objclient.h"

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
  const oru::ResultCode result =
      oru::CreateInstanceFromModule(&oruGetObjectFactory, locator, clsid, iid, out);
  if (oru::Failed(result)) ThrowCreateError(clsid, result);
}

}  // namespace tarvik::helpers
