// ser_descriptor.h - serialization descriptors: the static description of a structure type.
//
// A descriptor (SerObjDescriptor) gives a structure's serid, name, size, its table of field
// records and its type helper. Descriptors are shared with the product's other modules through
// the host's descriptor registry, so the records below are a binary format: their field order is
// fixed, 32-bit words stay 32 bits, pointers have their natural width. Code never assumes the
// sizes of a 32-bit build; it uses sizeof and offsetof.
//
// A field record names its type id, name, flags, offset and size. The extra word points either
// at a nested record (SerNestedInfo: the field is "descriptor-typed") or, for a vector field,
// straight at the vector's SerVectorHelper. Where a field is descriptor-typed, the nested
// record's flags are the ones that count (its effective flags).
//
// Descriptors, field tables, nested records and helpers are immutable static data; any thread
// may read them. The helpers keep no state.

#pragma once

#include <cstdint>

#include "oru/iallocator.h"
#include "oru/result_code.h"

namespace oru {

struct SerObjDescriptor;

// Flag bits of a field record.
namespace ser_flags {
inline constexpr uint32_t kTypeMask = 0x00000FFF;  // 0x25 here: descriptor-typed
inline constexpr uint32_t kDescriptorTypeCode = 0x25;
inline constexpr uint32_t kPointerLate = 0x00000010;  // followed after vectors/companions
inline constexpr uint32_t kVector = 0x00002000;       // oru::types::vector_t
inline constexpr uint32_t kFixedVector = 0x00004000;  // fixed array, via the vector helper
inline constexpr uint32_t kAnyVector = kVector | kFixedVector;
inline constexpr uint32_t kPointer = 0x00008000;  // followed before everything else
inline constexpr uint32_t kKindMask = 0x0FFF0000;
inline constexpr uint32_t kKindEmbedded = 0x00010000;      // the structure itself
inline constexpr uint32_t kKindTypedPointer = 0x00020000;  // TypedObjectPtr
inline constexpr uint32_t kKindHolder = 0x00030000;        // anydescrptr_holder_t
inline constexpr uint32_t kKindInline = 0x00040000;        // fields walked at the parent's level
inline constexpr uint32_t kEnabled = 0x01000000;           // "_enabled" companion byte
inline constexpr uint32_t kInitialized = 0x02000000;       // "_initialized" companion byte
inline constexpr uint32_t kDescriptorTyped = 0x20000000;   // the extra word is a nested record
inline constexpr uint32_t kEndOfTable = 0xFFFFFFFF;
}  // namespace ser_flags

// Field type ids. Below 0x42 they are scalar ids (ser_type_to_variant gives their value code);
// a structure-typed or vector field carries the serid of its structure or element type instead.
namespace ser_type {
inline constexpr uint32_t kUInt8 = 0x02;
inline constexpr uint32_t kUInt16 = 0x03;
inline constexpr uint32_t kUInt32 = 0x04;
inline constexpr uint32_t kUInt64 = 0x05;
inline constexpr uint32_t kBool = 0x06;
inline constexpr uint32_t kInt8 = 0x07;
inline constexpr uint32_t kEnum = 0x0E;    // oru::enum_value_t, an unsigned 32-bit value
inline constexpr uint32_t kBinary = 0x0F;  // with kVector a byte vector, with kFixedVector bytes
inline constexpr uint32_t kInt16 = 0x11;
inline constexpr uint32_t kInt32 = 0x12;
inline constexpr uint32_t kInt64 = 0x13;
inline constexpr uint32_t kDouble = 0x20;
inline constexpr uint32_t kString = 0x21;     // narrow oru::types::string_t
inline constexpr uint32_t kStructure = 0x25;  // a described structure: a scalar walk writes nothing
inline constexpr uint32_t kBoolByte = 0x26;   // a bool byte, true when non-zero
inline constexpr uint32_t kDateTime = 0x27;
inline constexpr uint32_t kVariant = 0x28;  // an oru::Variant
inline constexpr uint32_t kWideString = 0x40;
inline constexpr uint32_t kFirstUnknown = 0x42;    // this id and above: no walk can handle it
inline constexpr uint32_t kUniqueId = 0xFFFFFFFF;  // type id of the "unique_id" value
}  // namespace ser_type

// The variant code (oru::Variant) through which a scalar field of the given type id travels;
// 0 for ids without one and for ids of 0x42 and above.
uint32_t SerTypeToVariantCode(uint32_t type_id) noexcept;

// The type helper of a structure: how to make, copy and end an object of its type. Operations
// in this order (a binary contract). Construct and Assign may throw what the type's copy
// throws; Create answers null instead.
struct SerObjDescriptorHelper {
  // A copy of source at address, or a default value when source is null; null address: nothing.
  virtual void Construct(void* address, const void* source) const = 0;
  // A new object in memory of the type's size from allocator->Alloc, built as by Construct;
  // null when there is no allocator, no memory, or the construction fails.
  virtual void* Create(const void* source, IAllocator* allocator) const noexcept = 0;
  // Runs the destructor in place; the memory stays. Null does nothing.
  virtual void Destroy(void* address) const noexcept = 0;
  virtual void Assign(const void* source, void* target) const = 0;
  // Answers false for every structure of this library.
  virtual bool Reserved() const noexcept = 0;

