// ulmgr_impl_init.cpp - bringing the service manager into service: Init and Init2.
//
// Init2 traces its parameters (paths and the storage's address, never what the storage holds),
// sets the database's module settings, makes the persistent storage's manager and transaction
// when a key-value storage is given, reads the configuration and subscribes to the host's
// update events. A failure undoes what it set, so Init2 may be called again.

#include <utility>

#include "helpers/common/module.h"
#include "helpers/common/path.h"
#include "helpers/key_value_storage/key_value_storage.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/config_parser/config.h"
#include "ulmgr/src/personal_persistent_manager.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {

using oru::types::vector_t;
using oru::types::wstring_t;
namespace Path = tarvik::helpers::Path;

constexpr char kSource[] = "ulmgr_impl";
constexpr int32_t kXmlFactoryLine = 232;
constexpr int32_t kAdapterLine = 333;
constexpr char16_t kServiceModuleName[] = u"zt_service";

// Each file as "\n" and the file, for the parameter trace.
wstring_t JoinConfigFiles(const vector_t<wstring_t>& files) {
  wstring_t joined;
  for (const wstring_t& file : files) {
    joined.append(u"\n");
    joined.append(file.data(), file.size());
  }
  return joined;
}

void TraceParameters(oru::ITracer* tracer, const wstring_t& service_module_path,
                     const vector_t<wstring_t>& config_files, const wstring_t& bases_folder,
                     const wstring_t& cache_folder, const kvs::KeyValueDatabase* storage) {
  oru::TraceRecord record(tracer, oru::kTraceParameter);
  if (!record) return;
  oru::TraceStream stream(record);
  stream << "ULMgr_Impl::Init2("
         << "\n\tservice module path: " << service_module_path
         << "\n\tconfig files:" << JoinConfigFiles(config_files)
         << "\n\tbases folder: " << bases_folder << "\n\tcache folder: " << cache_folder
         << "\n\tkey value storage: " << static_cast<const void*>(storage) << ")";
  stream.Commit();
}

wstring_t FromNullable(const char16_t* text) {
  return wstring_t(text ? text : u"");
}

}  // namespace

void ULMgr_Impl::ThrowIfFailed(oru::ResultCode code, int32_t line) {
  if (oru::Failed(code)) throw oru::CheckResultFailedException(kSource, line, {}, code);
}

oru::ResultCode ULMgr_Impl::Init(const char16_t* config_file, const char16_t* second_path,
                                 const char16_t* cache_folder) {
  if (!config_file) return oru::kResultInvalidArgument;
  try {
    vector_t<wstring_t> config_files;
    config_files.push_back(wstring_t(config_file));
    if (second_path) config_files.push_back(wstring_t(second_path));

    oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> module_manager;
    tarvik::helpers::CreateInstance(
        GetServiceLocator(), tarvik::service_manager::module_manager::kModuleManagerClsid,
        tarvik::service_manager::module_manager::IModuleLoader::kIid, module_manager.put_void());

    oru::objptr_t<oru::IXmlStorageFactory> xml_factory;
    ThrowIfFailed(
        GetServiceLocator()->GetInterface(oru::IXmlStorageFactory::kIid, 0, xml_factory.put_void()),
        kXmlFactoryLine);

    const wstring_t service_module_path = Path::GetModulePath(wstring_t(kServiceModuleName));
    // The second path is both a configuration path and the bases folder.
    return Init2(service_module_path, config_files, FromNullable(second_path),
                 FromNullable(cache_folder), module_manager.get(), xml_factory.get(), nullptr);
  } catch (...) {
    return HandleFailure("Init failed");
  }
}

