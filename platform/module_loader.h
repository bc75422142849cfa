// module_loader.h - loading framework modules (ELF shared objects) as LoadLibraryW would.
//
// Paths are framework paths, translated by ToNativePath; a relative path is taken from the
// current folder, never searched for on the library path. Modules are opened RTLD_NOW |
// RTLD_LOCAL. Failures answer null or false and set the thread's last error in Win32 numbers:
// 2 for a missing file, 3 for a missing folder on the way (and for drive and UNC paths), 126
// (module not found) for a file whose dependency is missing, 5 for a file that cannot be read or
// is not a file, 193 for a file that is not a loadable module, 127 for a missing symbol, 6 for a
// handle that this layer did not hand out.
//
// The layer remembers which files it holds loaded (by device and inode, with one count per
// LoadLibrary), so that the file layer can refuse to delete them, as Windows does.
// Thread safety: every function may be called from any thread; one mutex guards the table of
// loaded modules, and no system loader call runs under it (module initialisers may load others).

#pragma once

#include <cstdint>

namespace platform {

struct ModuleTag;
using ModuleHandle = ModuleTag*;

// Loads the module file; null and the last error on failure. Each success must be paired with
// one FreeLibrary.
[[nodiscard]] ModuleHandle LoadLibrary(const char16_t* path) noexcept;

// The address of an exported symbol; null and the last error (127, or 6 for a foreign handle).
[[nodiscard]] void* GetProcAddress(ModuleHandle module, const char* name) noexcept;

// Drops one load of the module; false and the last error 6 for a handle that is not loaded.
bool FreeLibrary(ModuleHandle module) noexcept;

// Whether the file is held loaded by this layer. The first form takes a framework path, the
// second a native path (as the file layer has it after ToNativePath).
[[nodiscard]] bool IsModuleFileLoaded(const char16_t* path) noexcept;
[[nodiscard]] bool IsNativeFileLoaded(const char* native_path) noexcept;

// The suffix of every framework module file.
inline constexpr char16_t kModuleSuffix[] = u".dll";

}  // namespace platform
