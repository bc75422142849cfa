// get_struct_descriptor.cpp - descriptor lookup by serid.

#include "helpers/common/get_struct_descriptor.h"

#include "helpers/common/exception.h"

namespace tarvik::helpers {
namespace {

// Looks up a descriptor by serid and turns a failing result code into a thrown exception, so
// callers get the descriptor without checking a code.
constexpr const char kSource[] = "helpers/common/get_struct_descriptor.h";
constexpr int32_t kLookupLine = 36;

}  // namespace

const oru::SerObjDescriptor* GetStructDescriptor(oru::IDescriptorRegistry* registry,
                                                 uint32_t serid) {
  const oru::SerObjDescriptor* descriptor = nullptr;
  // A null registry takes the same throwing path as a failed lookup, with the invalid-argument
  // code.
  const oru::ResultCode result =
      registry ? registry->GetDescriptor(serid, &descriptor) : oru::kResultInvalidArgument;
  if (oru::Failed(result)) {
    SerializableObjectError error(u"Can't get metainfo", serid, result);
    // The location is set before the throw, which copies the error.
    error.SetLocation(kSource, kLookupLine);
    throw error;
  }
  return descriptor;
}

}  // namespace tarvik::helpers
