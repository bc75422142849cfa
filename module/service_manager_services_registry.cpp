// service_manager_services_registry.cpp - registry of the three service-manager services.
//
// To add a class: include its header and put oru::GetStaticFactory<Class> in its entry.

#include "module/registries.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "service_manager/source/effective_settings_provider/effective_settings_provider.h"
#include "service_manager/source/periodic_garbage_collector/periodic_garbage_collector.h"
#include "service_manager/source/settings_filter/settings_filter.h"

namespace tarvik::service_manager {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {0x6084d671, &oru::GetStaticFactory<PeriodicGarbageCollector>},
    {0x09ff6ff4, &oru::GetStaticFactory<EffectiveSettingsProvider>},
    {0x248dcd40, &oru::GetStaticFactory<SettingsFilter>},
};
}  // namespace

oru::ResultCode ServiceManagerServicesGetObjectFactory(oru::clsid_t clsid,
                                                       oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, clsid, out);
}

}  // namespace tarvik::service_manager
