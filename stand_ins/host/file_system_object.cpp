// file_system_object.cpp - files of the file system opened for the service manager.

#include "stand_ins/host/file_system_object.h"

#include "oru/file_io.h"
#include "oru/result.h"

namespace stand_in::host {

oru::ResultCode FileSystemObject::OpenFile(const char16_t* path, uint32_t access, uint32_t share,
                                           uint32_t disposition, uint32_t flags, oru::IIO** out) {
  ++opens_;
  if (!path || !out) return oru::kResultInvalidArgument;
  if (access != kAccessRead || share != kShareRead || disposition != kOpenExisting || flags != 0) {
    return oru::kResultNotImplemented;
  }
  return oru::OpenFileIO(oru::types::wstring_t(path), out);
}

}  // namespace stand_in::host
