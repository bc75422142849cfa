// serializer_base.cpp - the default walk of services::SerializerBase, in both directions.

#include "helpers/common/serializer_base.h"

#include <cstring>

#include "oru/result.h"
#include "oru/std_errors.h"
#include "oru/types/basic_string.h"

namespace services {
namespace {

using oru::ResultCode;
using oru::SerFieldInfo;
using oru::SerNestedInfo;
using oru::SerObjDescriptor;
using oru::Variant;
namespace flags = oru::ser_flags;
namespace type = oru::ser_type;
namespace vt = oru::vt;
using Holder = oru::anydescrptr_holder_t<>;

// The name under which a top-level object's serid is stored, ahead of its fields.
constexpr const char kUniqueId[] = "unique_id";
// Suffixes for the extra values stored beside a field: a field "limit" gets "limit_enabled",
// "limit_initialized" or "limit_type". Reader and writer share them, so changing one makes stored
// data unreadable under the old name.
constexpr const char kEnabledSuffix[] = "_enabled";
constexpr const char kInitializedSuffix[] = "_initialized";
constexpr const char kTypeSuffix[] = "_type";
constexpr const char kHeldValueName[] = "value";

// The name of a companion value: the field's name and a suffix.
oru::types::string_t CompanionName(const SerFieldInfo* field, const char* suffix) {
  // A field without a name gives the suffix alone.
  oru::types::string_t name(field->name ? field->name : "");
  name.append(suffix);
  return name;
}

// Absences that a non-strict read accepts, and the type it cannot read.
bool IsTolerated(ResultCode r) noexcept {
  return r == oru::kResultFileNotFound || r == oru::kResultPathNotFound ||
         r == oru::kResultNotFound || r == oru::kResultMethodNotFound;
}

const uint8_t* Bytes(const void* p) noexcept {
  return static_cast<const uint8_t*>(p);
}
uint8_t* Bytes(void* p) noexcept {
  return static_cast<uint8_t*>(p);
}

// The target of a pointer field.
void* PointerTarget(const void* address) noexcept {
  void* target;
  // Copying the bytes works for a pointer to whatever type the field declares, without reading it
  // through a different pointer type.
  std::memcpy(&target, address, sizeof target);
  return target;
}

// The holder inside a Variant field of code 17 (or a reference to one); bad_cast otherwise.
const Holder& HeldObjectOf(const Variant& value) {
  const Holder* holder = value.Get<Holder>();
  if (!holder) oru::ThrowBadCast();
  return *holder;
}

// The size of the value in front of an "_enabled" byte; 0 when the record names none.
uint32_t EnabledValueSize(const SerFieldInfo* field) noexcept {
  // The size is also the offset of the flag byte. A field of 5 bytes without a nested record has a
  // 4-byte value at 0 to 3 and its flag at 4; sizes 0 and 1 leave no value and give 0.
  if (const SerNestedInfo* nested = oru::GetNestedInfo(*field)) return nested->size;
  return field->size > 0 ? field->size - 1 : 0;
}

// The record's own flags say vector and descriptor-typed without being a structure: a custom
// field of that form has handled its vector itself.
bool CustomSkipsVector(const SerFieldInfo* field) noexcept {
  return (field->flags & flags::kDescriptorTyped) && (field->flags & flags::kVector) &&
         (field->flags & flags::kTypeMask) != flags::kDescriptorTypeCode;
}

bool IsVectorField(const SerFieldInfo* field, uint32_t effective) noexcept {
  // Binary vectors are left out because the scalar functions treat them as one value and not
  // element by element.
  return (effective & flags::kAnyVector) && field->type_id != type::kBinary;
}

}  // namespace

// Works on private copies, since the descriptor tables are shared and must not change. The copied
// field is pointed at the copied nested record, so SetFlags reaches it; that pointer leads into
// this object and holds only while the object stays in place.
WorkingField::WorkingField(const SerFieldInfo& field) noexcept : field_(field), nested_{} {
  if (const SerNestedInfo* nested = oru::GetNestedInfo(field)) {
    nested_ = *nested;
    field_.extra = &nested_;
  }
}

// Starts from the effective flags, wherever they are kept, and stores the remaining bits as the
// whole new word.
void WorkingField::ClearFlags(uint32_t bits) noexcept {
  SetFlags(oru::GetEffectiveFlags(field_) & ~bits);
}

void WorkingField::SetFlags(uint32_t value) noexcept {
  // A descriptor-typed field takes its flags from the nested record, so a change to field_.flags
  // alone would not reach the next step of the walk.
  if (oru::IsDescriptorTyped(field_)) {
    nested_.flags = value;
    nested_.offset = 0;
  } else {
    field_.flags = value;
  }
}

SerializerBase::SerializerBase(oru::IServiceLocator* locator, oru::IDescriptorRegistry* provider,
                               bool use_registry)
    : provider_(provider), use_registry_(use_registry) {
  // Without a locator both services stay empty, and descriptors can come only from the provider.
  if (!locator) return;
  // A missing service leaves its member empty; the walk reports it when it needs it.
  if (oru::Failed(locator->GetInterface(oru::IDescriptorRegistry::kIid, 0, registry_.put_void()))) {
    registry_.reset();
  }
  if (oru::Failed(locator->GetInterface(oru::IAllocator::kIid, 0, allocator_.put_void()))) {
    allocator_.reset();
  }
}

SerializerBase::~SerializerBase() = default;

bool SerializerBase::CanFindDescriptors() const noexcept {
  // A registry found through the locator does not count unless use_registry was set.
  return provider_ || (use_registry_ && registry_);
}

ResultCode SerializerBase::FindDescriptor(uint32_t serid, const SerObjDescriptor** out) {
  // The provider is asked first, so its descriptors take precedence over the registry's for the
  // same serid; its failure just moves the search on. Success does not prove that *out is
  // non-null, which is why callers test the pointer as well.
  if (provider_ && oru::Succeeded(provider_->GetDescriptor(serid, out))) return oru::kResultNoError;
  if (use_registry_ && registry_ && oru::Succeeded(registry_->GetDescriptor(serid, out))) {
    return oru::kResultNoError;
  }
  return oru::kResultNotFound;
}

// Takes the descriptor attached to the field if there is one, and otherwise looks up the field's
// type_id as a serid. On failure *out is null and the code is the same whatever the lookup
// answered.
ResultCode SerializerBase::StructureDescriptor(const SerFieldInfo* field,
                                               const SerObjDescriptor** out) {
  *out = GetFieldTypeDescriptor(field);
  if (*out) return oru::kResultNoError;
  if (oru::Succeeded(FindDescriptor(field->type_id, out)) && *out) return oru::kResultNoError;
  *out = nullptr;
  return oru::kResultUnspecifiedError;
}

// Writes the serid first, unless the context turns it off, and then the fields in table order.
// Deserialize relies on that id when its caller has no descriptor.
ResultCode SerializerBase::Serialize(SerializationContext& context, const void* object,
                                     const SerObjDescriptor* descriptor) {
  if (!CanFindDescriptors()) return oru::kResultNotInitialized;
  if (!descriptor) return oru::kResultInvalidArgument;
  if (!context.no_unique_id) {
    // The walk goes on whatever the writer makes of it.
    (void)SerializeValue(context, kUniqueId, type::kUniqueId, Variant(descriptor->serid), nullptr);
  }
  // Only fills the parameter; SerializeFields below does not touch it.
  uint32_t count = 0;
  return SerializeFields(context, descriptor, object, false, &count);
}

// Finds out which type is stored before reading any field. A caller with a descriptor has it
// checked against the stored id; a caller without one gets the descriptor that the id leads to. A
// null object is created later, in DeserializeFields.
ResultCode SerializerBase::Deserialize(SerializationContext& context, void*& object,
                                       const SerObjDescriptor*& descriptor) {
  if (!CanFindDescriptors()) return oru::kResultNotInitialized;
  Variant id(uint32_t{0});
  const ResultCode read = DeserializeValue(context, kUniqueId, type::kUniqueId, id, nullptr);
  if (descriptor) {
    if (oru::Succeeded(read)) {
      // An id that can be read must match even when no_unique_id is set: descriptor serid 7
      // against a stored 8 ends here, before any field is changed.
      if (!Variant::Equals(id, Variant(descriptor->serid))) return oru::kResultNotMatched;
    } else if (!context.no_unique_id) {
      // A missing id is an error only when the context expects one.
      return read;
    }
  } else {
    // Without a descriptor the id is the only way to learn the type, so no_unique_id does not
    // excuse its absence.
    if (oru::Failed(read)) return read;
    // Null when the reader left a value of another type in the variant; that counts as not found.
    const uint32_t* serid = id.Get<uint32_t>();
    const SerObjDescriptor* found = nullptr;
    if (!serid || oru::Failed(FindDescriptor(*serid, &found))) return oru::kResultNotFound;
    if (!found) return oru::kResultUnspecifiedError;
    // Set only once the lookup has succeeded, so the caller's descriptor stays null on the
    // failures above.
    descriptor = found;
  }
  uint32_t count = 0;
  return DeserializeFields(context, descriptor, object, false, &count);
}

// The storage operations from here to DeserializeVector are for a derived class to supply. With
// these defaults the walk fails at the first value, object or vector it tries to store or read.
ResultCode SerializerBase::SerializeValue(SerializationContext&, const char*, uint32_t,
                                          const Variant&, const SerFieldInfo*) {
  return oru::kResultNotImplemented;
}
ResultCode SerializerBase::DeserializeValue(SerializationContext&, const char*, uint32_t, Variant&,
                                            const SerFieldInfo*) {
  return oru::kResultNotImplemented;
}
ResultCode SerializerBase::SerializeObject(SerializationContext&, const char*, uint32_t,
                                           const void*, const SerObjDescriptor*, uint32_t) {
  return oru::kResultNotImplemented;
}
ResultCode SerializerBase::DeserializeObject(SerializationContext&, const char*, uint32_t, void*&,
                                             const SerObjDescriptor*&, const SerFieldInfo*,
                                             uint32_t) {
  return oru::kResultNotImplemented;
}
ResultCode SerializerBase::SerializeVector(SerializationContext&, const char*, uint32_t,
                                           const void*, const SerFieldInfo*) {
  return oru::kResultNotImplemented;
}
ResultCode SerializerBase::DeserializeVector(SerializationContext&, const char*, uint32_t, void*&,
                                             const SerFieldInfo*) {
  return oru::kResultNotImplemented;
}
// Here "not implemented" is a signal and not a failure: SerializeField then goes on with its
// ordinary handling of the field. The reading counterpart works the same way.
ResultCode SerializerBase::SerializeCustomField(SerializationContext&, const void*,
                                                const SerFieldInfo*) {
  return oru::kResultNotImplemented;
}
ResultCode SerializerBase::DeserializeCustomField(SerializationContext&, void*&,
                                                  const SerFieldInfo*) {
  return oru::kResultNotImplemented;
}

ResultCode SerializerBase::SerializeBeginHook(SerializationContext&) {
  return oru::kResultNoError;
}
ResultCode SerializerBase::SerializeEndHook(SerializationContext&, ResultCode result) {
  return result;
}
ResultCode SerializerBase::DeserializeBeginHook(SerializationContext&) {
  return oru::kResultNoError;
}
ResultCode SerializerBase::DeserializeEndHook(SerializationContext&, ResultCode result) {
  return result;
}
// The walk ignores this result, so an override cannot stop it by returning a failure.
ResultCode SerializerBase::BeginSerializeFields(SerializationContext&) {
  return oru::kResultNoError;
}
// Receives the outcome of the walk, and what it returns becomes the result of SerializeFields; an
// override that only cleans up has to pass result on.
ResultCode SerializerBase::EndSerializeFields(SerializationContext&, ResultCode result) {
  return result;
}
ResultCode SerializerBase::BeginDeserializeFields(SerializationContext&) {
  return oru::kResultNoError;
}
// Called after a failed field as well, so an override can close what BeginDeserializeFields
// opened. It is not reached when creating the object fails.
ResultCode SerializerBase::EndDeserializeFields(SerializationContext&, ResultCode result) {
  return result;
}

// Writes the fields in table order and stops at the first failure. The result is that of the last
// field handled, so a non-negative code other than 0 can come back.
ResultCode SerializerBase::SerializeFields(SerializationContext& context,
                                           const SerObjDescriptor* descriptor, const void* object,
                                           bool, uint32_t*) {
  if (!descriptor) return oru::kResultInvalidArgument;
  (void)BeginSerializeFields(context);
  ResultCode result = oru::kResultNoError;
  // The table ends at a marker record, not at a count; a null table is a structure without fields.
  for (const SerFieldInfo* field = descriptor->fields; field && !oru::IsEndOfTable(*field);
       ++field) {
    // Set before the field is handled, so the overrides called below can see where the walk is. A
    // nested walk on the same context overwrites it.
    context.field = field;
    ResultCode r = SerializeFieldAt(context, object, field);
    if (r == oru::kResultMethodNotFound) r = oru::kResultNoError;  // a type no walk writes
    result = r;
    if (oru::Failed(r)) {
      (void)OnFieldError(context, descriptor, field, r);
      break;
    }
  }
  return EndSerializeFields(context, result);
}

// Reads the fields in table order into an existing object or one it creates. After a failure the
// object, created or not, stays with the caller holding the fields read so far.
ResultCode SerializerBase::DeserializeFields(SerializationContext& context,
                                             const SerObjDescriptor* descriptor, void*& object,
                                             bool, uint32_t* count) {
  if (!descriptor) return oru::kResultInvalidArgument;
  // A new object goes into the caller's pointer at once, so the caller can still dispose of it
  // when a later field fails.
  if (!object) {
    const ResultCode created = CreateObject(context, descriptor, object);
    if (oru::Failed(created)) return created;
  }
  (void)BeginDeserializeFields(context);
  uint32_t read = 0;
  ResultCode result = oru::kResultNoError;
  for (const SerFieldInfo* field = descriptor->fields; field && !oru::IsEndOfTable(*field);
       ++field) {
    context.field = field;
    ResultCode r = DeserializeFieldAt(context, object, field);
    // Only an exact 0 counts as a field read. Tolerated absences and other non-negative codes,
    // such as kResultFalse for a structure type, let the walk go on uncounted.
    if (r == oru::kResultNoError) {
      // The strict test decides whether an absence reaches the failure branch: a missing value
      // ends a strict read and is passed over in a lenient one.
      ++read;
    } else if (!context.strict && IsTolerated(r)) {
      r = oru::kResultNoError;  // the field keeps its value
    } else if (oru::Failed(r)) {
      (void)OnFieldError(context, context.descriptor, field, r);
      result = r;
      break;
    }
    result = r;
  }
  // Written after a failure too; it then tells how many fields were read before it.
  if (count) *count = read;
  const ResultCode end = EndDeserializeFields(context, result);
  // Non-negative results are reduced to 0 here, while SerializeFields passes them on.
  return oru::Failed(end) ? end : oru::kResultNoError;
}

ResultCode SerializerBase::SerializeFieldAt(SerializationContext& context, const void* structure,
                                            const SerFieldInfo* field) {
  // The offset is added here and nowhere deeper. An inline structure at offset 16 becomes the base
  // for its own fields, so its member at offset 4 lies at 20 from the outer object.
  return SerializeField(context, Bytes(structure) + field->offset, field);
}

ResultCode SerializerBase::DeserializeFieldAt(SerializationContext& context, void* structure,
                                              const SerFieldInfo* field) {
  return DeserializeField(context, Bytes(structure) + field->offset, field);
}

// Peels off one layer per call in a fixed order: custom hook, pointer, vector, enabled flag,
// initialized flag, late pointer, plain value. Each layer clears its own flag in a working copy
// and calls again, so the recursion ends once no layer is left. DeserializeField must keep the
// same order, or stored data would be read differently from how it was written.
ResultCode SerializerBase::SerializeField(SerializationContext& context, const void* address,
                                          const SerFieldInfo* field) {
  const uint32_t effective = GetFieldTypeFlags(field);
  bool vector_done = false;
  if (field->custom) {
    // The working copies keep the custom mark, so the hook is asked again for every layer peeled
    // off, each time with the address and flags of that layer.
    const ResultCode r = SerializeCustomField(context, address, field);
    if (r != oru::kResultNotImplemented) return r;
    vector_done = CustomSkipsVector(field);
  }
  // Handled before the vector step, so a field with both flags is a pointer to a vector;
  // kPointerLate is the pointer that is followed after the vector and flag steps.
  if (effective & flags::kPointer) {
    const void* target = PointerTarget(address);
    if (!target) return oru::kResultNoError;  // nothing to write behind a null pointer
    WorkingField copy(*field);
    copy.ClearFlags(flags::kPointer);
    return SerializeField(context, target, copy.get());
  }
  if (!vector_done && IsVectorField(field, effective)) {
    // The helper is what gives access to the elements; without one the field cannot be walked.
    if (!oru::GetVectorHelper(*field)) return oru::kResultInvalidType;
    return SerializeVector(context, field->name, field->type_id, address, field);
  }
  if (effective & flags::kEnabled) {
    const uint32_t size = EnabledValueSize(field);
    if (size == 0) return oru::kResultInvalidSize;
    WorkingField copy(*field);
    copy.ClearFlags(flags::kEnabled);
    // The copy must describe the value without its flag byte. A fixed binary field, for example,
    // is stored as size bytes from the address and would otherwise include the flag.
    copy.field().size = size;
    // The value is stored whether or not it is enabled, and the flag follows under its own name.
    const ResultCode r = SerializeField(context, address, copy.get());
    if (oru::Failed(r)) return r;
    return SerializeValue(context, CompanionName(field, kEnabledSuffix).c_str(), field->type_id,
                          Variant(Bytes(address)[size] != 0), field);
  }
  if (effective & flags::kInitialized) {
    const SerNestedInfo* nested = oru::GetNestedInfo(*field);
    if (!nested) return oru::kResultInvalidType;
    // The flag byte lies directly behind the value, at the nested record's size: a 12-byte value
    // has it at offset 12.
    const bool initialized = Bytes(address)[nested->size] != 0;
    const ResultCode r = SerializeValue(context, CompanionName(field, kInitializedSuffix).c_str(),
                                        field->type_id, Variant(initialized), field);
    // Without the flag the memory holds no constructed value, so only the flag is stored. It goes
    // first because a reader must know whether there is a value before it touches the memory.
    if (oru::Failed(r) || !initialized) return r;
    WorkingField copy(*field);
    copy.ClearFlags(flags::kInitialized);
    copy.field().size = nested->size;
    return SerializeField(context, address, copy.get());
  }
  if (effective & flags::kPointerLate) {
    const void* target = PointerTarget(address);
    if (!target) return oru::kResultNoError;
    WorkingField copy(*field);
    copy.ClearFlags(flags::kPointerLate);
    return SerializeField(context, target, copy.get());
  }
  return SerializeFieldValue(context, address, field);
}

// Mirror of SerializeField for reading. The address is a local copy, so a change that a callee
// makes to it is seen by the later steps here but not by the caller.
ResultCode SerializerBase::DeserializeField(SerializationContext& context, void* address,
                                            const SerFieldInfo* field) {
  const uint32_t effective = GetFieldTypeFlags(field);
  bool vector_done = false;
  if (field->custom) {
    // The hook gets the address by reference; if it declines after moving it, the steps below use
    // the moved address.
    const ResultCode r = DeserializeCustomField(context, address, field);
    if (r != oru::kResultNotImplemented) return r;
    vector_done = CustomSkipsVector(field);
  }
  if (effective & flags::kPointer) {
    void* target = PointerTarget(address);
    // Pointers are followed but not allocated here, so what was stored for such a field is passed
    // over.
    if (!target) return oru::kResultNoError;  // nothing to read into behind a null pointer
    WorkingField copy(*field);
    copy.ClearFlags(flags::kPointer);
    return DeserializeField(context, target, copy.get());
  }
  if (!vector_done && IsVectorField(field, effective)) {
    if (!oru::GetVectorHelper(*field)) return oru::kResultInvalidType;
    return DeserializeVector(context, field->name, field->type_id, address, field);
  }
  if (effective & flags::kEnabled) {
    const uint32_t size = EnabledValueSize(field);
    if (size == 0) return oru::kResultInvalidSize;
    WorkingField copy(*field);
    copy.ClearFlags(flags::kEnabled);
    copy.field().size = size;
    // Value first, as it was written. When this read fails the flag is not read, so a lenient walk
    // that meets a missing value leaves the enabled state alone.
    const ResultCode r = DeserializeField(context, address, copy.get());
    if (oru::Failed(r)) return r;
    Variant flag;
    // The variant refers to the flag byte itself, so the read goes straight into the object.
    Variant::AssignFromAddress(flag, Bytes(address) + size, vt::Reference(vt::kBool));
    return DeserializeValue(context, CompanionName(field, kEnabledSuffix).c_str(), field->type_id,
                            flag, field);
  }
  if (effective & flags::kInitialized) {
    const SerNestedInfo* nested = oru::GetNestedInfo(*field);
    // Reading can bring the value to life or end it, so it needs the type helper, which writing
    // does not.
    if (!nested || !nested->type_helper) return oru::kResultInvalidType;
    uint8_t& flag_byte = Bytes(address)[nested->size];
    // The read below writes over the flag in place, so the old state has to be kept to tell which
    // change took place.
    const uint8_t old_flag = flag_byte;
    Variant flag;
    Variant::AssignFromAddress(flag, &flag_byte, vt::Reference(vt::kBool));
    const ResultCode r = DeserializeValue(context, CompanionName(field, kInitializedSuffix).c_str(),
                                          field->type_id, flag, field);
    if (oru::Failed(r)) {
      flag_byte = old_flag;  // the flag must keep telling whether the value exists
      return r;
    }
    // Flag 0 to 1 constructs the value before reading into it, 1 to 1 reads into the existing
    // value, 1 to 0 destroys it, and 0 to 0 leaves the memory alone.
    if (flag_byte && !old_flag) {
      try {
        nested->type_helper->Construct(address, nullptr);
      } catch (...) {
        // If construction throws there is no value, and a flag left at 1 would have the owner
        // treat raw memory as an object.
        flag_byte = old_flag;
        throw;
      }
    }
    if (flag_byte) {
      WorkingField copy(*field);
      copy.ClearFlags(flags::kInitialized);
      copy.field().size = nested->size;
      // If this read fails the flag stays 1, which is right because the value has been
      // constructed.
      return DeserializeField(context, address, copy.get());
    }
    // Reached only with the new flag at 0, so the old value is ended exactly once.
    if (old_flag) nested->type_helper->Destroy(address);
    return r;
  }
  if (effective & flags::kPointerLate) {
    void* target = PointerTarget(address);
    if (!target) return oru::kResultNoError;
    WorkingField copy(*field);
    copy.ClearFlags(flags::kPointerLate);
    return DeserializeField(context, target, copy.get());
  }
  return DeserializeFieldValue(context, address, field);
}

// Chooses by the kind bits how the value is stored, once the layers are gone. Embedded and
// referenced objects go through SerializeObject, inline structures put their fields straight into
// the current walk, and the rest are scalars.
ResultCode SerializerBase::SerializeFieldValue(SerializationContext& context, const void* address,
                                               const SerFieldInfo* field) {
  switch (GetFieldTypeFlags(field) & flags::kKindMask) {
    case flags::kKindEmbedded: {
      const SerObjDescriptor* descriptor;
      const ResultCode r = StructureDescriptor(field, &descriptor);
      if (oru::Failed(r)) return r;
      return SerializeObject(context, field->name, field->type_id, address, descriptor,
                             kObjectEmbedded);
    }
    case flags::kKindTypedPointer: {
      const auto* typed = static_cast<const oru::TypedObjectPtr*>(address);
      const SerObjDescriptor* descriptor = nullptr;
      // A null object needs no descriptor and is passed on as null, so an override of
      // SerializeObject must accept both as null. An object whose serid cannot be resolved is an
      // error.
      if (typed->object &&
          (oru::Failed(FindDescriptor(typed->serid, &descriptor)) || !descriptor)) {
        return oru::kResultUnspecifiedError;
      }
      return SerializeObject(context, field->name, field->type_id, typed->object, descriptor,
                             kObjectReferenced);
    }
    case flags::kKindHolder: {
      const auto* holder = static_cast<const Holder*>(address);
      const void* object = holder->object();
      // The holder carries its own descriptor, so no lookup is made.
      return SerializeObject(context, field->name, field->type_id, object,
                             object ? holder->descriptor() : nullptr, kObjectReferenced);
    }
    case flags::kKindInline: {
      const SerObjDescriptor* descriptor;
      const ResultCode r = StructureDescriptor(field, &descriptor);
      if (oru::Failed(r)) return r;
      uint32_t count = 0;
      // Uses the same context, so the members appear beside the outer fields and their names share
      // one level.
      return SerializeFields(context, descriptor, address, true, &count);
    }
    default:
      return SerializeScalar(context, address, field);
  }
}

// Counterpart of SerializeFieldValue. Objects made while reading are put into the field only after
// success and only where it was empty; an object already there is read into and keeps its owner.
ResultCode SerializerBase::DeserializeFieldValue(SerializationContext& context, void*& address,
                                                 const SerFieldInfo* field) {
  switch (GetFieldTypeFlags(field) & flags::kKindMask) {
    case flags::kKindEmbedded: {
      const SerObjDescriptor* descriptor = nullptr;
      // With no address there is nothing to describe yet, and the descriptor goes out null for
      // DeserializeObject to determine.
      if (address) {
        const ResultCode r = StructureDescriptor(field, &descriptor);
        if (oru::Failed(r)) return r;
      }
      return DeserializeObject(context, field->name, field->type_id, address, descriptor, field,
                               kObjectEmbedded);
    }
    case flags::kKindTypedPointer: {
      auto* typed = static_cast<oru::TypedObjectPtr*>(address);
      // A local copy, so the typed pointer itself stays unchanged when the read fails.
      void* object = typed->object;
      const SerObjDescriptor* descriptor = nullptr;
      if (object && (oru::Failed(FindDescriptor(typed->serid, &descriptor)) || !descriptor)) {
        return oru::kResultUnspecifiedError;
      }
      const ResultCode r = DeserializeObject(context, field->name, field->type_id, object,
                                             descriptor, field, kObjectReferenced);
      // Only an object made by this read is adopted. If the pointer was already set, its object
      // was filled in place and its serid and allocator still apply.
      if (oru::Succeeded(r) && !typed->object && object) {
        typed->object = object;
        typed->serid = descriptor ? descriptor->serid : 0;
        // The new reference is taken before the old one is dropped: when both are the same
        // allocator, releasing first could end it while it is still needed. The field then owns
        // this reference through a plain pointer.
        if (allocator_) allocator_->AddRef();
        if (typed->allocator) typed->allocator->Release();
        typed->allocator = allocator_.get();
      }
      return r;
    }
    case flags::kKindHolder: {
      auto* holder = static_cast<Holder*>(address);
      void* object = holder->object();
      const SerObjDescriptor* descriptor = holder->descriptor();
      const ResultCode r = DeserializeObject(context, field->name, field->type_id, object,
                                             descriptor, field, kObjectReferenced);
      // Attach gives the holder ownership along with the allocator that goes with the new object;
      // a holder that was already filled keeps what it had.
      if (oru::Succeeded(r) && holder->empty() && object) {
        holder->Attach(object, descriptor, allocator_.get());
      }
      return r;
    }
    case flags::kKindInline: {
      const SerObjDescriptor* descriptor;
      const ResultCode r = StructureDescriptor(field, &descriptor);
      if (oru::Failed(r)) return r;
      uint32_t count = 0;
      return DeserializeFields(context, descriptor, address, true, &count);
    }
    default:
      return DeserializeScalar(context, address, field);
  }
}

// Wraps the field in a variant and stores it under the field's name. Types that carry no value of
// their own, variants and unknown ids leave before that.
ResultCode SerializerBase::SerializeScalar(SerializationContext& context, const void* address,
                                           const SerFieldInfo* field) {
  const uint32_t id = field->type_id;
  // Non-negative, so the walk goes on to the next field.
  if (id == type::kStructure) return oru::kResultFalse;  // nothing to write
  if (id == type::kVariant) return SerializeVariantField(context, address, field);
  // SerializeFields turns this code into success, so a field of an unknown type is left out
  // without ending the write.
  if (id >= type::kFirstUnknown) return oru::kResultMethodNotFound;
  Variant value;
  if (id == type::kBoolByte) {
    value = Variant(*Bytes(address) != 0);
  } else {
    const uint32_t code = oru::SerTypeToVariantCode(id);
    // Codes up to the marker stand for no storable value.
    if (code <= vt::kMarker) return oru::kResultInvalidType;
    const uint32_t effective = GetFieldTypeFlags(field);
    // Compares the whole flag word and not one bit, so a binary field with any other flag takes
    // the general branch.
    if (id == type::kBinary && effective == flags::kVector) {
      Variant::AssignFromAddress(value, address, vt::kByteVector);
    } else if (id == type::kBinary && effective == flags::kFixedVector) {
      // A fixed binary field has no length of its own; all of its size bytes are stored, used or
      // not.
      Variant::Set(value, Bytes(address), Bytes(address) + field->size);
    } else {
      Variant::AssignFromAddress(value, address, code);
    }
  }
  return SerializeValue(context, field->name, id, value, field);
}

// Most types are read through a variant that refers to the field, so the reader writes into the
// object directly. That is why the variant codes here are reference codes, unlike the plain ones
// used for writing.
ResultCode SerializerBase::DeserializeScalar(SerializationContext& context, void*& address,
                                             const SerFieldInfo* field) {
  const uint32_t id = field->type_id;
  if (id == type::kStructure) return oru::kResultFalse;  // nothing to read
  if (id == type::kVariant) return DeserializeVariantField(context, address, field);
  if (id >= type::kFirstUnknown) return oru::kResultMethodNotFound;
  if (id == type::kBoolByte) {
    // A byte-sized flag is read into a separate value first, so the byte changes only after both
    // the read and the type check succeed, and then to exactly 0 or 1.
    Variant value(false);
    const ResultCode r = DeserializeValue(context, field->name, id, value, field);
    if (oru::Failed(r)) return r;
    const bool* read = value.Get<bool>();
    if (!read) return oru::kResultInvalidType;
    *Bytes(address) = *read ? 1 : 0;
    return r;
  }
  const uint32_t effective = GetFieldTypeFlags(field);
  Variant value;
  // Declared outside the branches because the variant may point at it until the read at the end.
  oru::byte_range_t range;
  if (id == type::kBinary && effective == flags::kVector) {
    Variant::AssignFromAddress(value, address, vt::kByteVectorReference);
  } else if (id == type::kBinary && effective == flags::kFixedVector) {
    // The range limits the read to the field's own size bytes.
    range = {Bytes(address), Bytes(address) + field->size};
    Variant::Set(value, &range);
  } else {
    Variant::AssignFromAddress(value, address, vt::Reference(oru::SerTypeToVariantCode(id)));
  }
  return DeserializeValue(context, field->name, id, value, field);
}

// Stores a variant as two values: its type code under the "_type" name, then the content. The code
// comes first because the reader needs it to prepare a variant of the right type.
ResultCode SerializerBase::SerializeVariantField(SerializationContext& context, const void* address,
                                                 const SerFieldInfo* field) {
  const Variant& value = *static_cast<const Variant*>(address);
  const uint32_t base = value.BaseType();
  // Refused before anything is written, so no type code is left without its content. Byte vectors
  // are the one vector form that can be stored.
  if (base == vt::kObject || base == vt::kByteRange ||
      ((base & vt::kVectorFlag) && base != vt::kByteVector)) {
    return oru::kResultNotSupported;
  }
  const ResultCode r = SerializeValue(context, CompanionName(field, kTypeSuffix).c_str(),
                                      field->type_id, Variant(base), field);
  // An empty variant is complete with its type code.
  if (oru::Failed(r) || base <= vt::kMarker) return r;
  if (base == vt::kHolder) {
    const Holder& held = HeldObjectOf(value);
    const Holder view(held.object(), held.descriptor());  // borrowed, never freed
    WorkingField copy(*field);
    // The view is passed by its own address, so the offset of the original field no longer
    // applies; the held object is stored under "value" and not under the field's name.
    copy.field().offset = 0;
    copy.field().name = kHeldValueName;
    MarkFieldAsHolder(copy);
    return SerializeFieldValue(context, &view, copy.get());
  }
  return SerializeValue(context, field->name, field->type_id, value, field);
}

// Reads the type code, builds an empty variant of that type and reads the content into it. Up to
// the point where the type is known, a failure leaves the target as it was.
ResultCode SerializerBase::DeserializeVariantField(SerializationContext& context, void* address,
                                                   const SerFieldInfo* field) {
  Variant& target = *static_cast<Variant*>(address);
  uint32_t code = 0;
  Variant code_ref;
  // Refers to the local code, so the number arrives there without another conversion.
  Variant::AssignFromAddress(code_ref, &code, vt::Reference(vt::kUInt32));
  const ResultCode r = DeserializeValue(context, CompanionName(field, kTypeSuffix).c_str(),
                                        field->type_id, code_ref, field);
  if (oru::Failed(r)) return r;
  if (code == vt::kObject) return oru::kResultNotSupported;
  Variant working = oru::MakeEmptyVariant(code);
  // No content was stored for these types, so the target simply becomes empty.
  if (working.Type() <= vt::kMarker) {
    Variant::Assign(target, working);
    return r;
  }
  if (working.Type() == vt::kHolder) {
    // Assigned before the read, because the object must be filled in the holder inside the target.
    // If the read fails, the target's former value is already gone.
    Variant::Assign(target, working);
    WorkingField copy(*field);
    copy.field().offset = 0;
    copy.field().name = kHeldValueName;
    MarkFieldAsHolder(copy);
    // Taken after the assignment, since it has to be the address of the new holder.
    void* holder = target.Data();
    return DeserializeFieldValue(context, holder, copy.get());
  }
  const ResultCode read = DeserializeValue(context, field->name, field->type_id, working, field);
  // Other types are read on the side, so a failed read leaves the target's old value in place.
  if (oru::Succeeded(read)) Variant::Assign(target, working);
  return read;
}

// A place for a derived class to note which field failed. Both walks ignore the answer, so it
// cannot turn the failure into a success.
ResultCode SerializerBase::OnFieldError(SerializationContext&, const SerObjDescriptor*,
                                        const SerFieldInfo*, ResultCode) {
  return oru::kResultNoError;
}

// Answers null when no descriptor is known. The descriptor attached to the field wins; after that
// a typed pointer is resolved by the serid it carries, a holder gives its own, and structures are
// looked up by the field's type_id. The address is read only for the typed pointer and the holder.
const SerObjDescriptor* SerializerBase::GetFieldDescriptor(const void* address,
                                                           const SerFieldInfo* field) {
  if (const SerObjDescriptor* nested = GetFieldTypeDescriptor(field)) return nested;
  const SerObjDescriptor* found = nullptr;
  switch (GetFieldTypeFlags(field) & flags::kKindMask) {
    case flags::kKindTypedPointer:
      if (oru::Failed(
              FindDescriptor(static_cast<const oru::TypedObjectPtr*>(address)->serid, &found))) {
        return nullptr;
      }
      return found;
    case flags::kKindHolder:
      return static_cast<const Holder*>(address)->descriptor();
    case flags::kKindEmbedded:
    case flags::kKindInline:
      if (oru::Failed(FindDescriptor(field->type_id, &found))) return nullptr;
      return found;
    default:
      return nullptr;
  }
}

// Makes the object through the descriptor's helper with this serializer's allocator, which is null
// when the locator had none. The caller's pointer is set only on success.
ResultCode SerializerBase::CreateObject(SerializationContext&, const SerObjDescriptor* descriptor,
                                        void*& object) {
  if (!descriptor || !descriptor->helper) return oru::kResultInvalidArgument;
  void* made = descriptor->helper->Create(nullptr, allocator_.get());
  if (!made) return oru::kResultOutOfMemory;
  object = made;
  return oru::kResultNoError;
}

uint32_t SerializerBase::GetFieldTypeFlags(const SerFieldInfo* field) noexcept {
  return oru::GetEffectiveFlags(*field);
}

const SerObjDescriptor* SerializerBase::GetFieldTypeDescriptor(const SerFieldInfo* field) noexcept {
  return oru::GetNestedDescriptor(*field);
}

void SerializerBase::MarkFieldAsHolder(WorkingField& field) noexcept {
  // Replaces the whole flag word and does not add to it, so pointer, vector and flag-byte layers
  // of the original field no longer apply to the holder.
  field.SetFlags(flags::kKindHolder);
}

}  // namespace services
