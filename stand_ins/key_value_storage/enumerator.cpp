// enumerator.cpp - walks a copied, ordered list of names.

#include "stand_ins/key_value_storage/enumerator.h"

#include <new>

#include "oru/result.h"
#include "stand_ins/key_value_storage/byte_vector.h"

namespace stand_in::key_value_storage {

// Walks the names with a cursor that starts before the first one, so a caller alternates Next and
// GetKey, and may repeat GetKey without moving on.
Enumerator::Enumerator(std::vector<Bytes> names) : names_(std::move(names)) {}

oru::ResultCode Enumerator::GetKey(kvs::byte_vector_t* key) noexcept {
  if (!key) return oru::kResultInvalidArgument;
  platform::MutexLock lock(mutex_);
  if (position_ == 0 || position_ > names_.size()) return oru::kResultInvalidState;
  const Bytes& name = names_[position_ - 1];
  try {
    AssignBytes(key, name);
  } catch (const std::bad_alloc&) {
    return oru::kResultOutOfMemory;
  } catch (...) {
    return oru::kResultUnknownException;
  }
  return oru::kResultNoError;
}

oru::ResultCode Enumerator::UnusedSlot4() noexcept {
  return oru::kResultNotImplemented;
}

oru::ResultCode Enumerator::UnusedSlot5() noexcept {
  return oru::kResultNotImplemented;
}

oru::ResultCode Enumerator::Next() noexcept {
  platform::MutexLock lock(mutex_);
  // Stops one past the last name, so further calls keep answering kResultFalse: with two names the
  // position goes 1, 2, 3 and stays at 3. An empty list ends on the first call.
  if (position_ <= names_.size()) ++position_;
  return position_ <= names_.size() ? oru::kResultNoError : oru::kResultFalse;
}

}  // namespace stand_in::key_value_storage
