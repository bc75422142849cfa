// facade_registry.cpp - registry of the product facade and the settings upgrade.
//
// Class ids are tested in this order. To add a class: include its header and put
// oru::GetStaticFactory<Class> in its entry.

#include "module/registries.h"
#include "oru/class_table.h"

namespace tarvik::facade {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {0x97e38358, nullptr},  // ServiceManagerFactory
    {0x89c73992, nullptr},  // ServiceSettingsEventsDemultiplexor
    {0x8fef4edf, nullptr},  // ServiceSettingsHooks
    {0x6ca59575, nullptr},  // TaskManager
    {0xa6a1867b, nullptr},  // PolicyManager
    {0x8d6f0372, nullptr},  // MonitoringTaskConfigEventsDemultiplexor
    {0x40b997f2, nullptr},  // OnDemandTaskConfigEventsDemultiplexor
    {0xfe098db2, nullptr},  // MonitoringTaskConfigHookDemultiplexor
    {0xb76b7ef3, nullptr},  // OnDemandTaskConfigHookDemultiplexor
    {0x03e46b5c, nullptr},  // MonitoringTaskStateEventsDemultiplexor
    {0x027678a9, nullptr},  // OnDemandTaskStateEventsDemultiplexor
    {0xcc76ea9a, nullptr},  // MonitoringTaskStateHookDemultiplexor
    {0xc7c2e67c, nullptr},  // OnDemandTaskStateHookDemultiplexor
    {0x17063af7, nullptr},  // upgrade::SettingsExporterImpl
    {0xea378a6d, nullptr},  // upgrade::VelmarSettingsExporter
    {0xfac4de8a, nullptr},  // upgrade::PersistentDataExporter
};
}  // namespace

oru::ResultCode FacadeGetObjectFactory(oru::clsid_t clsid, oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, clsid, out);
}

}  // namespace tarvik::facade
