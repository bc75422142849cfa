// serializer_base.h - services::SerializerBase, the generic walk over described structures.
//
// The walker visits a structure field by field, writing (Serialize: structure to values) or
// reading (Deserialize: values to structure). It handles the descriptor mechanics that every
// walker shares - "unique_id", pointers, vectors, "_enabled" and "_initialized" companions,
// embedded, inline and held structures, Variant fields, objects made while reading, the error
// policy - and hands every value, nested structure and vector to the virtual operations that a
// derived walker provides (structure filters, converters, the upgrade merge, storage writers).
// The virtual operations keep their order; derived walkers override a subset.
//
// Results: negative codes are failures. While reading, a value that the source does not have
// (0x80010102, 0x80010103, 0x8000004c) or a type the walk cannot handle (0x80000057) leaves the
// field as it was unless the context is strict; any other failure stops the structure's walk
// after OnFieldError, keeping the fields already done. A null pointer field is skipped in both
// directions. Exceptions thrown by derived operations, copies or type helpers pass through.
//
// The walker keeps the descriptor registry and the allocator that its locator gives (service
// key 0) for its life; everything about one walk lives in the SerializationContext. A walker
// and its context are used by one thread at a time.

#pragma once

#include <cstdint>

#include "oru/anydescrptr.h"
#include "oru/iallocator.h"
#include "oru/idescriptor_registry.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/result_code.h"
#include "oru/ser_descriptor.h"
#include "oru/variant.h"

namespace services {

// One walk's state, made by the caller and passed to every operation. Derived walkers extend it
// (derive from it) with their own state.
struct SerializationContext {
  SerializationContext* parent = nullptr;             // not used by the base walk
  const oru::SerObjDescriptor* descriptor = nullptr;  // the structure walked (set by the caller)
  const oru::SerFieldInfo* field = nullptr;  // the field visited (set by the walk before each)
  uint8_t no_unique_id = 0;  // no "unique_id" is written, and its absence is accepted on reading
  uint8_t strict = 0;        // absent values stop a read
};

// Object kinds that SerializeObject and DeserializeObject receive.
inline constexpr uint32_t kObjectEmbedded = 2;
inline constexpr uint32_t kObjectReferenced = 3;  // by typed pointer or holder

// A field record copied so that a step can change it before recursing; a descriptor-typed
// record brings its nested record along, the copy's extra word pointing at the copied one.
class WorkingField {
 public:
  explicit WorkingField(const oru::SerFieldInfo& field) noexcept;
  WorkingField(const WorkingField&) = delete;
  WorkingField& operator=(const WorkingField&) = delete;

  const oru::SerFieldInfo* get() const noexcept { return &field_; }
  oru::SerFieldInfo& field() noexcept { return field_; }
  // Clears bits of the effective flags, or sets them all; a nested record's offset becomes 0.
  void ClearFlags(uint32_t bits) noexcept;
  void SetFlags(uint32_t flags) noexcept;

 private:
  oru::SerFieldInfo field_;
  oru::SerNestedInfo nested_;
};

class SerializerBase {
 public:
  // Takes the descriptor registry and the allocator from the locator (either may be missing;
  // Serialize and Deserialize then answer 0x8000006b without a way to find descriptors). A
  // descriptor provider, when given, is asked before the registry; use_registry false leaves
  // the registry out of descriptor lookups.
  explicit SerializerBase(oru::IServiceLocator* locator,
                          oru::IDescriptorRegistry* provider = nullptr, bool use_registry = true);
  SerializerBase(const SerializerBase&) = delete;
  SerializerBase& operator=(const SerializerBase&) = delete;

