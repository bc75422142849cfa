// module_manager.h - ModuleManager, which loads framework modules by path, shares a module that
// is asked for twice, and unloads modules that have been idle for the unload delay.
//
// The manager keeps one reference to every module it loaded, in a list sorted by library handle
// (one entry per library), indexed by the path of each module's first load, so that a module
// asked for again by that path is handed out without a load. A collection pass unloads a module
// when only the list holds it, the module allows it, and no pass or load has found it busy for at
// least the delay: a module with an oruCanUnloadModule export allows it when the export answers 0
// at that pass (also one that was found in use at its load and traced as not controlled); a module
// without the export cannot say whether objects it made are alive, so it stays loaded until the
// manager goes. The check of a module and its removal from the list happen under one lock, so a
// concurrent LoadModule never hands out a module that is being unloaded. Removed modules are
// released, and their libraries freed, after the lock is left. When the manager is destroyed it
// unloads what it may at once; every module still held then is traced as a leak and recorded
// (module_leak_records.h), and the manager's references are released.
//
// Built as oru::Object<ModuleManager, oru::LocatorObjectFactory> (class id 0x7391fddd): the
// locator gives the allocator and the tracer, through which every record is written.
// Thread safety: every interface member may be called from any thread. lock_ guards modules_,
// by_path_ and unload_delay_, and the last-busy time of every listed module. The modules'
// oruCanUnloadModule exports are called under lock_; the tracer, the libraries' loading and freeing
// are not.
// Ownership: one reference per listed module; callers of LoadModule hold their own.

#pragma once

#include <atomic>
#include <cstdint>

#include "helpers/common/tick_source.h"
#include "oru/interface_list.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/types/vector.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "service_manager/source/module.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"

namespace tarvik::service_manager::module_manager {

class ModuleManager : public IModuleLoader,
                      public IGarbageCollector,
                      public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IModuleLoader, IGarbageCollector>;

  // 179 s in 100-ns units.
  static constexpr int64_t kDefaultUnloadDelay = 1'790'000'000;

  explicit ModuleManager(oru::IServiceLocator* locator);
  ModuleManager(const ModuleManager&) = delete;
  ModuleManager& operator=(const ModuleManager&) = delete;

  oru::ResultCode LoadModule(const oru::types::wstring_t& path, IModule** out) override;
  oru::ResultCode CollectGarbage() override;
  oru::ResultCode SetUnloadDelay(int64_t delay) override;

  // Where the manager reads the time from now on; the system's counter until this is called.
  // Tests set their own source before they use the manager. The source must outlive it.
  void SetTickSource(helpers::TickSource& ticks) noexcept;

 protected:
  ~ModuleManager();

 private:
  using Modules = oru::types::vector_t<oru::objptr_t<Module>>;
  // The listed modules by their path (ordinal order); the references are modules_'s.
  using PathIndex = oru::types::vector_t<Module*>;

  // A new module for the path (its library loaded), with one reference.
  [[nodiscard]] oru::objptr_t<Module> NewModule(const oru::types::wstring_t& path) const;
  // One collection pass: every module that may go moves, with its reference, from the list to
  // removed; the caller releases them after the lock is left. The final pass at destruction
  // also unloads the modules without an oruCanUnloadModule export.
  void UnloadUnusedModules(int64_t delay, bool final_pass, Modules& removed) ORU_EXCLUDES(lock_);
  [[nodiscard]] bool MayUnloadUnlocked(const Module& module, bool final_pass) const
      ORU_REQUIRES(lock_);
  [[nodiscard]] Modules::iterator LowerBoundUnlocked(platform::ModuleHandle handle)
      ORU_REQUIRES(lock_);
  [[nodiscard]] PathIndex::iterator PathLowerBoundUnlocked(const oru::types::wstring_t& path)
      ORU_REQUIRES(lock_);
  // The listed module of that path (exactly as it was loaded), referenced, or null.
  [[nodiscard]] oru::objptr_t<Module> FindByPathUnlocked(const oru::types::wstring_t& path)
      ORU_REQUIRES(lock_);
  // Lists the module at its place in both orders; throws, listing nothing, for want of memory.
  void InsertUnlocked(Modules::iterator at, const oru::objptr_t<Module>& module)
      ORU_REQUIRES(lock_);
  // Takes the module at index out of both orders (its reference with it).
  void EraseUnlocked(uint32_t index) ORU_REQUIRES(lock_);
  // The leak records and their traces for the modules still held when the manager goes.
  void RecordLeaks(const Modules& remaining) noexcept;
  [[nodiscard]] helpers::TickSource& Ticks() const noexcept {
    return *ticks_.load(std::memory_order_acquire);
  }

  mutable platform::CriticalSection lock_;
  Modules modules_ ORU_GUARDED_BY(lock_);
  PathIndex by_path_ ORU_GUARDED_BY(lock_);
  int64_t unload_delay_ ORU_GUARDED_BY(lock_) = kDefaultUnloadDelay;
  std::atomic<helpers::TickSource*> ticks_{&helpers::SystemTickSource()};
};

}  // namespace tarvik::service_manager::module_manager
