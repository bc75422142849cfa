// module_manager_registry.cpp - registry of the module manager.
//
// To add the class: include its header and put oru::GetStaticFactory<Class> in its entry.

#include "module/registries.h"
#include "oru/class_table.h"

namespace tarvik::service_manager::module_manager {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {kModuleManagerClsid, nullptr},  // ModuleManager
};
}  // namespace

oru::ResultCode ModuleManagerGetObjectFactory(oru::IServiceLocator* /*locator*/,
                                              oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, kModuleManagerClsid, out);
}

}  // namespace tarvik::service_manager::module_manager
