// storage_walker.cpp - values, nested structures and vectors of the walk as storage nodes.

#include "stand_ins/service_module/serializer/storage_walker.h"

#include <cstring>
#include <string>

#include "oru/objptr.h"
#include "oru/result.h"

namespace stand_in::service_module {
namespace {

using oru::ResultCode;
using oru::SerFieldInfo;
using oru::SerObjDescriptor;
using services::SerializationContext;
namespace vt = oru::vt;
namespace flags = oru::ser_flags;

// Values go straight to the node of the current context, while a structure or vector first gets a
// child node and a context of its own, with which the walk goes back into the base class. Nested
// contexts carry the parent's settings and share one failure record, so the path of a failure
// grows from the innermost step outwards as the calls return. Child nodes are held by local smart
// pointers, so a nested context is good only while the function that made it runs. Objects created
// during a failed read are ended here; objects passed in by the caller are left to the caller.
constexpr char kItemName[] = "item";
constexpr char kHeldValueName[] = "value";  // the walker's name for a Variant field's object

// The cast is unchecked: each context given to this walker has to be a StorageContext, nested ones
// included.
StorageContext& Storage(SerializationContext& context) noexcept {
  return static_cast<StorageContext&>(context);
}

// The result points to its parent and borrows the node, so both must outlive it. The field is not
// carried over; the vector functions set it themselves.
StorageContext Nested(StorageContext& parent, oru::IStorage* node,
                      const SerObjDescriptor* descriptor) noexcept {
  StorageContext nested;
  nested.parent = &parent;
  nested.descriptor = descriptor;
  nested.no_unique_id = parent.no_unique_id;
  nested.strict = parent.strict;
  nested.node = node;
  nested.failure = parent.failure;
  return nested;
}

// The child that holds a nested structure. The walker names the object of a Variant field
// "value"; it is stored under the Variant field's own name, so that two such fields of one
// structure do not meet.
const char* ChildNameFor(const StorageContext& context, const char* name) noexcept {
  // With a Variant field "payload", the name "value" becomes "payload". For an element of a
  // Variant vector the field name is empty, so the result is "" and the structure fills the item
  // node itself.
  const SerFieldInfo* field = context.field;
  if (field && field->type_id == oru::ser_type::kVariant &&
      std::strcmp(name, kHeldValueName) == 0) {
    return field->name ? field->name : "";
  }
  return name;
}

// Three codes count as "nothing there"; other failures are real errors and must not be skipped as
// missing data.
bool IsAbsent(ResultCode r) noexcept {
  return r == oru::kResultNotFound || r == oru::kResultPathNotFound ||
         r == oru::kResultFileNotFound;
}

// A fresh child of that name in place of an old one.
ResultCode ReplaceChild(oru::IStorage* node, const char* name, oru::objptr_t<oru::IStorage>* out) {
  // On a first write there is nothing to remove, so absence is fine. Any other failure stops here,
  // before a second child of the same name could be created beside the old one.
  const ResultCode removed = node->RemoveChild(name);
  if (oru::Failed(removed) && !IsAbsent(removed)) return removed;
  return node->CreateChild(name, out->put());
}

// Steps go in at the front, because the innermost one is noted first. Index 2 turns "field" into
// "[2].field", "[1]" into "[2][1]" and an empty path into "[2]".
void NoteIndex(StorageContext& context, uint32_t index) {
  if (!context.failure) return;
  std::string& path = context.failure->path;
  std::string step = "[" + std::to_string(index) + "]";
  if (!path.empty() && path[0] != '[') step += ".";
  path.insert(0, step);
}

// The record through which one element of a vector is walked: the vector's element type and
// kind, no name (the element is the item node itself), and a nested record with the element
// descriptor for structure elements. Not copyable: the record points into itself.
class ElementField {
 public:
  ElementField() = default;
  ElementField(const ElementField&) = delete;
  ElementField& operator=(const ElementField&) = delete;

  // Has to succeed before get() is used for a walk.
  ResultCode Init(services::SerializerBase& walker, const SerFieldInfo* vector_field) {
    const oru::SerVectorHelper* helper = oru::GetVectorHelper(*vector_field);
    if (!helper) return oru::kResultInvalidType;
    uint32_t size = 0;
    const ResultCode sized = helper->GetElementSize(&size);
    if (oru::Failed(sized)) return sized;
    // Only the kind bits are kept, so other flags of the vector field do not act on its elements.
    const uint32_t kind = oru::GetEffectiveFlags(*vector_field) & flags::kKindMask;
    info_ = {vector_field->type_id, "", kind, 0, size, 0, 0, nullptr, 0};
    if (kind == flags::kKindEmbedded || kind == flags::kKindInline) {
      const SerObjDescriptor* descriptor = nullptr;
      // The helper's own descriptor comes first and the lookup by type id is the fallback. A
      // structure element without either cannot be walked.
      if (oru::Failed(helper->GetElementDescriptor(&descriptor)) || !descriptor) {
        if (oru::Failed(walker.FindDescriptor(vector_field->type_id, &descriptor)) || !descriptor) {
          return oru::kResultUnspecifiedError;
        }
      }
      descriptor_ = descriptor;
      // This takes the address of the member descriptor_, so the element record must stay alive
      // and in place for the whole loop over the items.
      nested_ = {0, 0, kind, 0, size, nullptr, &descriptor_, descriptor->helper};
      info_.flags = kind | flags::kDescriptorTyped;
      info_.extra = &nested_;
    }
    return oru::kResultNoError;
  }

