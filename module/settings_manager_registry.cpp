// settings_manager_registry.cpp - registry of the settings manager factory.

#include "module/registries.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "settings_manager/source/settings_manager_factory.h"

namespace tarvik::settings_manager {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {kSettingsManagerFactoryClsid, &oru::GetStaticFactory<SettingsManagerFactory>},
};
}  // namespace

// AskRegistries asks here first, before it has cleared *out itself, so on a failure other than
// 0x80000043 its caller gets whatever this lookup left in *out.
oru::ResultCode SettingsManagerFactoryGetObjectFactory(oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, kSettingsManagerFactoryClsid, out);
}

}  // namespace tarvik::settings_manager
