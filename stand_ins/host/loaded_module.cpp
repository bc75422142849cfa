// loaded_module.cpp - dlopen, dlsym and dlclose for every host of the tree.

#include "stand_ins/host/loaded_module.h"

#include <dlfcn.h>

#include <utility>

#include "oru/objptr.h"
#include "oru/result.h"

namespace stand_in::host {

namespace {

// RTLD_NOW resolves the functions a module needs while it loads, so a missing one shows up as a
// dlopen failure and not in the middle of a later call. RTLD_LOCAL keeps its symbols from serving
// modules loaded after it.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL;

// dlerror clears its message once read and may return null, so it is called once per failure and
// its result is checked.
std::string LoaderError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

LoadedModule::LoadedModule(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_.front() != '/') {
    error_ = "not a full path: " + path_;
    return;
  }
  handle_ = dlopen(path_.c_str(), kLoadFlags);
  if (handle_ == nullptr) {
    error_ = "dlopen " + path_ + ": " + LoaderError();
    return;
  }
  get_factory_ = reinterpret_cast<oru::GetObjectFactoryFn>(dlsym(handle_, "oruGetObjectFactory"));
  can_unload_ = reinterpret_cast<oru::CanUnloadModuleFn>(dlsym(handle_, "oruCanUnloadModule"));
  // The file stays open when an export is missing; the handle is kept, and Close or the destructor
  // lets it go.
  if (!ok()) error_ = path_ + " lacks oruGetObjectFactory or oruCanUnloadModule";
}

LoadedModule::~LoadedModule() {
  Close();
}

oru::ResultCode LoadedModule::CreateInstance(oru::IServiceLocator* locator, oru::clsid_t clsid,
                                             oru::iid_t iid, void** out) const {
  *out = nullptr;
  if (!ok()) return oru::kResultNotInitialized;
  oru::objptr_t<oru::IObjectFactory> factory;
  const oru::ResultCode found = get_factory_(locator, clsid, factory.put());
  if (oru::Failed(found)) return found;
  // Covers a module that reports success but gives no factory.
  if (!factory) return oru::kResultUnexpected;
  return factory->CreateInstance(locator, iid, out);
}

bool LoadedModule::Close() {
  // Cleared first, so ok() is false and CreateInstance refuses from here on, whatever dlclose
  // answers.
  get_factory_ = nullptr;
  can_unload_ = nullptr;
  // Makes a second call harmless, such as the destructor's after an explicit Close.
  if (handle_ == nullptr) return true;
  const bool closed = dlclose(handle_) == 0;
  handle_ = nullptr;
  if (!closed) error_ = "dlclose " + path_ + ": " + LoaderError();
  return closed;
}

bool LoadedModule::IsMapped(const std::string& path) {
  // RTLD_NOLOAD never loads the file, but for one already loaded it returns a handle that counts
  // as a further reference; the dlclose below gives that back so the check does not keep the
  // module in memory.
  void* handle = dlopen(path.c_str(), kLoadFlags | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace stand_in::host
