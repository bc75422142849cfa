// memory_storage.cpp - the in-memory storage node.

#include "stand_ins/host/memory_storage.h"

#include <cstring>

#include "oru/catch_all.h"
#include "oru/result.h"

namespace stand_in::host {

using oru::ResultCode;

// Keeps a storage tree in plain vectors, so an index is a position in creation order and shifts
// down when an earlier child is removed. Each node holds references to its children, and a child
// handed out through the storage interface carries one more for the caller. The storage operations
// first ask Fails whether a test has set an answer for them, and only then look at the data.
// OpenChild and ReadValue search by name through Child and Value, which tests can call directly.
oru::objptr_t<MemoryStorage> MemoryStorage::Create(std::string name) {
  return oru::objptr_t<MemoryStorage>(new MemoryStorage(std::move(name)));
}

void MemoryStorage::SetPosition(uint32_t row, uint32_t column) {
  has_position_ = true;
  row_ = row;
  column_ = column;
}

// Code 0 is stored like any other: the operation then answers 0 at once, without doing its work or
// setting its outputs. No call takes an entry out again.
void MemoryStorage::SetFailure(Op op, ResultCode code) {
  failures_[op] = code;
}

MemoryStorage* MemoryStorage::Child(const std::string& name) {
  for (auto& child : children_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

// The pointer goes into the vector, so a WriteValue that adds a new name can leave it dangling;
// replacing an existing value does not move it.
const oru::Variant* MemoryStorage::Value(const std::string& name) const {
  for (const auto& [key, value] : values_) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool MemoryStorage::Fails(Op op, ResultCode* code) const {
  const auto it = failures_.find(op);
  if (it == failures_.end()) return false;
  *code = it->second;
  return true;
}

// For the name "abc", a null buffer sets the length to 3, a buffer of 2 is refused with the length
// unchanged, and a buffer of 8 gets 3 bytes and the length 3.
ResultCode MemoryStorage::CopyName(const std::string& name, char* buffer, uint32_t* length) {
  const auto size = static_cast<uint32_t>(name.size());
  if (!buffer) {
    *length = size;
    return 0;
  }
  if (*length < size) return oru::kResultBufferTooSmall;
  std::memcpy(buffer, name.data(), size);
  *length = size;
  return 0;
}

ResultCode MemoryStorage::QueryInterfaceImpl(oru::iid_t iid, void** out) noexcept {
  // The base class lists the position interface for every node, so a node without a position has
  // to refuse it here before the base is asked.
  if (iid == oru::IStoragePosition::kIid && !has_position_)
    return oru::kResultInterfaceNotSupported;
  return SimpleObjectBase::QueryInterfaceImpl(iid, out);
}

ResultCode MemoryStorage::CreateChild(const char* name, oru::IStorage** out) {
  ResultCode code;
  if (Fails(Op::kCreateChild, &code)) return code;
  try {
    // One reference goes into the list and the local one passes to the caller. Names are not
    // compared: a second child of the same name is appended, and lookups find the first.
    auto child = Create(name);
    children_.push_back(child);
    *out = child.detach();
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode MemoryStorage::RemoveChild(const char* name) {
  ResultCode code;
  if (Fails(Op::kRemoveChild, &code)) return code;
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if ((*it)->name_ == name) {
      // Erasing invalidates the iterator, so the loop ends here. A node still referenced elsewhere
      // lives on outside the tree.
      children_.erase(it);
      return 0;
    }
  }
  return absent_code_;
}

ResultCode MemoryStorage::GetChild(uint32_t index, oru::IStorage** out) {
  ResultCode code;
  if (Fails(Op::kGetChild, &code)) return code;
  if (index >= children_.size()) return oru::kResultInvalidIndex;
  *out = oru::objptr_t<MemoryStorage>(children_[index]).detach();
  return 0;
}

ResultCode MemoryStorage::OpenChild(const char* name, oru::IStorage** out) {
  ResultCode code;
  if (Fails(Op::kOpenChild, &code)) return code;
  MemoryStorage* child = Child(name);
  if (!child) return absent_code_;
  child->AddRef();
  *out = child;
  return 0;
}

ResultCode MemoryStorage::GetName(char* buffer, uint32_t* length) {
  ResultCode code;
  if (Fails(Op::kGetName, &code)) return code;
  // A null buffer is the size query and skips this check, so a test can let the size succeed and
  // the copy fail.
  if (buffer && Fails(Op::kGetNameFetch, &code)) return code;
  return CopyName(name_, buffer, length);
}

ResultCode MemoryStorage::GetChildCount(uint32_t* count) {
  ResultCode code;
  if (Fails(Op::kGetChildCount, &code)) return code;
  *count = static_cast<uint32_t>(children_.size());
  return 0;
}

ResultCode MemoryStorage::GetChildName(uint32_t index, char* buffer, uint32_t* length) {
  ResultCode code;
  if (Fails(Op::kGetChildName, &code)) return code;
  if (buffer && Fails(Op::kGetChildNameFetch, &code)) return code;
  if (index >= children_.size()) return oru::kResultInvalidIndex;
  return CopyName(children_[index]->name_, buffer, length);
}

ResultCode MemoryStorage::GetValueCount(uint32_t* count) {
  ResultCode code;
  if (Fails(Op::kGetValueCount, &code)) return code;
  *count = static_cast<uint32_t>(values_.size());
  return 0;
}

ResultCode MemoryStorage::GetValueName(uint32_t index, char* buffer, uint32_t* length) {
  ResultCode code;
  if (Fails(Op::kGetValueName, &code)) return code;
  if (index >= values_.size()) return oru::kResultInvalidIndex;
  return CopyName(values_[index].first, buffer, length);
}

ResultCode MemoryStorage::WriteValue(const char* name, const oru::Variant* value, uint32_t) {
  ResultCode code;
  if (Fails(Op::kWriteValue, &code)) return code;
  try {
    // A reference is stored as the value it refers to, never as the pointer.
    oru::Variant copy;
    if (value->IsReference()) {
      oru::Variant::AssignFromAddress(copy, value->Data(), value->BaseType());
    } else {
      oru::Variant::Assign(copy, *value);
    }
    // The copy is complete before the list is searched, so a throwing assignment leaves the old
    // value in place. A replaced value keeps its index.
    for (auto& [key, stored] : values_) {
      if (key == name) {
        stored = std::move(copy);
        return 0;
      }
    }
    values_.emplace_back(name, std::move(copy));
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode MemoryStorage::ReadValueAt(uint32_t index, oru::Variant* value, uint32_t) {
  ResultCode code;
  if (Fails(Op::kReadValueAt, &code)) return code;
  if (index >= values_.size()) return oru::kResultInvalidIndex;
  try {
    oru::Variant::Cast(values_[index].second, *value);
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode MemoryStorage::ReadValue(const char* name, oru::Variant* value, uint32_t) {
  ResultCode code;
  if (Fails(Op::kReadValue, &code)) return code;
  const oru::Variant* stored = Value(name);
  if (!stored) return absent_code_;
  try {
    // A reference of another base type cannot be written through: hand the value back instead.
    if (value->IsReference() && value->BaseType() != stored->BaseType()) {
      *value = *stored;
    } else {
      oru::Variant::Cast(*stored, *value);
    }
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

ResultCode MemoryStorage::Flush() {
  ResultCode code;
  if (Fails(Op::kFlush, &code)) return code;
  // A flush answered with a set failure is not counted.
  ++flushes_;
  return 0;
}

ResultCode MemoryStorage::GetPosition(uint32_t* row, uint32_t* column) {
  ResultCode code;
  if (Fails(Op::kGetPosition, &code)) return code;
  *row = row_;
  *column = column_;
  return 0;
}

}  // namespace stand_in::host
