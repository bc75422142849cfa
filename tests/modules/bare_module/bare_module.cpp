// bare_module.cpp - a framework module with no classes: its factory export knows no class id,
// and its oruCanUnloadModule always allows the unload, as nothing of it is ever alive. Built a
// second time without oruCanUnloadModule, as a module that cannot say whether objects it made
// are alive.

#include "oru/module_exports.h"

namespace oru_test {
namespace {

oru::ResultCode NoClasses(oru::IServiceLocator* /*locator*/, oru::clsid_t /*clsid*/,
                          oru::IObjectFactory** out) {
  *out = nullptr;
  return oru::kResultNotImplemented;
}

}  // namespace
}  // namespace oru_test

ORU_MODULE_FACTORY_EXPORT(oru_test::NoClasses)
#if !defined(BARE_MODULE_WITHOUT_UNLOAD_EXPORT)
ORU_MODULE_UNLOAD_EXPORT()
#endif
