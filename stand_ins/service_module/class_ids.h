// class_ids.h - the classes that the service module's object factory makes.

#pragma once

#include "oru/iobject.h"

namespace stand_in::service_module {

// oru::IXmlStorageFactory.
inline constexpr oru::clsid_t kXmlStorageFactoryClassId = 0x6332d8fd;
// oru::IMetaRegistry (default), oru::IDescriptorSource and oru::IDescriptorRegistry.
inline constexpr oru::clsid_t kDescriptorRegistryClassId = 0xd7f83506;
// oru::ISerializer (default).
inline constexpr oru::clsid_t kSerializerClassId = 0x79131e29;
// oru::INamedLockFactory.
inline constexpr oru::clsid_t kNamedLockFactoryClassId = 0xcfc85774;

}  // namespace stand_in::service_module