oru::ResultCode ULMgr_Impl::Init2(
    const wstring_t& service_module_path, const vector_t<wstring_t>& config_files,
    const wstring_t& bases_folder, const wstring_t& cache_folder,
    tarvik::service_manager::module_manager::IModuleLoader* module_manager,
    oru::IXmlStorageFactory* xml_storage_factory, kvs::KeyValueDatabase* key_value_storage) {
  if (initialised_.load()) return oru::kResultAlreadyDone;
  // After Shutdown the database is finalized: an Init2 would make the manager hold itself again
  // with nothing left to let go of it.
  if (shutdown_requested_.load() != 0) return oru::kResultInvalidState;
  // The configuration cannot be read without the factory.
  if (!xml_storage_factory) return oru::kResultInvalidArgument;
  try {
    TraceParameters(GetTracer(), service_module_path, config_files, bases_folder, cache_folder,
                    key_value_storage);
    dependencies_switch_ = false;
    // From here until Finalize the database holds the manager's own factory, so the manager
    // lives until Shutdown.
    database_.SetModuleManager(module_manager);
    database_.SetPersonalLocatorFactory(this);
    const wstring_t executable_folder = Path::GetExecutableDirectoryLongPath();
    xml_storage_factory_ = oru::objptr_t<oru::IXmlStorageFactory>(xml_storage_factory);

    if (key_value_storage) {
      oru::objptr_t<oru::IStorage> adapter;
      ThrowIfFailed(tarvik::helpers::CreateKeyValueStorageAdapter(
                        key_value_storage, xml_storage_factory, GetTracer(), adapter.put()),
                    kAdapterLine);
      persistent_manager_ =
          PersonalPersistentManager::Create(GetServiceLocator(), key_value_storage, adapter.get());
      AttachStorageTransaction(key_value_storage);
    }

    database_.SetShadowFolder(Path::Combine(executable_folder, cache_folder));
    bases_folder_ = Path::Combine(executable_folder, bases_folder);
    vector_t<wstring_t> paths = MakeConfigPaths(config_files, executable_folder);
    if (!bases_folder.empty() && Path::IsDirectory(bases_folder_) == oru::kResultNoError) {
      paths.push_back(bases_folder_);
    }

    vector_t<ComponentRecord> records = LoadConfiguration(paths);
    for (ComponentRecord& record : records) config_records_.push_back(std::move(record));

    // An events source configured as a service of this manager is found through the manager.
    oru::ResultCode subscribed = update_subscription_.Subscribe(
        GetServiceLocator(), static_cast<updater::IUpdateEvents*>(this));
    if (subscribed == oru::kResultInterfaceNotSupported) {
      subscribed = update_subscription_.Subscribe(static_cast<oru::IServiceLocator*>(this),
                                                  static_cast<updater::IUpdateEvents*>(this));
    }
    if (oru::Failed(subscribed)) {
      oru::Trace(GetTracer(), oru::kTraceError, "Failed to subscribe to updater::IUpdateEvents");
    }

    module_manager_ =
        oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader>(module_manager);
    zombie_->SetManager(static_cast<ulm::IServiceManager*>(this));
    initialised_.store(true);
    return oru::kResultNoError;
  } catch (...) {
    UndoInit2();
    return HandleFailure("Init2 failed");
  }
}

void ULMgr_Impl::UndoInit2() noexcept {
  database_.SetModuleManager(nullptr);
  database_.SetPersonalLocatorFactory(nullptr);
  module_manager_.reset();
  xml_storage_factory_.reset();
  persistent_manager_.reset();
  transaction_.reset();
}

vector_t<wstring_t> ULMgr_Impl::MakeConfigPaths(const vector_t<wstring_t>& config_files,
                                                const wstring_t& executable_folder) {
  vector_t<wstring_t> paths;
  for (const wstring_t& file : config_files) {
    if (!file.empty()) paths.push_back(Path::Combine(executable_folder, file));
  }
  return paths;
}

vector_t<ComponentRecord> ULMgr_Impl::LoadConfiguration(const vector_t<wstring_t>& paths) {
  vector_t<ComponentRecord> records;
  (void)Config::ParsePaths(paths, {GetTracer(), xml_storage_factory_.get()}, dependencies_switch_,
                           nullptr, records);
  database_.RegisterComponents(records, nullptr);
  return records;
}

}  // namespace ulm::detail
