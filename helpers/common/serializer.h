// serializer.h - writing described objects into storage nodes and reading them back through the
// host's serializer (oru::ISerializer), with failures turned into exceptions.
//
// Each helper makes one serializer call and checks its result with CheckSerializationResult:
// a failure throws tarvik::helpers::Exception with the serializer's code and the description
// "[" + the error object's text (or "unknown error") + "] occurred while " + the operation.
// The error object the serializer hands out is released before the helper returns or throws.
// A null serializer fails like a serializer that answers 0x80000046.
// Thread safety: the helpers keep no state; the node and the holder belong to the caller.

#pragma once

#include "oru/anydescrptr.h"
#include "oru/iserializer.h"
#include "oru/istorage.h"
#include "oru/result_code.h"

namespace tarvik::helpers {

// Writes the object's fields into the node.
void Serialize(oru::ISerializer* serializer, oru::IStorage* storage,
               const oru::anydescrptr_t& object);
// Reads the node into the holder's object; an empty holder is filled by the serializer with a
// new object of the stored type, its descriptor and the serializer's allocator.
void Deserialize(oru::ISerializer* serializer, oru::IStorage* storage,
                 oru::anydescrptr_holder_t<>& holder);
// Reads the node through a view of the holder; when the holder was empty, it becomes the owner
// of the object that the serializer made.
void DeserializeToHolder(oru::anydescrptr_holder_t<>& holder, oru::ISerializer* serializer,
                         oru::IStorage* storage);
// Nothing for a non-negative result; otherwise throws as described above. `operation` is the
// word that ends the description ("serialization", "deserialization").
void CheckSerializationResult(oru::ResultCode result, oru::ISerializationError* error,
                              const char16_t* operation);

}  // namespace tarvik::helpers
