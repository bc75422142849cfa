// module.h - the module helper: creating an object of this module through its own entry, and
// loading module files.
//
// CreateInstance(locator, clsid, iid, out) asks this module's oruGetObjectFactory for the class
// and the factory for the interface (through oru::CreateInstanceFromModule); either failure
// throws ComponentError "Can't create instance" with the class id and the code, out null. In a
// program without an oruGetObjectFactory of its own it throws that with 0x80000043.
// Path::GetModulePath(name) names a module's file: ".dll" appended (always), then combined with
// the executable's folder, so a relative name lands there and an absolute one keeps its folder.
// LoadModule(path, module) loads a module file (by full path, see Path::GetModulePath); a
// failure throws tarvik::helpers::Exception 'Open module "PATH") failed (platform error code:
// N)' with the result of the platform error. The caller frees the module with
// platform::FreeLibrary.
// Stateless: any thread.

#pragma once

#include "helpers/common/path.h"
#include "oru/iobject_factory.h"
#include "oru/types/basic_string.h"
#include "platform/module_loader.h"

namespace tarvik::helpers {

namespace Path {
// Throws as GetExecutableDirectoryLongPath when the name is relative and the executable's folder
// cannot be found.
[[nodiscard]] string_t GetModulePath(const string_t& name);
}  // namespace Path

void CreateInstance(oru::IServiceLocator* locator, oru::clsid_t clsid, oru::iid_t iid, void** out);

void LoadModule(const oru::types::wstring_t& path, platform::ModuleHandle& module);

namespace detail {
// The code LoadModule throws for a platform error: ResultFromWin32Error, or 0x80010100 where
// that would be a success (no module was loaded, whatever the error says).
[[nodiscard]] oru::ResultCode ModuleLoadResult(uint32_t platform_error) noexcept;
}  // namespace detail

}  // namespace tarvik::helpers
