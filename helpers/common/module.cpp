// module.cpp - loading module files with the error text of the module helper.

#include "helpers/common/module.h"

#include "helpers/common/exception.h"
#include "oru/exception.h"
#include "oru/result.h"
#include "platform/win32_error.h"

namespace tarvik::helpers {

namespace {
constexpr char kModuleSource[] = "helpers/common/module";
constexpr int32_t kLoadModuleLine = 43;
}  // namespace

namespace detail {
// Keeps a failed load from being thrown with a success code, for instance when the last error is
// 0.
oru::ResultCode ModuleLoadResult(uint32_t platform_error) noexcept {
  const oru::ResultCode code = oru::ResultFromWin32Error(platform_error);
  return oru::Failed(code) ? code : oru::kResultUnspecifiedPlatformError;
}
}  // namespace detail

namespace Path {
string_t GetModulePath(const string_t& name) {
  // The suffix goes on a copy without a look at any extension already there, so "core.dll" becomes
  // "core.dll.dll".
  string_t file(name);
  file += platform::kModuleSuffix;
  return CombineWithExecutableDirectory(file);
}
}  // namespace Path

void LoadModule(const oru::types::wstring_t& path, platform::ModuleHandle& module) {
  // Assigned before the check, so module is null whenever this throws.
  module = platform::LoadLibrary(path.c_str());
  if (module != nullptr) return;
  // Read straight after the failed load, because building the message could make platform calls
  // that replace the last error.
  const uint32_t error = platform::GetLastError();
  const oru::ResultCode code = detail::ModuleLoadResult(error);
  oru::types::wstring_t text(u"Open module \"");
  text += path;
  text += u"\") failed (platform error code: ";
  oru::detail::AppendDecimal(text, error);
  text += u')';
  Exception exception(std::move(text), code);
  exception.SetLocation(kModuleSource, kLoadModuleLine);
  throw exception;
}

}  // namespace tarvik::helpers
