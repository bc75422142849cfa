// settings_manager_factory.cpp - a settings manager over a settings storage.

#include "settings_manager/source/settings_manager_factory.h"

#include "oru/catch_all.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "settings_manager/source/settings_manager.h"

namespace tarvik::settings_manager {

// Builds a settings manager over the caller's database with the factory's own locator and hands it
// out as an interface pointer, turning a construction failure into a result code.
oru::ResultCode SettingsManagerFactory::CreateSettingsManager(kvs::KeyValueDatabase* database,
                                                              uint32_t flush_delay_ms,
                                                              ISettingsManager** out) noexcept {
  if (!database || !out) return oru::kResultInvalidArgument;
  try {
    // The pointer holds the manager until detach passes the reference on; *out is written only
    // after construction succeeded.
    oru::objptr_t<ISettingsManager> manager(
        new SettingsManager(GetServiceLocator(), database, flush_delay_ms));
    *out = manager.detach();
    return 0;
  } catch (...) {
    return oru::ManageObjectException(this);
  }
}

}  // namespace tarvik::settings_manager
