// module_loader.cpp - a module entry's library loaded through the module manager, from its
// shadow copy or its configured path, and its object-factory export found.

#include "ulmgr/src/module_loader.h"

#include "helpers/common/exception.h"
#include "helpers/common/file_system.h"
#include "helpers/common/path.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/module_loader_errors.h"
#include "ulmgr/src/shadow_copy.h"

namespace ulm::detail {

namespace {

namespace errors = module_loader_errors;
using oru::types::wstring_t;

constexpr char kFactoryExport[] = "oruGetObjectFactory";

// The library from the path through the database's module manager; 0 or the manager's code.
oru::ResultCode LoadLibrary(Database& database, const wstring_t& path,
                            ModuleEntry::ModulePtr& out) {
  oru::Trace(database.Tracer(), oru::kTraceDetail, "Begin loading module \"", path, "\"");
  const auto manager = database.ModuleManager();
  if (!manager) return oru::kResultNotInitialized;
  return manager->LoadModule(path, out.put());
}

// Whether the copy that the entry resolved has gone from the shadow folder since: deleted by
// hand, or, before it was loaded, by another copy of the same file name.
bool IsStaleCopy(const ModuleLoadRequest& request, const wstring_t& path) {
  return request.use_shadow_copy &&
         tarvik::helpers::FileSystem::PathExists(path) == oru::kResultFalse;
}

}  // namespace

void ModuleLoader::LoadModuleEntry(const ModuleLoadRequest& request) {
  const oru::objptr_t<ModuleEntry> held(request.entry);
  LoadModule(request);
}

void ModuleLoader::LoadModule(ModuleLoadRequest request) {
  Database& database = *request.database;
  ModuleEntry& entry = *request.entry.get();
  oru::ScopedCriticalSection usage(entry.UsageLock());
  wstring_t path = ResolveModulePath(request);
  ModuleEntry::ModulePtr module;
  oru::ResultCode loaded = LoadLibrary(database, path, module);
  if (oru::Failed(loaded) && IsStaleCopy(request, path)) {
    // Find or make the copy again, once, instead of failing the module for good.
    oru::Trace(database.Tracer(), oru::kTraceWarning, "Shadow copy \"", path,
               "\" has gone, making it again");
    {
      oru::ScopedCriticalSection shadow(entry.ShadowLock());
      entry.ForgetShadowUnlocked();
    }
    path = ResolveModulePath(request);
    loaded = LoadLibrary(database, path, module);
  }
  if (oru::Failed(loaded)) {
    throw oru::CheckResultFailedException(errors::kSource, errors::kLoadLibrary, {}, loaded);
  }
  entry.SetLoadedUnlocked(std::move(module));
  if (!request.resolve_factory) return;
  void* address = nullptr;
  const oru::ResultCode found =
      entry.LoadedModuleUnlocked()->GetProcAddress(kFactoryExport, &address);
  if (oru::Failed(found)) {
    const ModuleEntry::ModulePtr released = entry.TakeLoadedUnlocked();
    oru::detail::ThrowAt(
        tarvik::helpers::Exception(u"Module does not export 'get object factory' symbol", found),
        errors::kSource, errors::kNoFactoryExport);
  }
  entry.SetFactoryEntryUnlocked(reinterpret_cast<oru::GetObjectFactoryFn>(address));
}

wstring_t ModuleLoader::ResolveModulePath(ModuleLoadRequest& request) {
  const Database& database = *request.database;
  if (request.use_shadow_copy &&
      (database.ShadowFolder().empty() || !database.ShadowCopySwitch())) {
    request.use_shadow_copy = false;
  }
  wstring_t path = request.use_shadow_copy ? GetShadowPath(request) : GetPlainModulePath(request);
  tarvik::helpers::Path::ToBackslashes(path);
  return path;
}

wstring_t ModuleLoader::GetShadowPath(const ModuleLoadRequest& request) {
  ModuleEntry& entry = *request.entry.get();
  oru::ScopedCriticalSection lock(entry.ShadowLock());
  if (!entry.ShadowPathUnlocked().empty()) return entry.ShadowPathUnlocked();
  ShadowCopyJob job(*request.database);
  job.search_other_places = request.search_other_places;
  job.source_path = GetPlainModulePath(request);
  const oru::objptr_t<storage::IDataStorage> storage = entry.GetStorage();  // held for the job
  job.storage = storage.get();
  job.digest_text = entry.DigestTextUnlocked();
  job.base_folder = request.base_folder;
  const wstring_t path = MakeShadowCopy(job);
  entry.SetShadowUnlocked(path, job.digest_text);
  return path;
}

wstring_t ModuleLoader::GetPlainModulePath(const ModuleLoadRequest& request) {
  wstring_t path(request.entry->Path());
  tarvik::helpers::Path::ToBackslashes(path);
  return path;
}

}  // namespace ulm::detail
