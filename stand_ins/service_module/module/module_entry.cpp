// module_entry.cpp - the two exports of zt_service.dll.
//
// oruGetObjectFactory answers the module's classes (class_ids.h) with their static factories;
// each object is made on the general heap with the caller's locator (the serializer takes the
// descriptor registry, the allocator and the tracer from it; the XML storage factory the
// tracer; the named-lock factory nothing). An unknown class id answers 0x80000043.
// oruCanUnloadModule answers 0 once no object of this module lives, 1 before. Both may be called on
// any thread and let no exception out.

#include <array>

#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "stand_ins/service_module/class_ids.h"
#include "stand_ins/service_module/named_lock/named_lock.h"
#include "stand_ins/service_module/registry/descriptor_registry.h"
#include "stand_ins/service_module/serializer/serializer.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"

namespace stand_in::service_module {
namespace {

constexpr std::array<oru::ClassEntry, 4> kClasses = {{
    {kXmlStorageFactoryClassId,
     &oru::GetStaticFactory<XmlStorageFactory, oru::SimpleObjectFactory>},
    {kDescriptorRegistryClassId,
     &oru::GetStaticFactory<DescriptorRegistry, oru::SimpleObjectFactory>},
    {kSerializerClassId, &oru::GetStaticFactory<Serializer, oru::SimpleObjectFactory>},
    {kNamedLockFactoryClassId, &oru::GetStaticFactory<NamedLockFactory, oru::SimpleObjectFactory>},
}};

}  // namespace
}  // namespace stand_in::service_module

ORU_MODULE_EXPORTS(stand_in::service_module::kClasses)
