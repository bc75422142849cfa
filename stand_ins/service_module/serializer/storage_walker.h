// storage_walker.h - the structure walker that writes described objects into storage nodes and
// reads them back.
//
// The layout, one structure per node:
//   - "unique_id": the structure's serid (unless the walk suppresses it);
//   - a scalar field: the value named after the field (an XML attribute), companions and
//     Variant type codes beside it ("<name>_enabled", "<name>_initialized", "<name>_type");
//   - an embedded, held or pointed-to structure: a child node named after the field, which
//     carries its own "unique_id", so that reading into an empty holder finds the type; a
//     structure held by a Variant field lies in the child named after that field;
//   - a vector: a child node named after the field with one child "item" per element, in order;
//     a scalar element is the item's own value (""), a structure element fills the item itself;
//   - an inline structure: its fields at the parent's level.
// Writing replaces a child of the same name, so writing twice into one node leaves one copy.
// Reading follows the walker's policy (absent values leave fields as they are unless strict);
// a stored value of another type than the field stops the read with 0x8000005d. An object made
// while reading comes from the walker's allocator (0x8000006b without one) and is ended again
// when its read fails.
//
// The walker keeps only what it took from its locator; every walk's state is in its contexts,
// so one walker serves concurrent walks on different nodes.

#pragma once

#include <cstdint>
#include <string>

#include "helpers/common/serializer_base.h"
#include "oru/istorage.h"

namespace stand_in::service_module {

// Where a walk failed, gathered on the way out of the nested walks.
struct WalkFailure {
  std::string path;       // "outer.inner[2].field"; empty when the walk failed outside a field
  std::string structure;  // the outermost structure that reported the failure
};

struct StorageContext : services::SerializationContext {
  oru::IStorage* node = nullptr;
  WalkFailure* failure = nullptr;
};

class StorageWalker final : public services::SerializerBase {
 public:
  explicit StorageWalker(oru::IServiceLocator* locator) : SerializerBase(locator) {}
  ~StorageWalker() = default;

  oru::ResultCode SerializeValue(services::SerializationContext& context, const char* name,
                                 uint32_t type_id, const oru::Variant& value,
                                 const oru::SerFieldInfo* field) override;
  oru::ResultCode DeserializeValue(services::SerializationContext& context, const char* name,
                                   uint32_t type_id, oru::Variant& value,
                                   const oru::SerFieldInfo* field) override;
  oru::ResultCode SerializeObject(services::SerializationContext& context, const char* name,
                                  uint32_t type_id, const void* object,
                                  const oru::SerObjDescriptor* descriptor, uint32_t kind) override;
  oru::ResultCode DeserializeObject(services::SerializationContext& context, const char* name,
                                    uint32_t type_id, void*& object,
                                    const oru::SerObjDescriptor*& descriptor,
                                    const oru::SerFieldInfo* field, uint32_t kind) override;
  oru::ResultCode SerializeVector(services::SerializationContext& context, const char* name,
                                  uint32_t type_id, const void* vector,
                                  const oru::SerFieldInfo* field) override;
  oru::ResultCode DeserializeVector(services::SerializationContext& context, const char* name,
                                    uint32_t type_id, void*& vector,
                                    const oru::SerFieldInfo* field) override;
  oru::ResultCode OnFieldError(services::SerializationContext& context,
                               const oru::SerObjDescriptor* descriptor,
                               const oru::SerFieldInfo* field, oru::ResultCode result) override;
  oru::ResultCode CreateObject(services::SerializationContext& context,
                               const oru::SerObjDescriptor* descriptor, void*& object) override;

  // Ends an object that CreateObject made (destroyed, then freed through the allocator).
  void DestroyObject(const oru::SerObjDescriptor* descriptor, void* object) const noexcept;
};

}  // namespace stand_in::service_module
