// iservice_manager_initializer.h - ulm::IServiceManagerInitializer, the start of the service
// manager as the product's loader makes it.
//
// Init2 takes the service module path (traced only), the configuration files, the bases folder
// and the cache folder (both relative to the executable's folder), the module manager, the XML
// storage factory and the key-value storage of the persistent data (null: no persistent data).
// It reads the configuration and answers 0, or 0x80000067 after an earlier success. From a
// successful Init2 until IShutdown::Shutdown the manager holds a reference to itself, so the
// host must call Shutdown before the manager can go. The objects given are referenced.
// Thread safety: called once, by the host's start-up sequence, before services are requested.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace oru {
struct IXmlStorageFactory;
}  // namespace oru
namespace kvs {
struct KeyValueDatabase;
}  // namespace kvs
namespace tarvik::service_manager::module_manager {
struct IModuleLoader;
}  // namespace tarvik::service_manager::module_manager

namespace ulm {

struct IServiceManagerInitializer : oru::IObject {
  static constexpr oru::iid_t kIid = 0x2554c8ea;

  [[nodiscard]] virtual oru::ResultCode Init2(
      const oru::types::wstring_t& service_module_path,
      const oru::types::vector_t<oru::types::wstring_t>& config_files,
      const oru::types::wstring_t& bases_folder, const oru::types::wstring_t& cache_folder,
      tarvik::service_manager::module_manager::IModuleLoader* module_manager,
      oru::IXmlStorageFactory* xml_storage_factory, kvs::KeyValueDatabase* key_value_storage) = 0;

 protected:
  ~IServiceManagerInitializer() = default;
};

}  // namespace ulm
