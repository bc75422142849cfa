// library_classes.h - the class ids that the library's hosts may ask oruGetObjectFactory for,
// with the name of each class, in the order of the registry chain.
//
// A class id answers with its static factory once its class is part of the build, and with
// 0x80000043 ("Not implemented") until then. Constant data: any thread.

#pragma once

#include <cstddef>

#include "oru/iobject.h"

namespace qz {

struct LibraryClass {
  oru::clsid_t clsid;
  const char* name;
};

inline constexpr LibraryClass kLibraryClasses[] = {
    {0x5f3ffeb0, "tarvik::settings_manager::SettingsManagerFactory"},
    {0x9b8ee6ed, "ulm::detail::ULMgr_Impl"},
    {0x97e38358, "tarvik::facade::ServiceManagerFactory"},
    {0x89c73992, "tarvik::facade::ServiceSettingsEventsDemultiplexor"},
    {0x8fef4edf, "tarvik::facade::ServiceSettingsHooks"},
    {0x6ca59575, "tarvik::facade::TaskManager"},
    {0xa6a1867b, "tarvik::facade::PolicyManager"},
    {0x8d6f0372, "tarvik::facade::MonitoringTaskConfigEventsDemultiplexor"},
    {0x40b997f2, "tarvik::facade::OnDemandTaskConfigEventsDemultiplexor"},
    {0xfe098db2, "tarvik::facade::MonitoringTaskConfigHookDemultiplexor"},
    {0xb76b7ef3, "tarvik::facade::OnDemandTaskConfigHookDemultiplexor"},
    {0x03e46b5c, "tarvik::facade::MonitoringTaskStateEventsDemultiplexor"},
    {0x027678a9, "tarvik::facade::OnDemandTaskStateEventsDemultiplexor"},
    {0xcc76ea9a, "tarvik::facade::MonitoringTaskStateHookDemultiplexor"},
    {0xc7c2e67c, "tarvik::facade::OnDemandTaskStateHookDemultiplexor"},
    {0x17063af7, "tarvik::facade::upgrade::SettingsExporterImpl"},
    {0xea378a6d, "tarvik::facade::upgrade::VelmarSettingsExporter"},
    {0xfac4de8a, "tarvik::facade::upgrade::PersistentDataExporter"},
    {0x7391fddd, "tarvik::service_manager::module_manager::ModuleManager"},
    {0x6084d671, "tarvik::service_manager::PeriodicGarbageCollector"},
    {0x09ff6ff4, "tarvik::service_manager::EffectiveSettingsProvider"},
    {0x248dcd40, "tarvik::service_manager::SettingsFilter"},
    {0xa3a597e5, "tarvik::legacy_facade::TaskManager"},
    {0x856cc973, "tarvik::legacy_facade::VelmarTaskManagerProvider"},
    {0x1bbc01e1, "tarvik::environment::Environment"},
};

}  // namespace qz
