// ulmgr_impl_modules.cpp - modules and files for callers outside the database: a module loaded
// from its shadow copy, a file opened from a data storage or the file system, and a file made
// available as a copy in the shadow folder.

#include "oru/exceptions.h"
#include "oru/object.h"
#include "ulmgr/src/module_loader.h"
#include "ulmgr/src/shadow_module.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {

constexpr char kSource[] = "ulmgr_impl";
constexpr int32_t kModuleLoaderLine = 714;
constexpr int32_t kStorageAccessorLine = 742;

// A new shadow module of the database attached to the module; the line names the caller.
oru::objptr_t<ulm::IModule> AttachShadowModule(oru::IServiceLocator* host, int32_t line,
                                               Database& database, const char16_t* base_folder,
                                               const char16_t* path, bool search,
                                               storage::IDataStorage* storage) {
  ShadowModule::Self* module = nullptr;
  const oru::ResultCode made = oru::LocatorObjectFactory::CreateObject<ShadowModule>(&module, host);
  if (oru::Failed(made)) throw oru::CheckResultFailedException(kSource, line, {}, made);
  const auto held = oru::objptr_t<ShadowModule::Self>::attach(module);
  held->Attach(database, base_folder, path, search, storage);
  return oru::objptr_t<ulm::IModule>(static_cast<ulm::IModule*>(held.get()));
}

}  // namespace

oru::ResultCode ULMgr_Impl::LoadModule(const char16_t* path, uint32_t, ulm::IModule** out) {
  if (!path || !out) return oru::kResultInvalidArgument;
  return Guarded("LoadModule failed", [&] {
    *out = AttachShadowModule(GetServiceLocator(), kModuleLoaderLine, database_, nullptr, path,
                              false, nullptr)
               .detach();
  });
}

oru::ResultCode ULMgr_Impl::LoadModule(const char16_t* path, storage::IDataStorage* storage,
                                       bool search, ulm::IModule** out) {
  if (!path || !out) return oru::kResultInvalidArgument;
  return Guarded("LoadModule failed", [&] {
    *out = AttachShadowModule(GetServiceLocator(), kStorageAccessorLine, database_,
                              bases_folder_.c_str(), path, search, storage)
               .detach();
  });
}

oru::ResultCode ULMgr_Impl::OpenFile(const char16_t* path, storage::IDataStorage* storage,
                                     bool search, oru::IIO** out) {
  if (!path || !out) return oru::kResultInvalidArgument;
  return Guarded("OpenFile failed",
                 [&] { database_.OpenFile(path, bases_folder_, storage, search, out); });
}

oru::ResultCode ULMgr_Impl::InstantiateAsFilesystemObject(const char16_t* path,
                                                          storage::IDataStorage* storage,
                                                          bool search,
                                                          oru::types::wstring_t* out_path) {
  // A missing out string is refused too: the copy would be made and its path lost.
  if (!path || !out_path) return oru::kResultInvalidArgument;
  return Guarded("InstantiateAsFilesystemObject failed", [&] {
    *out_path =
        ModuleLoader::MakeShadowCopyForPath(database_, path, bases_folder_, storage, search);
  });
}

}  // namespace ulm::detail
