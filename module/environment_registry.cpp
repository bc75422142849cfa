// environment_registry.cpp - registry of the environment.
//
// To add the class: include its header and put oru::GetStaticFactory<Class> in its entry.

#include "module/registries.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "service_manager/source/environment/environment.h"

namespace tarvik::environment {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {kEnvironmentClsid, &oru::GetStaticFactory<Environment>},
};
}  // namespace

oru::ResultCode EnvironmentGetObjectFactory(oru::IServiceLocator* /*locator*/,
                                            oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, kEnvironmentClsid, out);
}

}  // namespace tarvik::environment
