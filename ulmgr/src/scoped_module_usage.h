// scoped_module_usage.h - ScopedModuleUsage, the usage slot of one database operation that may
// load a module: the usage that the load took is ended however the operation ends, so that a
// failed creation leaves the module's usage count as it found it.
//
// Thread safety: a holder belongs to the thread on whose stack it lives.
// Ownership: owns the usage in its slot and, through it, one reference to its module entry.

#pragma once

#include <memory>

#include "ulmgr/src/module_entry.h"

namespace ulm::detail {

class ScopedModuleUsage {
 public:
  ScopedModuleUsage() = default;
  ScopedModuleUsage(const ScopedModuleUsage&) = delete;
  ScopedModuleUsage& operator=(const ScopedModuleUsage&) = delete;
  ~ScopedModuleUsage() { End(); }

  std::unique_ptr<ModuleUsage>& Slot() noexcept { return usage_; }
  void End() noexcept { ModuleEntry::ReleaseUsage(usage_); }

 private:
  std::unique_ptr<ModuleUsage> usage_;
};

}  // namespace ulm::detail
