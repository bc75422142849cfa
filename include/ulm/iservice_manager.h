// iservice_manager.h - ulm::IServiceManager, the service manager's first interface.
//
// Init starts the manager on its own (a module manager of this library, no persistent data);
// the product's loader uses IServiceManagerInitializer::Init2 instead. LockService creates a
// singleton and pins it (it is not collected until UnlockService); SetHandler installs or
// clears a service's handler (kept for a later update when the key has no service yet);
// RegisterService and UnregisterService put an outside object into the host's service registry
// for the given interface ids; GetLiveService hands out a singleton's running instance, or
// 0x8000004c while it has none. Service key 0 and null pointers where an object is required
// give 0x80000046.
// Thread safety: every member may be called from any thread.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "ulm/iservice_handler.h"

namespace ulm {

struct IServiceManager : oru::IObject {
  static constexpr oru::iid_t kIid = 0x98ed8327;

  [[nodiscard]] virtual oru::ResultCode Init(const char16_t* config_file,
                                             const char16_t* second_path,
                                             const char16_t* cache_folder) = 0;
  [[nodiscard]] virtual oru::ResultCode LockService(oru::service_key_t key) = 0;
  [[nodiscard]] virtual oru::ResultCode UnlockService(oru::service_key_t key) = 0;
  [[nodiscard]] virtual oru::ResultCode SetHandler(oru::service_key_t key,
                                                   IServiceHandler* handler) = 0;
  [[nodiscard]] virtual oru::ResultCode RegisterService(oru::service_key_t key,
                                                        const oru::iid_t* ids, uint32_t count,
                                                        oru::IObject* object) = 0;
  [[nodiscard]] virtual oru::ResultCode UnregisterService(oru::service_key_t key) = 0;
  [[nodiscard]] virtual oru::ResultCode GetLiveService(oru::service_key_t key,
                                                       oru::IObject** out) = 0;

 protected:
  ~IServiceManager() = default;
};

}  // namespace ulm
