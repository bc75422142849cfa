// module_loader.cpp - dlopen, dlsym and dlclose behind the Windows module calls.

#include "platform/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "platform/file_stat.h"
#include "platform/mutex.h"
#include "platform/native_path.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

constexpr uint32_t kErrorBadExeFormat = 193;

struct LoadedFile {
  dev_t device;
  ino_t inode;
  uint32_t loads;
};

// The modules this layer holds, keyed by the loader's handle. The table exists only while a
// module is held, and the object itself needs no destructor: a module that links this layer and
// is unloaded after it has freed what it loaded leaves nothing behind, and a static destructor
// that frees a module at exit still finds the table.
class LoadedModules {
 public:
  constexpr LoadedModules() noexcept = default;

  // Throws for want of memory (nothing is then added).
  void Add(void* handle, dev_t device, ino_t inode) {
    MutexLock lock(mutex_);
    if (!files_) files_ = new Files();
    try {
      auto [it, inserted] = files_->try_emplace(handle, LoadedFile{device, inode, 0});
      ++it->second.loads;
    } catch (...) {
      DeleteIfEmptyUnlocked();
      throw;
    }
  }
  // False when the handle is not held.
  bool Drop(void* handle) {
    MutexLock lock(mutex_);
    if (!files_) return false;
    auto it = files_->find(handle);
    if (it == files_->end()) return false;
    if (--it->second.loads == 0) files_->erase(it);
    DeleteIfEmptyUnlocked();
    return true;
  }
  bool Holds(void* handle) const {
    MutexLock lock(mutex_);
    return files_ && files_->count(handle) != 0;
  }
  bool HoldsFile(dev_t device, ino_t inode) const {
    MutexLock lock(mutex_);
    if (!files_) return false;
    for (const auto& [handle, file] : *files_) {
      if (file.device == device && file.inode == inode) return true;
    }
    return false;
  }

 private:
  using Files = std::unordered_map<void*, LoadedFile>;

  void DeleteIfEmptyUnlocked() noexcept ORU_REQUIRES(mutex_) {
    if (files_->empty()) {
      delete files_;
      files_ = nullptr;
    }
  }

  mutable Mutex mutex_;
  // Null while nothing is held.
  Files* files_ ORU_GUARDED_BY(mutex_) ORU_PT_GUARDED_BY(mutex_) = nullptr;
};
static_assert(std::is_trivially_destructible_v<LoadedModules>);

constinit LoadedModules g_loaded;

LoadedModules& Loaded() {
  return g_loaded;
}

// Makes a relative system path absolute against the current folder.
bool MakeAbsolute(std::string* path) {
  if (!path->empty() && (*path)[0] == '/') return true;
  std::string cwd(256, '\0');
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return false;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
  *path = cwd + *path;
  return true;
}

// The Win32 error for a dlopen that failed on this file.
uint32_t ErrorOfFailedLoad(const std::string& path, const char* loader_text) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return MissingPathError(path);
    return Win32ErrorFromErrno(errno);
  }
  if (!S_ISREG(st.st_mode)) return kErrorAccessDenied;
  if (access(path.c_str(), R_OK) != 0) return kErrorAccessDenied;
  // The file is there: a dependency of it is missing, or it is no module at all.
  if (loader_text && std::strstr(loader_text, "cannot open shared object file")) {
    return kErrorModNotFound;
  }
  return kErrorBadExeFormat;
}

}  // namespace

ModuleHandle LoadLibrary(const char16_t* path) noexcept {
  try {
    std::string system_path;
    if (uint32_t error = ToNativePath(path, &system_path); error != kErrorSuccess) {
      SetLastError(error);
      return nullptr;
    }
    if (!MakeAbsolute(&system_path)) {
      SetLastErrorFromErrno();
      return nullptr;
    }
    void* handle = dlopen(system_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      SetLastError(ErrorOfFailedLoad(system_path, dlerror()));
      return nullptr;
    }
    struct stat st;
    if (stat(system_path.c_str(), &st) != 0) {
      // Gone between the load and the look: the module stays loaded, but cannot be named.
      st.st_dev = 0;
      st.st_ino = 0;
    }
    try {
      Loaded().Add(handle, st.st_dev, st.st_ino);
    } catch (...) {
      dlclose(handle);  // a load that cannot be recorded is not handed out
      throw;
    }
    SetLastError(kErrorSuccess);
    return static_cast<ModuleHandle>(handle);
  } catch (...) {  // only an allocation can fail here
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
}

void* GetProcAddress(ModuleHandle module, const char* name) noexcept {
  if (name == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  if (module == nullptr || !Loaded().Holds(module)) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) {
    SetLastError(kErrorProcNotFound);
    return nullptr;
  }
  return symbol;
}

bool FreeLibrary(ModuleHandle module) noexcept {
  if (module == nullptr || !Loaded().Drop(module)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // Outside the table's lock: module finalisers may free other modules.
  if (dlclose(module) != 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

bool IsNativeFileLoaded(const char* system_path) noexcept {
  if (system_path == nullptr) return false;
  struct stat st;
  if (stat(system_path, &st) != 0) return false;
  return Loaded().HoldsFile(st.st_dev, st.st_ino);
}

bool IsModuleFileLoaded(const char16_t* path) noexcept {
  try {
    std::string system_path;
    if (ToNativePath(path, &system_path) != kErrorSuccess) return false;
    return IsNativeFileLoaded(system_path.c_str());
  } catch (...) {
    return false;
  }
}

}  // namespace platform
