// kvs_module.h - key_value_storage.dll loaded as the host loads it, for tests of the module.
//
// Loads the module from the build's module folder and makes its storage factory on a locator.
// Every object made through it must be released before the KvsModule goes, since the module is
// unloaded then. Failures throw std::runtime_error.

#pragma once

#include <string>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/iobject_factory.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "stand_ins/host/loaded_module.h"

namespace oru_test {

class KvsModule {
 public:
  KvsModule();
  KvsModule(const KvsModule&) = delete;
  KvsModule& operator=(const KvsModule&) = delete;

  static std::string Path();

  oru::GetObjectFactoryFn get_object_factory() const { return module_.get_factory(); }
  oru::CanUnloadModuleFn can_unload_module() const { return module_.can_unload(); }
  // The module's storage factory, made on the locator (may be null).
  oru::objptr_t<kvs::IKeyValueStorageFactory> CreateFactory(oru::IServiceLocator* locator) const;

 private:
  stand_in::host::LoadedModule module_;
};

}  // namespace oru_test