 protected:
  ~SerObjDescriptorHelper() = default;
};

// The helper of a vector field. A null vector or out pointer gives 0x80000046 in every
// operation; so does an index at or past the size.
struct SerVectorHelper {
  [[nodiscard]] virtual ResultCode Resize(void* vector, uint32_t count) const noexcept = 0;
  [[nodiscard]] virtual ResultCode GetSize(const void* vector, uint32_t* count) const noexcept = 0;
  [[nodiscard]] virtual ResultCode GetElement(void* vector, uint32_t index,
                                              void** element) const noexcept = 0;
  // The descriptor of a structure element (0x8000004c when it is not known yet); null with 0
  // for elements that are not structures.
  [[nodiscard]] virtual ResultCode GetElementDescriptor(
      const SerObjDescriptor** out) const noexcept = 0;
  [[nodiscard]] virtual ResultCode GetElementSize(uint32_t* out) const noexcept = 0;

 protected:
  ~SerVectorHelper() = default;
};

// The nested record of a descriptor-typed field. Words 0 and 1 are not used by the walk.
struct SerNestedInfo {
  uint32_t reserved0;
  uint32_t reserved1;
  uint32_t flags;                             // the flags that count for the field
  uint32_t offset;                            // 0 in the walker's working copies
  uint32_t size;                              // size of the value (without a companion byte)
  const SerVectorHelper* vector_helper;       // for a vector value
  const SerObjDescriptor* const* descriptor;  // variable holding the value type's descriptor
  const SerObjDescriptorHelper* type_helper;  // the value type's helper
};

// One field record; a table ends with a record whose flags are kEndOfTable.
struct SerFieldInfo {
  uint32_t type_id;
  const char* name;  // the value name used by the walkers; may be null
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
  uint32_t custom;  // non-zero: the walker's custom-field hook is asked first
  uint32_t reserved1;
  const void* extra;  // SerNestedInfo of a descriptor-typed field, or a vector's SerVectorHelper
  uint32_t reserved2;
};

inline constexpr SerFieldInfo kSerFieldEnd = {0,       nullptr, ser_flags::kEndOfTable, 0, 0, 0, 0,
                                              nullptr, 0};

struct SerObjDescriptor {
  uint32_t serid;
  const char* name;
  uint32_t size;
  const SerFieldInfo* fields;  // ends with kSerFieldEnd
  const SerObjDescriptorHelper* helper;
};

// The storage of a field of kind kKindTypedPointer: an object, the serid of its type and the
// allocator that owns it. A plain record: whoever owns the enclosing structure destroys the
// object and releases the allocator reference.
struct TypedObjectPtr {
  void* object;
  uint32_t serid;
  IAllocator* allocator;
};

// Record queries shared by the walkers.
constexpr bool IsEndOfTable(const SerFieldInfo& field) noexcept {
  return field.flags == ser_flags::kEndOfTable;
}
constexpr bool IsDescriptorTyped(const SerFieldInfo& field) noexcept {
  return field.extra != nullptr &&
         ((field.flags & ser_flags::kTypeMask) == ser_flags::kDescriptorTypeCode ||
          (field.flags & ser_flags::kDescriptorTyped) != 0);
}
constexpr const SerNestedInfo* GetNestedInfo(const SerFieldInfo& field) noexcept {
  return IsDescriptorTyped(field) ? static_cast<const SerNestedInfo*>(field.extra) : nullptr;
}
// The flags that count: the nested record's for a descriptor-typed field, else its own.
constexpr uint32_t GetEffectiveFlags(const SerFieldInfo& field) noexcept {
  const SerNestedInfo* nested = GetNestedInfo(field);
  return nested ? nested->flags : field.flags;
}
// The vector helper: the nested record's for a descriptor-typed field, else the extra word.
constexpr const SerVectorHelper* GetVectorHelper(const SerFieldInfo& field) noexcept {
  if (const SerNestedInfo* nested = GetNestedInfo(field)) return nested->vector_helper;
  return static_cast<const SerVectorHelper*>(field.extra);
}
// The descriptor named by the nested record, or null.
constexpr const SerObjDescriptor* GetNestedDescriptor(const SerFieldInfo& field) noexcept {
  const SerNestedInfo* nested = GetNestedInfo(field);
  return nested && nested->descriptor ? *nested->descriptor : nullptr;
}

}  // namespace oru
