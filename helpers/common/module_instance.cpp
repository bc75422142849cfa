// module_instance.cpp - creation through this module's own entry. Kept apart from module.cpp:
// only a module, which defines oruGetObjectFactory, links it.

#include "helpers/common/exception.h"
#include "helpers/common/module.h"
#include "oru/module_exports.h"
#include "oru/objptr.h"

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
  if (out) *out = nullptr;
  oru::objptr_t<oru::IObjectFactory> factory;
  oru::ResultCode result = oruGetObjectFactory(locator, clsid, factory.put());
  if (oru::Failed(result)) ThrowCreateError(clsid, result);
  if (!factory) ThrowCreateError(clsid, oru::kResultUnexpected);
  result = factory->CreateInstance(locator, iid, out);
  if (oru::Failed(result)) ThrowCreateError(clsid, result);
}

}  // namespace tarvik::helpers
