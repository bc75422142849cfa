// file_system_object.h - the host's file-system object (storage::IFileSystem) as tests and the
// demo host register it in the root locator.
//
// OpenFile opens an existing file for reading, shared, as a stream (the platform layer maps the
// path's separators); it takes only the numbers that the service manager passes (read access,
// shared reading, existing file, no flags) and answers 0x80000043 for any others. A missing
// file gives the platform's "not found" code (0x80010102, or 0x80010103 for a missing folder on
// the way). It counts its opens.
// Thread safety: every member may be called from any thread.
// Ownership: counted, on the general heap (count 0 until the first AddRef).

#pragma once

#include <atomic>
#include <cstdint>

#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "storage/ifile_system.h"

namespace stand_in::host {

class FileSystemObject final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, storage::IFileSystem> {
 public:
  oru::ResultCode OpenFile(const char16_t* path, uint32_t access, uint32_t share,
                           uint32_t disposition, uint32_t flags, oru::IIO** out) override;

  // Calls of OpenFile so far, successful or not.
  uint32_t Opens() const noexcept { return opens_.load(); }

 private:
  std::atomic<uint32_t> opens_{0};
};

}  // namespace stand_in::host