  const SerFieldInfo* get() const noexcept { return &info_; }

 private:
  SerFieldInfo info_{};
  oru::SerNestedInfo nested_{};
  const SerObjDescriptor* descriptor_ = nullptr;
};

}  // namespace

ResultCode StorageWalker::SerializeValue(SerializationContext& context, const char* name, uint32_t,
                                         const oru::Variant& value, const SerFieldInfo*) {
  // Null is refused, but an empty name is valid: it addresses the node's own value, as for scalar
  // vector items.
  if (!name) return oru::kResultInvalidArgument;
  return Storage(context).node->WriteValue(name, &value, 0);
}

ResultCode StorageWalker::DeserializeValue(SerializationContext& context, const char* name,
                                           uint32_t, oru::Variant& value, const SerFieldInfo*) {
  if (!name) return oru::kResultInvalidArgument;
  // Taken before the read, which overwrites the Variant and with it the type the field expects.
  const oru::VariantType wanted = value.Type();
  const ResultCode read = Storage(context).node->ReadValue(name, &value, 0);
  if (oru::Failed(read)) return read;
  // The storage hands back text that does not convert; it must not pass for the field's value.
  if (!vt::IsReferenceCode(wanted) && wanted != vt::kEmpty && value.Type() != wanted) {
    return oru::kResultInvalidType;
  }
  return read;
}

ResultCode StorageWalker::SerializeObject(SerializationContext& context, const char* name, uint32_t,
                                          const void* object, const SerObjDescriptor* descriptor,
                                          uint32_t) {
  // Tested before the name and the descriptor, so an empty pointer succeeds even when those are
  // missing.
  if (!object) return oru::kResultNoError;  // an empty holder or pointer: nothing is stored
  if (!name) return oru::kResultInvalidArgument;
  if (!descriptor) return oru::kResultUnspecifiedError;
  StorageContext& storage = Storage(context);
  oru::objptr_t<oru::IStorage> child;
  oru::IStorage* target = storage.node;
  // An empty name opens no child: the fields are written into the current node, and nothing there
  // is removed first.
  if (const char* child_name = ChildNameFor(storage, name); *child_name) {
    const ResultCode made = ReplaceChild(storage.node, child_name, &child);
    if (oru::Failed(made)) return made;
    target = child.get();
  }
  StorageContext nested = Nested(storage, target, descriptor);
  return Serialize(nested, object, descriptor);
}

ResultCode StorageWalker::DeserializeObject(SerializationContext& context, const char* name,
                                            uint32_t, void*& object,
                                            const SerObjDescriptor*& descriptor,
                                            const SerFieldInfo*, uint32_t) {
  // A null object asks the walk to create one, and the descriptor then tells the caller its type.
  // On failure a created object is destroyed and the pointer is null again, while an object passed
  // in stays, possibly with some fields already read.
  if (!name) return oru::kResultInvalidArgument;
  StorageContext& storage = Storage(context);
  oru::objptr_t<oru::IStorage> child;
  oru::IStorage* source = storage.node;
  if (const char* child_name = ChildNameFor(storage, name); *child_name) {
    const ResultCode opened = storage.node->OpenChild(child_name, child.put());
    if (oru::Failed(opened)) return opened;
    source = child.get();
  }
  StorageContext nested = Nested(storage, source, descriptor);
  // Must be noted before the walk, which fills in the pointer; afterwards a created object looks
  // the same as the caller's.
  const bool made_here = object == nullptr;
  // The context's descriptor is the one the walk finds, so that failures can name it.
  ResultCode read;
  try {
    read = Deserialize(nested, object, nested.descriptor);
  } catch (...) {
    // Same cleanup as for a failed result, using the descriptor found so far, so that an exception
    // does not leak the new object or leave the caller a dangling pointer.
    if (made_here) {
      DestroyObject(nested.descriptor, object);
      object = nullptr;
    }
    throw;
  }
  // Handed out on failure too, since the cleanup below needs the type actually found to run the
  // right destructor.
  descriptor = nested.descriptor;
  if (oru::Failed(read) && made_here && object) {
    DestroyObject(descriptor, object);
    object = nullptr;
  }
  return read;
}

ResultCode StorageWalker::SerializeVector(SerializationContext& context, const char* name, uint32_t,
                                          const void* vector, const SerFieldInfo* field) {
  if (!name || !field) return oru::kResultInvalidArgument;
  StorageContext& storage = Storage(context);
  const oru::SerVectorHelper* helper = oru::GetVectorHelper(*field);
  if (!helper) return oru::kResultInvalidType;
  uint32_t count = 0;
  ResultCode r = helper->GetSize(vector, &count);
  if (oru::Failed(r)) return r;
  ElementField element;
  // Size and element record are settled before the old list is replaced, so a failure up to here
  // leaves the stored list untouched.
  r = element.Init(*this, field);
  if (oru::Failed(r)) return r;
  oru::objptr_t<oru::IStorage> list;
  r = ReplaceChild(storage.node, name, &list);
  if (oru::Failed(r)) return r;
  // With a count of 0 the loop does nothing, but the empty list node has been made, which
  // distinguishes an empty vector from an absent one.
  for (uint32_t i = 0; i < count; ++i) {
    void* address = nullptr;
    r = helper->GetElement(const_cast<void*>(vector), i, &address);
    if (oru::Failed(r)) return r;
    oru::objptr_t<oru::IStorage> item;
    r = list->CreateChild(kItemName, item.put());
    if (oru::Failed(r)) return r;
    // The enclosing structure's descriptor is kept because the item is not yet a structure of its
    // own; a structure element gets its own context later in SerializeObject.
    StorageContext nested = Nested(storage, item.get(), storage.descriptor);
    nested.field = element.get();
    r = SerializeField(nested, address, element.get());
    if (oru::Failed(r)) {
      NoteIndex(storage, i);
      return r;
    }
  }
  return oru::kResultNoError;
}

ResultCode StorageWalker::DeserializeVector(SerializationContext& context, const char* name,
                                            uint32_t, void*& vector, const SerFieldInfo* field) {
  if (!name || !field) return oru::kResultInvalidArgument;
  StorageContext& storage = Storage(context);
  const oru::SerVectorHelper* helper = oru::GetVectorHelper(*field);
  if (!helper) return oru::kResultInvalidType;
  oru::objptr_t<oru::IStorage> list;
  ResultCode r = storage.node->OpenChild(name, list.put());
  // A missing list returns before Resize, so the vector keeps its old contents.
  if (oru::Failed(r)) return r;
  uint32_t count = 0;
  r = list->GetChildCount(&count);
  if (oru::Failed(r)) return r;
  ElementField element;
  r = element.Init(*this, field);
  if (oru::Failed(r)) return r;
  // The size comes from the number of children, whatever their names. Resizing must precede
  // GetElement, so that each index has an element to read into.
  r = helper->Resize(vector, count);
  if (oru::Failed(r)) return r;
  for (uint32_t i = 0; i < count; ++i) {
    void* address = nullptr;
    r = helper->GetElement(vector, i, &address);
    if (oru::Failed(r)) return r;
    oru::objptr_t<oru::IStorage> item;
    r = list->GetChild(i, item.put());
    if (oru::Failed(r)) return r;
    StorageContext nested = Nested(storage, item.get(), storage.descriptor);
    nested.field = element.get();
    r = DeserializeField(nested, address, element.get());
    // The index still advances, so a missing item 1 of 3 leaves element 1 alone and item 2 still
    // lands in element 2.
    if (IsAbsent(r) && !storage.strict) continue;  // the element keeps its default value
    if (oru::Failed(r)) {
      NoteIndex(storage, i);
      return r;
    }
  }
  return oru::kResultNoError;
}

ResultCode StorageWalker::OnFieldError(SerializationContext& context,
                                       const SerObjDescriptor* descriptor,
                                       const SerFieldInfo* field, ResultCode) {
  WalkFailure* failure = Storage(context).failure;
  if (!failure) return oru::kResultNoError;
  try {
    std::string step = field && field->name ? field->name : "";
    std::string& path = failure->path;
    // "inner" before "field" gives "inner.field", but before "[2].field" it gives
    // "inner[2].field". The nameless element record adds nothing, not even a dot.
    if (!path.empty() && path[0] != '[' && !step.empty()) step += ".";
    path.insert(0, step);
    if (descriptor && descriptor->name) failure->structure = descriptor->name;
  } catch (...) {
    // The description is a courtesy; the walk's result stands without it.
  }
  return oru::kResultNoError;
}

ResultCode StorageWalker::CreateObject(SerializationContext& context,
                                       const SerObjDescriptor* descriptor, void*& object) {
  // Checked first, so that a missing allocator is reported under its own code before any creation
  // is tried.
  if (!allocator()) return oru::kResultNotInitialized;
  return SerializerBase::CreateObject(context, descriptor, object);
}

void StorageWalker::DestroyObject(const SerObjDescriptor* descriptor, void* object) const noexcept {
  if (!object) return;
  // The destructor runs before the memory is freed. Without a descriptor or helper it is skipped
  // and only the memory is returned.
  if (descriptor && descriptor->helper) descriptor->helper->Destroy(object);
  if (allocator()) allocator()->Free(object);
}

}  // namespace stand_in::service_module
