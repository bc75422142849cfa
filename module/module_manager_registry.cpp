// module_manager_registry.cpp - registry of the module manager.
//
// To add the class: include its header and put oru::GetStaticFactory<Class> in its entry.

#include "module/registries.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "service_manager/source/module_manager.h"

namespace tarvik::service_manager::module_manager {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {kModuleManagerClsid, &oru::GetStaticFactory<ModuleManager>},
};
}  // namespace

oru::ResultCode ModuleManagerGetObjectFactory(oru::IServiceLocator* /*locator*/,
                                              oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, kModuleManagerClsid, out);
}

}  // namespace tarvik::service_manager::module_manager
