/*
 * Opens the storage module from the build's module folder, looks up its two exports and uses one
 * of them to make storage factories. The constructor either finds both exports or throws, so the
 * other methods can rely on them. CreateFactory goes through the module's class factory, and the
 * destructor closes the handle, after which no code of the module may be called through it.
 */
#include "support/kvs_module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace test_support {

std::string KvsModule::Path() {
  return std::string(ORU_MODULE_DIR) + "/key_value_storage.dll";
}

KvsModule::KvsModule() {
  handle_ = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  get_object_factory_ =
      reinterpret_cast<oru::GetObjectFactoryFn>(dlsym(handle_, "oruGetObjectFactory"));
  can_unload_module_ =
      reinterpret_cast<oru::CanUnloadModuleFn>(dlsym(handle_, "oruCanUnloadModule"));
  if (!get_object_factory_ || !can_unload_module_) {
    // The destructor will not run after this throw, so the handle is closed here.
    dlclose(handle_);
    throw std::runtime_error("key_value_storage.dll lacks its exports");
  }
}

KvsModule::~KvsModule() {
  dlclose(handle_);
}

oru::objptr_t<kvs::IKeyValueStorageFactory> KvsModule::CreateFactory(
    oru::IServiceLocator* locator) const {
  // Two steps: the export gives a class factory for the class id, and that makes the object asked
  // for by interface id.
  oru::objptr_t<oru::IObjectFactory> class_factory;
  if (get_object_factory_(locator, kvs::kKeyValueStorageFactoryClassId, class_factory.put()) != 0) {
    throw std::runtime_error("oruGetObjectFactory failed");
  }
  oru::objptr_t<kvs::IKeyValueStorageFactory> factory;
  if (class_factory->CreateInstance(locator, kvs::IKeyValueStorageFactory::kIid,
                                    factory.put_void()) != 0) {
    throw std::runtime_error("CreateInstance failed");
  }
  return factory;
}

}  // namespace test_support
