// ifile_system.h - storage::IFileSystem, the host's file-system object: files of the file
// system opened as streams.
//
// The host's locator answers it under the interface id and the service key below. OpenFile
// opens the file at the path (either separator) as a stream for the caller (one reference). The
// four numbers after the path say how; the service manager passes (1, 1, 4, 0): read access,
// shared reading, an existing file only (a missing file fails with the platform's "not found"
// code), no flags. Other values are the host's to define.
// Thread safety: any thread.

#pragma once

#include <cstdint>

#include "oru/iio.h"
#include "oru/iobject.h"
#include "oru/iservice_locator.h"

namespace storage {

struct IFileSystem : oru::IObject {
  static constexpr oru::iid_t kIid = 0x5e5d84c0;
  static constexpr oru::service_key_t kServiceKey = 0x325e6bc8;

  static constexpr uint32_t kAccessRead = 1;
  static constexpr uint32_t kShareRead = 1;
  static constexpr uint32_t kOpenExisting = 4;

  [[nodiscard]] virtual oru::ResultCode OpenFile(const char16_t* path, uint32_t access,
                                                 uint32_t share, uint32_t disposition,
                                                 uint32_t flags, oru::IIO** out) = 0;

 protected:
  ~IFileSystem() = default;
};

}  // namespace storage
