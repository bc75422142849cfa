// module_manager.cpp - loading, sharing and idle unloading of framework modules.

#include "service_manager/source/module_manager.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>

#include "helpers/common/handled_exception.h"
#include "helpers/common/path.h"
#include "oru/datetime/ticks.h"
#include "oru/result.h"
#include "oru/std_errors.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/text_conversion.h"
#include "oru/trace_stream.h"
#include "service_manager/source/module_leak_records.h"
#include "service_manager/source/module_version.h"

namespace tarvik::service_manager::module_manager {

namespace {

bool HandleBefore(const oru::objptr_t<Module>& module, platform::ModuleHandle handle) noexcept {
  return std::less<platform::ModuleHandle>()(module->handle(), handle);
}

std::u16string_view View(const oru::types::wstring_t& text) noexcept {
  return {text.data(), text.size()};
}

bool PathBefore(const Module* module, std::u16string_view path) noexcept {
  return View(module->path()) < path;
}

// A record that names a module by its file name: before, the name, after. A name that cannot
// be built leaves the record out; tracing never stops the work it reports.
void TraceFileName(oru::ITracer* tracer, uint32_t level, const char* before,
                   const oru::types::wstring_t& path, const char* after) noexcept {
  try {
    oru::Trace(tracer, level, before, helpers::Path::GetFileName(path), after);
  } catch (...) {
  }
}

void TraceLoaded(oru::ITracer* tracer, const Module& module) noexcept {
  if (module.not_controlled()) {
    TraceFileName(tracer, oru::kTraceProgress, "module '", module.path(),
                  "' is already in use and will not be controlled");
  }
  oru::Trace(tracer, oru::kTraceProgress, "Module '", module.path(), "'",
             FormatModuleVersion(module.path()), " is loaded at address ",
             static_cast<const void*>(module.handle()));
}

}  // namespace

ModuleManager::ModuleManager(oru::IServiceLocator* locator)
    : ObjectRootEx(locator),
      modules_(Modules::allocator_type(GetAllocator())),
      by_path_(PathIndex::allocator_type(GetAllocator())) {
  ResetModuleLeakRecords();
}

ModuleManager::~ModuleManager() {
  try {
    Modules removed{Modules::allocator_type(GetAllocator())};
    UnloadUnusedModules(0, /*final_pass=*/true, removed);
  } catch (...) {
    // No room for the pass: what it would have unloaded is released with the rest below.
  }
  Modules remaining;
  {
    oru::ScopedCriticalSection lock(lock_);
    remaining.swap(modules_);
    by_path_.clear();
  }
  RecordLeaks(remaining);
}

void ModuleManager::SetTickSource(helpers::TickSource& ticks) noexcept {
  ticks_.store(&ticks, std::memory_order_release);
}

oru::objptr_t<Module> ModuleManager::NewModule(const oru::types::wstring_t& path) const {
  Module* module = new (std::nothrow) Module(GetServiceLocator(), path, Ticks().Now());
  if (!module) oru::ThrowBadAlloc();
  return oru::objptr_t<Module>(module);
}

ModuleManager::Modules::iterator ModuleManager::LowerBoundUnlocked(platform::ModuleHandle handle) {
  return std::lower_bound(modules_.begin(), modules_.end(), handle, HandleBefore);
}

ModuleManager::PathIndex::iterator ModuleManager::PathLowerBoundUnlocked(
    const oru::types::wstring_t& path) {
  return std::lower_bound(by_path_.begin(), by_path_.end(), View(path), PathBefore);
}

oru::objptr_t<Module> ModuleManager::FindByPathUnlocked(const oru::types::wstring_t& path) {
  const auto at = PathLowerBoundUnlocked(path);
  if (at == by_path_.end() || View((*at)->path()) != View(path)) return {};
  return oru::objptr_t<Module>(*at);
}

void ModuleManager::InsertUnlocked(Modules::iterator at, const oru::objptr_t<Module>& module) {
  const auto listed = modules_.insert(at, module);
  try {
    by_path_.insert(PathLowerBoundUnlocked(module->path()), module.get());
  } catch (...) {
    modules_.erase(listed);  // in both orders or in neither
    throw;
  }
}

void ModuleManager::EraseUnlocked(uint32_t index) {
  const Module* module = modules_[index].get();
  const auto at = PathLowerBoundUnlocked(module->path());
  if (at != by_path_.end() && *at == module) by_path_.erase(at);
  modules_.erase(modules_.begin() + index);
}

oru::ResultCode ModuleManager::LoadModule(const oru::types::wstring_t& path, IModule** out) {
  try {
    if (!out) return oru::kResultInvalidArgument;
    // The path of a listed module names its library as long as it is listed: the system loader
    // would find the loaded library by that name again, without the file. A relative path
    // depends on the current folder, so it is always loaded.
    if (helpers::Path::IsAbsolute(path)) {
      oru::ScopedCriticalSection lock(lock_);
      if (oru::objptr_t<Module> known = FindByPathUnlocked(path)) {
        known->last_busy = Ticks().Now();
        *out = known.detach();
        return oru::kResultNoError;
      }
    }
    // Loaded before the lock is taken: a library's initialisers may load others.
    oru::objptr_t<Module> loaded = NewModule(path);
    oru::objptr_t<Module> existing;
    {
      oru::ScopedCriticalSection lock(lock_);
      const auto at = LowerBoundUnlocked(loaded->handle());
      if (at != modules_.end() && (*at)->handle() == loaded->handle()) {
        existing = *at;
        existing->last_busy = Ticks().Now();
      } else {
        InsertUnlocked(at, loaded);
      }
    }
    if (existing) {
      *out = existing.detach();
      return oru::kResultNoError;  // `loaded` goes here, and with it its load of the library
    }
    TraceLoaded(GetTracer(), *loaded.get());
    *out = loaded.detach();
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(this)
}

bool ModuleManager::MayUnloadUnlocked(const Module& module, bool final_pass) const {
  if (!module.has_unload_export()) return final_pass;
  // Asked also when it was found in use at its load: objects alive then may have been made
  // through an earlier load of ours, whose reference is gone by now, so ours may be the last.
  return module.AskCanUnload() == oru::kResultNoError;
}

void ModuleManager::UnloadUnusedModules(int64_t delay, bool final_pass, Modules& removed) {
  {
    oru::ScopedCriticalSection lock(lock_);
    removed.reserve(modules_.size());  // so that moving a module over cannot fail
    const uint64_t now = Ticks().Now();
    for (uint32_t i = modules_.size(); i-- > 0;) {
      Module& module = *modules_[i].get();
      module.AddRef();
      const uint32_t holders = module.Release();
      if (holders == 1 && MayUnloadUnlocked(module, final_pass)) {
        if (oru::datetime::ElapsedTicks(now, module.last_busy) >= delay) {
          removed.push_back(modules_[i]);
          EraseUnlocked(i);
        }
      } else {
        module.last_busy = now;
      }
    }
  }
  for (const auto& module : removed) {
    TraceFileName(GetTracer(), oru::kTraceProgress, "Unloading module '", module->path(), "'");
  }
}

oru::ResultCode ModuleManager::CollectGarbage() {
  try {
    int64_t delay = 0;
    {
      oru::ScopedCriticalSection lock(lock_);
      delay = unload_delay_;
    }
    Modules removed{Modules::allocator_type(GetAllocator())};
    UnloadUnusedModules(delay, /*final_pass=*/false, removed);
    return removed.empty() ? oru::kResultFalse : oru::kResultNoError;
  }
  ORU_CATCH_ALL(this)
}

oru::ResultCode ModuleManager::SetUnloadDelay(int64_t delay) {
  oru::ScopedCriticalSection lock(lock_);
  unload_delay_ = delay;
  return oru::kResultNoError;
}

void ModuleManager::RecordLeaks(const Modules& remaining) noexcept {
  if (remaining.empty()) return;
  try {
    oru::types::vector_t<ModuleLeakRecord> records;
    records.reserve(remaining.size());
    for (const auto& module : remaining) {
      TraceFileName(GetTracer(), oru::kTraceError, "module leak detected: '", module->path(), "'");
      oru::types::string_t name;
      try {
        name = oru::ToNarrowString(helpers::Path::GetFileName(module->path()));
      } catch (...) {
        // The record still names the handle.
      }
      records.push_back(ModuleLeakRecord(name, module->handle()));
    }
    PublishModuleLeakRecords({records.data(), records.size()});
  } catch (...) {
    // No room for the records: the traces are all that is left of them.
  }
}

}  // namespace tarvik::service_manager::module_manager
