// module.cpp - a loaded library and its exports.

#include "service_manager/source/module.h"

#include "helpers/common/module.h"
#include "oru/result.h"
#include "platform/win32_error.h"

namespace tarvik::service_manager::module_manager {

namespace {
constexpr char kCanUnloadExport[] = "oruCanUnloadModule";
}  // namespace

Module::Module(oru::IServiceLocator* locator, const oru::types::wstring_t& path, uint64_t now)
    : SimpleObjectBase(locator), last_busy(now), path_(path.data(), path.size()) {
  // When this throws, the destructor does not run, so FreeLibrary is not called for a library that
  // was never loaded.
  helpers::LoadModule(path_, handle_);  // throws when nothing was loaded
  can_unload_ =
      reinterpret_cast<oru::CanUnloadModuleFn>(platform::GetProcAddress(handle_, kCanUnloadExport));
  not_controlled_ = can_unload_ == nullptr || can_unload_() != 0;
}

Module::~Module() {
  // can_unload_ and the addresses given out by GetProcAddress point into the library, so they must
  // not be used once its last load is freed.
  platform::FreeLibrary(handle_);  // a failure leaves nothing to do
}

oru::ResultCode Module::GetProcAddress(const char* name, void** address) noexcept {
  if (name == nullptr || address == nullptr) return oru::kResultInvalidArgument;
  void* found = platform::GetProcAddress(handle_, name);
  // Read straight after the failed lookup, before another platform call can replace it; the
  // caller's address stays unwritten.
  if (found == nullptr) return oru::ResultFromWin32Error(platform::GetLastError());
  *address = found;
  return oru::kResultNoError;
}

}  // namespace tarvik::service_manager::module_manager
