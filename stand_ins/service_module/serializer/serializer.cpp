// serializer.cpp - one walk per call, and the error object of a failed one.

#include "stand_ins/service_module/serializer/serializer.h"

#include <string>
#include <utility>

#include "helpers/common/handled_exception.h"
#include "oru/result.h"
#include "oru/text_conversion.h"
#include "stand_ins/service_module/serializer/serialization_error.h"

namespace stand_in::service_module {
namespace {

// Runs each call as one walk over a storage node, with its own context and failure record on the
// stack. A walk that returns a failing code goes through Fail, which turns the record into a text
// for the caller's error object; exceptions end in the catch-all with the tracer fetched at
// construction.
oru::objptr_t<oru::ITracer> TracerOf(oru::IServiceLocator* locator) {
  oru::objptr_t<oru::ITracer> tracer;
  if (locator && oru::Failed(locator->GetInterface(oru::ITracer::kIid, 0, tracer.put_void()))) {
    tracer.reset();
  }
  return tracer;
}

// The name of a storage node, or "" when it cannot tell.
std::string NodeName(oru::IStorage* node) {
  uint32_t length = 0;
  // The first call passes no buffer and asks for the length; the second fills a buffer of that
  // size.
  if (oru::Failed(node->GetName(nullptr, &length))) return {};
  std::string name(length, '\0');
  if (oru::Failed(node->GetName(name.data(), &length))) return {};
  // Shrinks but does not grow: with a buffer of 8, a reported 5 gives 5 characters and a reported
  // 12 leaves 8.
  name.resize(length < name.size() ? length : name.size());
  return name;
}

// "field 'a.b[2].c' of 'Settings'", "structure 'Settings'" or "storage node 'root'".
std::string Describe(const WalkFailure& failure, const oru::SerObjDescriptor* descriptor,
                     oru::IStorage* node) {
  // The structure noted by the walk comes first, as the failure may lie deeper than the outermost
  // type; that type's name is the fallback.
  const std::string structure = !failure.structure.empty()
                                    ? failure.structure
                                    : (descriptor && descriptor->name ? descriptor->name : "");
  if (!failure.path.empty()) {
    std::string text = "field '" + failure.path + "'";
    if (!structure.empty()) text += " of '" + structure + "'";
    return text;
  }
  if (!structure.empty()) return "structure '" + structure + "'";
  return "storage node '" + NodeName(node) + "'";
}

// A failed walk: the code, and the error object when the caller wants one.
oru::ResultCode Fail(oru::ResultCode code, const WalkFailure& failure,
                     const oru::SerObjDescriptor* descriptor, oru::IStorage* node,
                     oru::ISerializationError** error) {
  // Without an error pointer no text is built and the node is not asked for its name.
  if (error) {
    const std::string text = Describe(failure, descriptor, node);
    oru::types::wstring_t wide;
    // Text that cannot be decoded becomes empty; the error object is still made and carries the
    // code.
    if (oru::Failed(oru::DecodeUtf8(text.data(), text.data() + text.size(), wide))) wide.clear();
    auto* made = new SerializationError(code, std::move(wide));
    made->AddRef();
    *error = made;
  }
  return code;
}

}  // namespace

Serializer::Serializer(oru::IServiceLocator* locator)
    : tracer_(TracerOf(locator)), walker_(locator) {}

oru::ResultCode Serializer::Serialize(const oru::anydescrptr_t& object, oru::IStorage* storage,
                                      uint32_t options, oru::ISerializationError** error) noexcept {
  try {
    // Cleared before the checks, so a refused argument leaves null and not a stale pointer.
    if (error) *error = nullptr;
    if (!storage || !object.object || !object.descriptor || options != 0) {
      return oru::kResultInvalidArgument;
    }
    WalkFailure failure;
    StorageContext context;
    context.descriptor = object.descriptor;
    context.node = storage;
    context.failure = &failure;
    const oru::ResultCode result = walker_.Serialize(context, object.object, object.descriptor);
    if (oru::Failed(result)) return Fail(result, failure, object.descriptor, storage, error);
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(tracer_)
}

oru::ResultCode Serializer::Deserialize(oru::anydescrptr_holder_t<>* holder, oru::IStorage* storage,
                                        uint32_t existing,
                                        oru::ISerializationError** error) noexcept {
  try {
    if (error) *error = nullptr;
    if (!holder || !storage || existing > 1) return oru::kResultInvalidArgument;
    // Reading into an object needs its type; an empty holder must really be empty.
    if (existing == 1 && (holder->empty() || !holder->descriptor())) {
      return oru::kResultInvalidArgument;
    }
    if (existing == 0 && !holder->empty()) return oru::kResultInvalidArgument;
    // With existing 0 the object and its descriptor both start null, and the holder receives them
    // after the walk.
    void* object = existing ? holder->object() : nullptr;
    WalkFailure failure;
    StorageContext context;
    context.descriptor = existing ? holder->descriptor() : nullptr;
    context.node = storage;
    context.failure = &failure;
    oru::ResultCode result;
    try {
      result = walker_.Deserialize(context, object, context.descriptor);
    } catch (...) {
      // A new object does not belong to the holder yet, so it is destroyed here before the outer
      // handler takes over. An existing one stays with its holder, possibly partly read.
      if (!existing) walker_.DestroyObject(context.descriptor, object);
      throw;
    }
    if (oru::Failed(result)) {
      // Comes before Fail, which allocates and may throw; being outside the inner try, such a
      // throw does not destroy the object twice.
      if (!existing) walker_.DestroyObject(context.descriptor, object);
      return Fail(result, failure, context.descriptor, storage, error);
    }
    // Attached after success alone, so a failed read leaves an empty holder empty. The walker's
    // allocator goes along with the object.
    if (!existing) holder->Attach(object, context.descriptor, walker_.allocator());
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(tracer_)
}

}  // namespace stand_in::service_module
