// loaded_module.h - a framework module opened with dlopen, as a host opens it, for a test's
// lifetime.
//
// Opens the file RTLD_NOW | RTLD_LOCAL and finds its two exports; the destructor closes it.
// IsMapped tells whether the file is still in the process (a module that dlclose really
// unloaded is not). One thread at a time.

#pragma once

#include <string>

#include "oru/iobject_factory.h"

namespace test_support {

class LoadedModule {
 public:
  explicit LoadedModule(std::string path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Whether the file was opened and both exports were found (the test has failed if not).
  bool ok() const { return get_factory_ != nullptr && can_unload_ != nullptr; }
  oru::GetObjectFactoryFn get_factory() const { return get_factory_; }
  oru::CanUnloadModuleFn can_unload() const { return can_unload_; }

  // dlclose now; the exports must not be called afterwards.
  void Close();
  // Whether the file is mapped into the process (dlopen with RTLD_NOLOAD).
  static bool IsMapped(const std::string& path);

 private:
  std::string path_;
  void* handle_ = nullptr;
  oru::GetObjectFactoryFn get_factory_ = nullptr;
  oru::CanUnloadModuleFn can_unload_ = nullptr;
};

}  // namespace test_support
