// ipersistent_data.h - tarvik::facade::IPersistentData, the named items of one service's
// persistent data.
//
// Each item is a byte vector under a name. Get fills the value of an item (0x8000004c when it
// does not exist; the value then stays as it was); Set makes the item or replaces its value;
// Remove deletes it (0x8000004c when absent); Enumerate replaces the vector's content by the
// names of the service's items. Other failures are the key-value database's codes.
// Thread safety: any thread; each call is one operation of the database.

#pragma once

#include "kvs/key_value_database.h"
#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace tarvik::facade {

struct IPersistentData : oru::IObject {
  static constexpr oru::iid_t kIid = 0x446d5b11;

  [[nodiscard]] virtual oru::ResultCode Get(const oru::types::wstring_t& item,
                                            kvs::byte_vector_t* value) = 0;
  [[nodiscard]] virtual oru::ResultCode Set(const oru::types::wstring_t& item,
                                            const kvs::byte_vector_t& value) = 0;
  [[nodiscard]] virtual oru::ResultCode Remove(const oru::types::wstring_t& item) = 0;
  [[nodiscard]] virtual oru::ResultCode Enumerate(
      oru::types::vector_t<oru::types::wstring_t>* out) = 0;

 protected:
  ~IPersistentData() = default;
};

}  // namespace tarvik::facade
