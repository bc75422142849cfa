// kvs_module.h - key_value_storage.dll loaded as the host loads it, for tests of the module.
//
// Loads the module from the build's module folder (dlopen, RTLD_NOW | RTLD_LOCAL, full path) and
// makes its storage factory on a locator. Every object made through it must be released before
// the KvsModule goes, since the module is unloaded then. Failures throw std::runtime_error.

#pragma once

#include <string>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/iobject_factory.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"

namespace test_support {

class KvsModule {
 public:
  KvsModule();
  ~KvsModule();
  KvsModule(const KvsModule&) = delete;
  KvsModule& operator=(const KvsModule&) = delete;

  static std::string Path();

  oru::GetObjectFactoryFn get_object_factory() const { return get_object_factory_; }
  oru::CanUnloadModuleFn can_unload_module() const { return can_unload_module_; }
  // The module's storage factory, made on the locator (may be null).
  oru::objptr_t<kvs::IKeyValueStorageFactory> CreateFactory(oru::IServiceLocator* locator) const;

 private:
  void* handle_ = nullptr;
  oru::GetObjectFactoryFn get_object_factory_ = nullptr;
  oru::CanUnloadModuleFn can_unload_module_ = nullptr;
};

}  // namespace test_support
