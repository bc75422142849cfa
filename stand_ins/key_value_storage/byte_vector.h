// byte_vector.h - filling a caller's byte vector from a view.

#pragma once

#include "kvs/key_value_database.h"
#include "stand_ins/key_value_storage/record_store.h"

namespace stand_in::key_value_storage {

// Makes *target hold exactly the bytes; when memory runs out it throws and leaves *target as it
// was (the room is made before anything is changed).
inline void AssignBytes(kvs::byte_vector_t* target, ByteView bytes) {
  target->reserve(bytes.size());
  target->clear();
  target->insert(target->end(), bytes.begin(), bytes.end());
}

}  // namespace stand_in::key_value_storage
