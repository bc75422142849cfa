// igarbage_collector.h - unloading the modules that nobody but the module manager holds.
//
// CollectGarbage unloads every library that only the manager has held, and whose own
// oruCanUnloadModule allowed it, for at least the unload delay; it answers 0 when it unloaded at
// least one and 1 ("False") when it unloaded none. SetUnloadDelay sets that delay in 100-ns
// units (179 s, 1,790,000,000, until it is set); it always answers 0.
// Thread safety: every member may be called from any thread.

#pragma once

#include <cstdint>

#include "oru/iobject.h"

namespace tarvik::service_manager::module_manager {

struct IGarbageCollector : oru::IObject {
  static constexpr oru::iid_t kIid = 0x8b9f9429;

  [[nodiscard]] virtual oru::ResultCode CollectGarbage() = 0;
  [[nodiscard]] virtual oru::ResultCode SetUnloadDelay(int64_t delay) = 0;

 protected:
  ~IGarbageCollector() = default;
};

}  // namespace tarvik::service_manager::module_manager
