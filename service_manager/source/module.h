// module.h - Module, one library that the module manager loaded, as IModule.
//
// The constructor loads the library (platform::LoadLibrary through tarvik::helpers::LoadModule)
// and the destructor frees it, so the library is loaded for exactly as long as the module lives.
// Right after loading, the library's own oruCanUnloadModule is looked up and asked once: a
// library without it, or one that answers anything but 0 (it was in use before this load), is
// traced as not controlled. Modules live on the general heap; their count starts at 0.
//
// Thread safety: GetProcAddress and the const accessors may be called from any thread (what
// they read is set in the constructor). last_busy is guarded by the lock of the manager whose
// list holds the module; the manager reads and writes it only under that lock.
// Ownership: the module holds its library and the locator it was given.

#pragma once

#include <cstdint>

#include "oru/iobject_factory.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "platform/module_loader.h"
#include "tarvik/service_manager/module_manager/imodule.h"

namespace tarvik::service_manager::module_manager {

class Module final : public oru::SimpleObjectBase<oru::CacheServiceStrategy, IModule> {
 public:
  // Loads the library at path; throws tarvik::helpers::Exception with the mapped platform error
  // when it cannot be loaded. now is the first last-busy time.
  Module(oru::IServiceLocator* locator, const oru::types::wstring_t& path, uint64_t now);
  ~Module() override;

  oru::ResultCode GetProcAddress(const char* name, void** address) noexcept override;

  platform::ModuleHandle handle() const noexcept { return handle_; }
  const oru::types::wstring_t& path() const noexcept { return path_; }
  // Whether the library has an oruCanUnloadModule export.
  bool has_unload_export() const noexcept { return can_unload_ != nullptr; }
  // Set when the library has no export, or when the export did not answer 0 right after loading.
  bool not_controlled() const noexcept { return not_controlled_; }
  // The library's own answer: 0 when it may be unloaded. Only when it has the export.
  [[nodiscard]] oru::ResultCode AskCanUnload() const noexcept { return can_unload_(); }

  uint64_t last_busy = 0;  // tick stamp; guarded by the owning manager's lock

 private:
  platform::ModuleHandle handle_ = nullptr;
  oru::CanUnloadModuleFn can_unload_ = nullptr;
  oru::types::wstring_t path_;
  bool not_controlled_ = false;
};

}  // namespace tarvik::service_manager::module_manager
