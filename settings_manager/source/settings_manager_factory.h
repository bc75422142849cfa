// settings_manager_factory.h - the creatable class that makes settings managers.
//
// Made by its static factory through the creating locator's allocator (oru::LocatorObjectFactory)
// and counted in the live-object counter; keeps the locator, its allocator and its tracer. Each
// manager it makes is built over that locator. A manager whose construction throws is traced
// on the factory's tracer and its code returned.
// Thread safety: any thread may call it; it keeps no state of its own.

#pragma once

#include "oru/interface_list.h"
#include "oru/service_strategy.h"
#include "tarvik/settings_manager/isettings_manager_factory.h"

namespace tarvik::settings_manager {

class SettingsManagerFactory : public ISettingsManagerFactory,
                               public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<ISettingsManagerFactory>;

  explicit SettingsManagerFactory(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}

  oru::ResultCode CreateSettingsManager(kvs::KeyValueDatabase* database, uint32_t flush_delay_ms,
                                        ISettingsManager** out) noexcept override;

 protected:
  ~SettingsManagerFactory() = default;
};

}  // namespace tarvik::settings_manager
