// isettings_manager_factory.h - makes settings managers over a settings storage.
//
// CreateSettingsManager builds a manager over the key-value database (the manager keeps a
// reference to it) and hands it out with one reference. With a flush delay of 0 changed settings
// stay in memory only and are never written; otherwise a change is written to the database when
// the delay has passed after it (on the host timer found through the factory's locator), and
// pending changes are written when the manager is destroyed. A null database or out pointer
// answers 0x80000046; on failure *out is left as it was.
// Thread safety: any thread may call it.

#pragma once

#include <cstdint>

#include "kvs/key_value_database.h"
#include "oru/iobject.h"
#include "tarvik/settings_manager/isettings_manager.h"

namespace tarvik::settings_manager {

struct ISettingsManagerFactory : oru::IObject {
  static constexpr oru::iid_t kIid = 0x9e3f5ea8;

  [[nodiscard]] virtual oru::ResultCode CreateSettingsManager(kvs::KeyValueDatabase* database,
                                                              uint32_t flush_delay_ms,
                                                              ISettingsManager** out) = 0;

 protected:
  ~ISettingsManagerFactory() = default;
};

}  // namespace tarvik::settings_manager
