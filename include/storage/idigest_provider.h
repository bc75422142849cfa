// idigest_provider.h - storage::IStreamDigestProvider and storage::IPathDigestProvider, the two
// optional faces through which a data storage supplies the 16-byte digest of one of its files
// itself, so that the library need not read the file to name its shadow copy.
//
// A storage that offers one answers it to QueryInterface. DigestStream digests a stream that the
// storage opened (it may read the stream and move its position); DigestPath digests a file of
// the storage by its path relative to the storage. Both answer a result code and write the 16
// bytes only on success. Which algorithm a storage uses is its own affair.
// Thread safety: the storage's own; the library calls them from the thread that holds it.

#pragma once

#include <cstdint>

#include "oru/iio.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace storage {

inline constexpr uint32_t kDigestSize = 16;

struct IStreamDigestProvider : oru::IObject {
  static constexpr oru::iid_t kIid = 0x70086d67;

  [[nodiscard]] virtual oru::ResultCode DigestStream(oru::IIO* stream,
                                                     uint8_t (&digest)[kDigestSize]) = 0;

 protected:
  ~IStreamDigestProvider() = default;
};

struct IPathDigestProvider : oru::IObject {
  static constexpr oru::iid_t kIid = 0xf242373e;

  [[nodiscard]] virtual oru::ResultCode DigestPath(const oru::types::wstring_t& path,
                                                   uint8_t (&digest)[kDigestSize]) = 0;

 protected:
  ~IPathDigestProvider() = default;
};

}  // namespace storage
