// ikey_value_storage_factory.h - how the key-value storage module opens its database files.
//
// The module's object factory makes class kKeyValueStorageFactoryClassId, which answers this
// interface. Paths are full wide paths ("\" or "/" separators).
//   OpenPrimary    read-write; a missing file is created (its folder must exist; a folder that
//                  may not be written answers 0x80000045). A file that this process already
//                  holds read-write is refused with 0x80010104.
//   OpenSecondary  read-only; the file must exist (0x80010102, or 0x80010103 for a missing
//                  folder); every write answers 0x80000045. A file whose writer crashed in
//                  mid-commit answers 0x80000063 until an OpenPrimary has recovered it.
// Both refuse a file that is no key-value file (no database, one cut too short, or another
// program's tables) with 0x8000005a and leave it as it is. A record handle is never given
// twice while the process lives, also after a rollback and a reopen.
// Either hands out a new database object with one reference, or null and the failure code.
// Thread safety: every member may be called from any thread.

#pragma once

#include "kvs/key_value_database.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace kvs {

inline constexpr oru::clsid_t kKeyValueStorageFactoryClassId = 0xfdff45e2;

struct IKeyValueStorageFactory : oru::IObject {
  static constexpr oru::iid_t kIid = 0x1c0e6b36;

  [[nodiscard]] virtual oru::ResultCode OpenPrimary(const oru::types::wstring_t& path,
                                                    KeyValueDatabase** out) = 0;
  [[nodiscard]] virtual oru::ResultCode OpenSecondary(const oru::types::wstring_t& path,
                                                      KeyValueDatabase** out) = 0;

 protected:
  ~IKeyValueStorageFactory() = default;
};

}  // namespace kvs
