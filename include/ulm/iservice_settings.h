// iservice_settings.h - ulm::IServiceSettings, the call shape of a component's settings
// interface.
//
// A component's configuration names the interface id ("settings_iface_id") through which the
// settings of a running instance are written and read; whatever that id, the interface has
// these two operations, each on a settings object of the component's settings type: SetSettings
// takes the settings, GetSettings fills the object given. The interface has no id of its own.
// Thread safety: the service's own; the objects belong to the caller and live only for the call.

#pragma once

#include "oru/iobject.h"

namespace ulm {

struct IServiceSettings : oru::IObject {
  [[nodiscard]] virtual oru::ResultCode SetSettings(const void* settings) = 0;
  [[nodiscard]] virtual oru::ResultCode GetSettings(void* settings) = 0;

 protected:
  ~IServiceSettings() = default;
};

}  // namespace ulm
