// iobject_state.h - ulm::IObjectState and ulm::IStorageObjectState, which a service may offer
// to be told where it stands when the service manager creates it.
//
// SetStorage hands a new instance the data storage that holds its module (only for a module in
// a data storage). Verify and then Init follow; both get the instance that the new one replaces
// in an update, or null for a first creation. A failing answer fails the creation (or rolls the
// update back).
// Thread safety: called on the creating thread, under the service entry's write lock.

#pragma once

#include "oru/iobject.h"

namespace storage {
struct IDataStorage;
}  // namespace storage

namespace ulm {

struct IObjectState : oru::IObject {
  static constexpr oru::iid_t kIid = 0xa04e6db0;

  [[nodiscard]] virtual oru::ResultCode Verify(oru::IObject* previous) = 0;
  [[nodiscard]] virtual oru::ResultCode Init(oru::IObject* previous) = 0;

 protected:
  ~IObjectState() = default;
};

struct IStorageObjectState : oru::IObject {
  static constexpr oru::iid_t kIid = 0x9d8a55fb;

  [[nodiscard]] virtual oru::ResultCode SetStorage(storage::IDataStorage* storage) = 0;

 protected:
  ~IStorageObjectState() = default;
};

}  // namespace ulm
