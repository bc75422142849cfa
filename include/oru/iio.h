// iio.h - oru::IIO, the framework's byte stream over memory or a file.
//
// Positions and sizes are 64-bit; the offset of Seek is signed. Seek origins: 0 the beginning,
// 1 the current position, 2 the end. Every operation returns a result code.

#pragma once

#include <cstdint>

#include "oru/iobject.h"

namespace oru {

enum SeekOrigin : uint32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

struct IIO : IObject {
  static constexpr iid_t kIid = 0x0000000a;

  // Copies up to `size` bytes from the position and advances it by what was copied.
  [[nodiscard]] virtual ResultCode Read(void* buffer, uint32_t size, uint32_t* read) = 0;
  // Writes at the position and advances it.
  [[nodiscard]] virtual ResultCode Write(const void* buffer, uint32_t size, uint32_t* written) = 0;
  // Moves the position to base + offset; `position` (may be null) receives the new position.
  [[nodiscard]] virtual ResultCode Seek(uint32_t origin, int64_t offset, uint64_t* position) = 0;
  [[nodiscard]] virtual ResultCode Tell(uint64_t* position) = 0;
  [[nodiscard]] virtual ResultCode GetSize(uint64_t* size) = 0;
  // Truncates or extends the data.
  [[nodiscard]] virtual ResultCode SetSize(uint64_t size) = 0;
  // Commits buffered data.
  [[nodiscard]] virtual ResultCode Flush() = 0;

 protected:
  ~IIO() = default;
};

}  // namespace oru
