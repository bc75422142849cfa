// version.h - the version-resource calls of a module file, as Windows shapes them.
//
// ELF files carry no version resource, so every file answers as a Windows file without one:
// GetFileVersionInfoSizeW gives 0, GetFileVersionInfoW and VerQueryValueW give false, each with
// the last error 1813 (the resource type was not found). Callers therefore take their path for
// a file without version information.
// Stateless: any thread.

#pragma once

#include <cstdint>

namespace platform {

// The fixed part of a version resource (VS_FIXEDFILEINFO), 52 bytes.
struct FixedFileInfo {
  uint32_t signature;
  uint32_t struct_version;
  uint32_t file_version_ms;  // major in the high half, minor in the low half
  uint32_t file_version_ls;  // build in the high half, revision in the low half
  uint32_t product_version_ms;
  uint32_t product_version_ls;
  uint32_t file_flags_mask;
  uint32_t file_flags;
  uint32_t file_os;
  uint32_t file_type;
  uint32_t file_subtype;
  uint32_t file_date_ms;
  uint32_t file_date_ls;
};
static_assert(sizeof(FixedFileInfo) == 52);

inline constexpr uint32_t kErrorResourceTypeNotFound = 1813;

// The size of the file's version block; 0 and the last error when it has none.
[[nodiscard]] uint32_t GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle) noexcept;
// Copies the file's version block into data.
[[nodiscard]] bool GetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t size,
                                       void* data) noexcept;
// A value of a version block ("\\" names the FixedFileInfo), pointing into the block.
[[nodiscard]] bool VerQueryValueW(const void* block, const char16_t* sub_block, void** buffer,
                                  uint32_t* length) noexcept;

}  // namespace platform
