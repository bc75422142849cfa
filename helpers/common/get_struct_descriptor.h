// get_struct_descriptor.h - the descriptor of a serid from the host's descriptor registry.
//
// A failed lookup throws tarvik::helpers::SerializableObjectError ("Can't get metainfo") with
// the registry's code and the serid. The registry's own locking applies; the helper keeps no
// state.

#pragma once

#include <cstdint>

#include "oru/idescriptor_registry.h"
#include "oru/ser_descriptor.h"

namespace tarvik::helpers {

const oru::SerObjDescriptor* GetStructDescriptor(oru::IDescriptorRegistry* registry,
                                                 uint32_t serid);

}  // namespace tarvik::helpers
