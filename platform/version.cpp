// version.cpp - files without version resources.

#include "platform/version.h"

#include "platform/win32_error.h"

namespace platform {

// Answers every version query with the same "resource type not found" error, without looking at
// the path or block.
uint32_t GetFileVersionInfoSizeW(const char16_t* /*path*/, uint32_t* handle) noexcept {
  if (handle) *handle = 0;
  SetLastError(kErrorResourceTypeNotFound);
  return 0;
}

bool GetFileVersionInfoW(const char16_t* /*path*/, uint32_t /*handle*/, uint32_t /*size*/,
                         void* /*data*/) noexcept {
  SetLastError(kErrorResourceTypeNotFound);
  return false;
}

bool VerQueryValueW(const void* /*block*/, const char16_t* /*sub_block*/, void** buffer,
                    uint32_t* length) noexcept {
  // Both outputs are optional, and clearing them keeps a caller from reading a stale pointer or
  // length.
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  SetLastError(kErrorResourceTypeNotFound);
  return false;
}

}  // namespace platform
