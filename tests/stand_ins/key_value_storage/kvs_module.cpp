// kvs_module.cpp - key_value_storage.dll through the host's module loader.

#include "tests/stand_ins/key_value_storage/kvs_module.h"

#include <stdexcept>

#include "tests/support/test_paths.h"

namespace oru_test {

std::string KvsModule::Path() {
  return ModuleDir() + "/key_value_storage.dll";
}

KvsModule::KvsModule() : module_(Path()) {
  // A failed load is only recorded in module_. Throwing here means that a constructed KvsModule
  // holds a loaded module.
  if (!module_.ok()) throw std::runtime_error(module_.error());
}

oru::objptr_t<kvs::IKeyValueStorageFactory> KvsModule::CreateFactory(
    oru::IServiceLocator* locator) const {
  oru::objptr_t<kvs::IKeyValueStorageFactory> factory;
  // Any non-zero result counts as failure; the exception names the module's path but not the code.
  if (module_.CreateInstance(locator, kvs::kKeyValueStorageFactoryClassId,
                             kvs::IKeyValueStorageFactory::kIid, factory.put_void()) != 0) {
    throw std::runtime_error("no storage factory from " + Path());
  }
  return factory;
}

}  // namespace oru_test
