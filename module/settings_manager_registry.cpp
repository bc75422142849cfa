// settings_manager_registry.cpp - registry of the settings manager factory.
//
// To add the class: include its header and put oru::GetStaticFactory<Class> in its entry.

#include "module/registries.h"
#include "oru/class_table.h"

namespace tarvik::settings_manager {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {kSettingsManagerFactoryClsid, nullptr},  // SettingsManagerFactory
};
}  // namespace

oru::ResultCode SettingsManagerFactoryGetObjectFactory(oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, kSettingsManagerFactoryClsid, out);
}

}  // namespace tarvik::settings_manager