  // 0 Writes the structure: "unique_id" (unless suppressed), then every field.
  [[nodiscard]] virtual oru::ResultCode Serialize(SerializationContext& context, const void* object,
                                                  const oru::SerObjDescriptor* descriptor);
  // 1 Reads the structure: checks "unique_id" against the descriptor, or finds the descriptor
  // by it when none is given (and stores it); an empty object is created first.
  [[nodiscard]] virtual oru::ResultCode Deserialize(SerializationContext& context, void*& object,
                                                    const oru::SerObjDescriptor*& descriptor);
  // 2-9 Provided by derived walkers; the base answers 0x80000043 (Not implemented).
  virtual oru::ResultCode SerializeValue(SerializationContext& context, const char* name,
                                         uint32_t type_id, const oru::Variant& value,
                                         const oru::SerFieldInfo* field);
  // The Variant's code on entry is the type wanted; a reference code writes into the structure.
  virtual oru::ResultCode DeserializeValue(SerializationContext& context, const char* name,
                                           uint32_t type_id, oru::Variant& value,
                                           const oru::SerFieldInfo* field);
  virtual oru::ResultCode SerializeObject(SerializationContext& context, const char* name,
                                          uint32_t type_id, const void* object,
                                          const oru::SerObjDescriptor* descriptor, uint32_t kind);
  // May create the object when the reference holds null and return it with its descriptor.
  virtual oru::ResultCode DeserializeObject(SerializationContext& context, const char* name,
                                            uint32_t type_id, void*& object,
                                            const oru::SerObjDescriptor*& descriptor,
                                            const oru::SerFieldInfo* field, uint32_t kind);
  virtual oru::ResultCode SerializeVector(SerializationContext& context, const char* name,
                                          uint32_t type_id, const void* vector,
                                          const oru::SerFieldInfo* field);
  virtual oru::ResultCode DeserializeVector(SerializationContext& context, const char* name,
                                            uint32_t type_id, void*& vector,
                                            const oru::SerFieldInfo* field);
  virtual oru::ResultCode SerializeCustomField(SerializationContext& context, const void* address,
                                               const oru::SerFieldInfo* field);
  virtual oru::ResultCode DeserializeCustomField(SerializationContext& context, void*& address,
                                                 const oru::SerFieldInfo* field);
  // 10-13 Never called by the walk itself.
  virtual oru::ResultCode SerializeBeginHook(SerializationContext& context);
  virtual oru::ResultCode SerializeEndHook(SerializationContext& context, oru::ResultCode result);
  virtual oru::ResultCode DeserializeBeginHook(SerializationContext& context);
  virtual oru::ResultCode DeserializeEndHook(SerializationContext& context, oru::ResultCode result);
  // 14-17 Around the fields of every structure; the end hooks may replace the result.
  virtual oru::ResultCode BeginSerializeFields(SerializationContext& context);
  virtual oru::ResultCode EndSerializeFields(SerializationContext& context, oru::ResultCode result);
  virtual oru::ResultCode BeginDeserializeFields(SerializationContext& context);
  virtual oru::ResultCode EndDeserializeFields(SerializationContext& context,
                                               oru::ResultCode result);
  // 18-19 Every field of a structure; inline is true for an inline structure's fields. The
  // count receives the number of fields read with result 0 (reading only; may be null).
  [[nodiscard]] virtual oru::ResultCode SerializeFields(SerializationContext& context,
                                                        const oru::SerObjDescriptor* descriptor,
                                                        const void* object, bool is_inline,
                                                        uint32_t* count);
  [[nodiscard]] virtual oru::ResultCode DeserializeFields(SerializationContext& context,
                                                          const oru::SerObjDescriptor* descriptor,
                                                          void*& object, bool is_inline,
                                                          uint32_t* count);
  // 20-23 One field, at the structure's address plus the field's offset, or at its own address.
  virtual oru::ResultCode SerializeFieldAt(SerializationContext& context, const void* structure,
                                           const oru::SerFieldInfo* field);
  virtual oru::ResultCode SerializeField(SerializationContext& context, const void* address,
                                         const oru::SerFieldInfo* field);
  virtual oru::ResultCode DeserializeFieldAt(SerializationContext& context, void* structure,
                                             const oru::SerFieldInfo* field);
  virtual oru::ResultCode DeserializeField(SerializationContext& context, void* address,
                                           const oru::SerFieldInfo* field);
  // 24-27 A field by its kind, and a scalar.
  virtual oru::ResultCode SerializeFieldValue(SerializationContext& context, const void* address,
                                              const oru::SerFieldInfo* field);
  virtual oru::ResultCode DeserializeFieldValue(SerializationContext& context, void*& address,
                                                const oru::SerFieldInfo* field);
  virtual oru::ResultCode SerializeScalar(SerializationContext& context, const void* address,
                                          const oru::SerFieldInfo* field);
  virtual oru::ResultCode DeserializeScalar(SerializationContext& context, void*& address,
                                            const oru::SerFieldInfo* field);
  // 28 Told of the failure that stops a structure's walk; answers 0.
  virtual oru::ResultCode OnFieldError(SerializationContext& context,
                                       const oru::SerObjDescriptor* descriptor,
                                       const oru::SerFieldInfo* field, oru::ResultCode result);
  // 29 The descriptor of a structure-typed field (not a result code); no walk here calls it.
  virtual const oru::SerObjDescriptor* GetFieldDescriptor(const void* address,
                                                          const oru::SerFieldInfo* field);
  // 30 A new default object of the descriptor's type from the walker's allocator; 0x80000041
  // when there is none.
  virtual oru::ResultCode CreateObject(SerializationContext& context,
                                       const oru::SerObjDescriptor* descriptor, void*& object);

  // The effective flags of a field (its nested record's when it has one).
  static uint32_t GetFieldTypeFlags(const oru::SerFieldInfo* field) noexcept;
  // The descriptor held through the nested record, or null.
  static const oru::SerObjDescriptor* GetFieldTypeDescriptor(
      const oru::SerFieldInfo* field) noexcept;
  // Makes the field's effective flags exactly "held object" (0x30000).
  static void MarkFieldAsHolder(WorkingField& field) noexcept;
  // The provider's, then the registry's descriptor of a serid; 0x8000004c when neither has it.
  [[nodiscard]] oru::ResultCode FindDescriptor(uint32_t serid, const oru::SerObjDescriptor** out);

  oru::IDescriptorRegistry* registry() const noexcept { return registry_.get(); }
  oru::IAllocator* allocator() const noexcept { return allocator_.get(); }

 protected:
  ~SerializerBase();

 private:
  bool CanFindDescriptors() const noexcept;
  // The descriptor of an embedded or inline structure field: its nested record's, else the
  // lookup of its type id; 0x8000004b when neither gives one.
  oru::ResultCode StructureDescriptor(const oru::SerFieldInfo* field,
                                      const oru::SerObjDescriptor** out);
  oru::ResultCode SerializeVariantField(SerializationContext& context, const void* address,
                                        const oru::SerFieldInfo* field);
  oru::ResultCode DeserializeVariantField(SerializationContext& context, void* address,
                                          const oru::SerFieldInfo* field);

  oru::objptr_t<oru::IDescriptorRegistry> registry_;
  oru::objptr_t<oru::IAllocator> allocator_;
  oru::objptr_t<oru::IDescriptorRegistry> provider_;
  bool use_registry_;
};

}  // namespace services
