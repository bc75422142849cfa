// bench_files.h - what the storage benchmarks share: a fresh temporary folder, and the storage
// factory of key_value_storage.dll, loaded from the build's module folder once for the whole run
// (the factories made from it are released before exit). Failures throw std::runtime_error.
// One thread at a time.

#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "stand_ins/host/loaded_module.h"

namespace bench {

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oru-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline oru::objptr_t<kvs::IKeyValueStorageFactory> LoadKeyValueStorageFactory() {
  static const stand_in::host::LoadedModule module(std::string(ORU_MODULE_DIR) +
                                                   "/key_value_storage.dll");
  if (!module.ok()) throw std::runtime_error(module.error());
  oru::objptr_t<kvs::IKeyValueStorageFactory> factory;
  if (module.CreateInstance(nullptr, kvs::kKeyValueStorageFactoryClassId,
                            kvs::IKeyValueStorageFactory::kIid, factory.put_void()) != 0) {
    throw std::runtime_error("no key-value storage factory");
  }
  return factory;
}

// The file's path as the framework's wide string.
inline oru::types::wstring_t WidePath(const std::string& file) {
  const std::u16string wide(file.begin(), file.end());
  return oru::types::wstring_t(wide.data(), wide.size());
}

}  // namespace bench
