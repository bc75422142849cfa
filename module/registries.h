// registries.h - the per-component class registries that the module entry asks, in chain order.
//
// Each registry is a table of class ids (module/*_registry.cpp). A component adds its class by
// putting its static factory getter, oru::GetStaticFactory<T>, into its registry's entry; until
// then the entry answers 0x80000043 with a null factory, as an unknown class id does.
// Every getter either hands out the class's static factory (0) or sets *out to null and fails.
// Any thread may call them.

#pragma once

#include "oru/iobject_factory.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"

namespace tarvik::settings_manager {
inline constexpr oru::clsid_t kSettingsManagerFactoryClsid = 0x5f3ffeb0;
// The settings manager factory.
oru::ResultCode SettingsManagerFactoryGetObjectFactory(oru::IObjectFactory** out);
}  // namespace tarvik::settings_manager

namespace ulm::detail {
inline constexpr oru::clsid_t kServiceManagerClsid = 0x9b8ee6ed;
// The service manager.
oru::ResultCode ServiceManagerGetObjectFactory(oru::IObjectFactory** out);
}  // namespace ulm::detail

namespace tarvik::facade {
// The 16 classes of the product facade and the settings upgrade.
oru::ResultCode FacadeGetObjectFactory(oru::clsid_t clsid, oru::IObjectFactory** out);
}  // namespace tarvik::facade

namespace tarvik::service_manager::module_manager {
// The module manager (kModuleManagerClsid).
oru::ResultCode ModuleManagerGetObjectFactory(oru::IServiceLocator* locator,
                                              oru::IObjectFactory** out);
}  // namespace tarvik::service_manager::module_manager

namespace tarvik::service_manager {
// The garbage collector, the effective settings provider and the settings filter.
oru::ResultCode ServiceManagerServicesGetObjectFactory(oru::clsid_t clsid,
                                                       oru::IObjectFactory** out);
}  // namespace tarvik::service_manager

namespace tarvik::legacy_facade {
// The two classes of the legacy task bridge.
oru::ResultCode LegacyFacadeGetObjectFactory(oru::clsid_t clsid, oru::IObjectFactory** out);
}  // namespace tarvik::legacy_facade

namespace tarvik::environment {
inline constexpr oru::clsid_t kEnvironmentClsid = 0x1bbc01e1;
// The environment.
oru::ResultCode EnvironmentGetObjectFactory(oru::IServiceLocator* locator,
                                            oru::IObjectFactory** out);
}  // namespace tarvik::environment
