// loaded_module.cpp - dlopen and dlsym for the tests' module fixtures.

#include "support/loaded_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace test_support {

LoadedModule::LoadedModule(std::string path) : path_(std::move(path)) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the module's symbols from resolving those of modules loaded later.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // The failure is recorded without a throw, so the object still exists and ok() returns false.
    ADD_FAILURE() << "dlopen " << path_ << ": " << dlerror();
    return;
  }
  get_factory_ = reinterpret_cast<oru::GetObjectFactoryFn>(dlsym(handle_, "oruGetObjectFactory"));
  can_unload_ = reinterpret_cast<oru::CanUnloadModuleFn>(dlsym(handle_, "oruCanUnloadModule"));
  EXPECT_NE(get_factory_, nullptr) << path_;
  EXPECT_NE(can_unload_, nullptr) << path_;
}

LoadedModule::~LoadedModule() {
  Close();
}

void LoadedModule::Close() {
  // Cleared before the unload, so that ok() is false from here on. A second call, such as the
  // destructor's after an explicit Close, finds a null handle and does nothing.
  get_factory_ = nullptr;
  can_unload_ = nullptr;
  if (handle_ != nullptr) {
    EXPECT_EQ(dlclose(handle_), 0) << dlerror();
    handle_ = nullptr;
  }
}

bool LoadedModule::IsMapped(const std::string& path) {
  // RTLD_NOLOAD loads nothing, but a handle it returns counts as one more reference, which the
  // dlclose below gives back.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace test_support
