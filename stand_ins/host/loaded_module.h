// loaded_module.h - a framework module as a host loads it: the file opened by its full path with
// RTLD_NOW | RTLD_LOCAL, and its two exports found.
//
// The demo host, the tests, the benchmarks and the crash child all load modules through it. A
// path that does not begin with "/" is refused, so the dynamic loader never searches for the
// file. The destructor closes the module; release every object made through it before. A failure
// leaves ok() false and error() saying why. IsMapped tells whether a file is in the process at
// all (a module that dlclose really unloaded is not).
// Thread safety: one thread at a time per object; IsMapped from any thread.

#pragma once

#include <string>

#include "oru/iobject_factory.h"

namespace stand_in::host {

class LoadedModule {
 public:
  explicit LoadedModule(std::string path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Whether the file was opened and both exports were found.
  bool ok() const { return get_factory_ != nullptr && can_unload_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  oru::GetObjectFactoryFn get_factory() const { return get_factory_; }
  oru::CanUnloadModuleFn can_unload() const { return can_unload_; }

  // The class factory of clsid asked on the locator, then an object of iid from it: the first
  // failure, or 0 with the object in *out. kResultNotInitialized when the module is not loaded.
  oru::ResultCode CreateInstance(oru::IServiceLocator* locator, oru::clsid_t clsid, oru::iid_t iid,
                                 void** out) const;

  // Closes the module now; the exports must not be called afterwards. False, with error(), when
  // the dynamic loader refused.
  bool Close();

  // Whether the file is mapped into the process (dlopen with RTLD_NOLOAD).
  static bool IsMapped(const std::string& path);

 private:
  std::string path_;
  std::string error_;
  void* handle_ = nullptr;
  oru::GetObjectFactoryFn get_factory_ = nullptr;
  oru::CanUnloadModuleFn can_unload_ = nullptr;
};

}  // namespace stand_in::host
