// settings_filter.h - SettingsFilter, the chain of filters that settings pass on their way out of
// and into the settings storage.
//
// Filters register for every service or for one service name; the object itself is the chain,
// offered as one ISettingsFilterCallback: a pass for a service name calls the filters for every
// service, then those of the name, each in the order of registration (a filter registered both
// ways is called twice), all on the same settings, and ends at the first failure, which is traced
// and returned. A filter is called without any lock held, so it may register or unregister
// filters while it runs; the pass in progress keeps the filters it began with.
//
// Built as oru::Object<SettingsFilter, oru::LocatorObjectFactory> (class id 0x248dcd40): memory,
// allocator and tracer from the creating locator. Every method turns an exception into its code
// after two level-300 records (the exception, then the method's name).
// Thread safety: every member may be called from any thread; the registry locks itself.
// Ownership: one reference to each registered filter per list it stands in, until it is
// unregistered or the chain goes.

#pragma once

#include "helpers/common/demultiplexor_registry.h"
#include "oru/interface_list.h"
#include "oru/service_strategy.h"
#include "tarvik/service_manager/isettings_filter.h"

namespace tarvik::service_manager {

class SettingsFilter : public ISettingsFilter,
                       public ISettingsFilterCallback,
                       public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<ISettingsFilter, ISettingsFilterCallback>;

  explicit SettingsFilter(oru::IServiceLocator* locator);
  SettingsFilter(const SettingsFilter&) = delete;
  SettingsFilter& operator=(const SettingsFilter&) = delete;

  // 0x80000046 for a null filter.
  oru::ResultCode RegisterServiceFilter(const oru::types::wstring_t& name,
                                        ISettingsFilterCallback* filter) override;
  oru::ResultCode RegisterFilter(ISettingsFilterCallback* filter) override;
  oru::ResultCode UnregisterFilter(ISettingsFilterCallback* filter) override;

  oru::ResultCode ApplyFromStorageFilter(const oru::types::wstring_t& name,
                                         oru::anydescrptr_holder_t<>& settings) override;
  oru::ResultCode ApplyToStorageFilter(const oru::types::wstring_t& name,
                                       const oru::anydescrptr_holder_t<>& source,
                                       oru::anydescrptr_holder_t<>& target) override;

 protected:
  ~SettingsFilter() = default;

 private:
  helpers::DemultiplexorRegistry<ISettingsFilterCallback> filters_;
};

}  // namespace tarvik::service_manager
