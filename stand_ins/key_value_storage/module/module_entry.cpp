// module_entry.cpp - the two exports of key_value_storage.dll.
//
// oruGetObjectFactory answers class 0xfdff45e2 with the static factory of SqliteStorageFactory,
// made on the caller's locator (its tracer, when it has one, gets the module's records); any
// other class id 0x80000043. oruCanUnloadModule answers 0 once no counted object of this module
// lives, 1 before.

#include "kvs/ikey_value_storage_factory.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "oru/object.h"
#include "stand_ins/key_value_storage/sqlite_storage_factory.h"

namespace {

constexpr oru::ClassEntry kClasses[] = {
    {kvs::kKeyValueStorageFactoryClassId,
     &oru::GetStaticFactory<stand_in::key_value_storage::SqliteStorageFactory,
                            oru::SimpleObjectFactory>},
};

}  // namespace

ORU_MODULE_EXPORTS(kClasses)
