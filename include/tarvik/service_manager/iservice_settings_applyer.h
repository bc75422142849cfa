// iservice_settings_applyer.h - tarvik::service_manager::IServiceSettingsApplyer, settings
// pushed into a running service through the settings filter chain.
//
// ApplySettingsToLiveService passes a copy of the settings through the chain and sets it on the
// service's running instance (the caller's settings stay as they are);
// ActualizeSettingsOfLiveService reads the instance's own settings and sets them again through
// the chain. Both answer 0x8000004c when the service has no running instance and 0x86440002
// when it has no settings interface. The service is named by its key, its name or both (both
// must name the same service).
// Thread safety: any thread; nothing of the service manager is locked while the chain or the
// service runs.

#pragma once

#include "oru/anydescrptr.h"
#include "oru/iobject.h"
#include "tarvik/service_manager/service_id.h"

namespace tarvik::service_manager {

struct IServiceSettingsApplyer : oru::IObject {
  static constexpr oru::iid_t kIid = 0x2462f267;

  [[nodiscard]] virtual oru::ResultCode ApplySettingsToLiveService(
      const ServiceId& id, const oru::anydescrptr_holder_t<>& settings) = 0;
  [[nodiscard]] virtual oru::ResultCode ActualizeSettingsOfLiveService(const ServiceId& id) = 0;

 protected:
  ~IServiceSettingsApplyer() = default;
};

}  // namespace tarvik::service_manager
