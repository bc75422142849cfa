// idata_storage.h - storage::IDataStorage, the files of one update category as the host keeps
// them (an outside component that the host's storage factory makes).
//
// Files are named by paths relative to the storage. ListFiles appends one entry per file below a
// folder ("" is the whole storage) in the storage's own order; OpenFile opens one of them for
// reading as a stream (mode 0). Both answer a result code and leave the output alone on failure.
// The interface has no interface id of its own: it is handed over as a pointer, never asked for.
// Thread safety: the storage's own; the library calls it from the thread that holds it.
// Ownership: an opened stream is a new reference that the caller owns; the storage does not
// keep it.

#pragma once

#include <cstdint>

#include "oru/iio.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace storage {

// One listed file. The leading member is all that the library reads.
struct DataStorageEntry {
  oru::types::wstring_t name;
};

struct IDataStorage : oru::IObject {
  [[nodiscard]] virtual oru::ResultCode OpenFile(const oru::types::wstring_t& path, uint32_t mode,
                                                 oru::IIO** out) = 0;
  [[nodiscard]] virtual oru::ResultCode ListFiles(const oru::types::wstring_t& folder,
                                                  oru::types::vector_t<DataStorageEntry>* out) = 0;

 protected:
  ~IDataStorage() = default;
};

}  // namespace storage
