// module_entry.cpp - the two exports of key_value_storage.dll.
//
// oruGetObjectFactory answers class 0xfdff45e2 with a static factory whose CreateInstance makes a
// SqliteStorageFactory; its databases trace through the tracer of the locator it is given (none
// is needed). oruCanUnloadModule answers 0 once no object of this module lives, 1 before.

#include <new>

#include "kvs/ikey_value_storage_factory.h"
#include "oru/auto_object.h"
#include "oru/iobject_factory.h"
#include "oru/live_object_counter.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/key_value_storage/sqlite_storage_factory.h"

namespace stand_in::key_value_storage {
namespace {

class ClassFactory : public oru::IObjectFactory {
 public:
  using Interfaces = oru::Interfaces<oru::IObjectFactory>;

  oru::ResultCode CreateInstance(oru::IServiceLocator* locator, oru::iid_t iid,
                                 void** out) noexcept override {
    if (!out) return oru::kResultInvalidArgument;
    *out = nullptr;
    try {
      oru::objptr_t<oru::ITracer> tracer;
      if (locator) (void)locator->GetInterface(oru::ITracer::kIid, 0, tracer.put_void());
      oru::objptr_t<SqliteStorageFactory> factory(new SqliteStorageFactory(tracer.get()));
      return factory->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
      return oru::kResultOutOfMemory;
    } catch (...) {
      return oru::kResultUnknownException;
    }
  }
};

oru::AutoObject<ClassFactory> g_factory;

}  // namespace
}  // namespace stand_in::key_value_storage

extern "C" __attribute__((visibility("default"))) oru::ResultCode oruGetObjectFactory(
    oru::IServiceLocator* locator, oru::clsid_t clsid, oru::IObjectFactory** out) {
  (void)locator;
  if (!out) return oru::kResultInvalidArgument;
  if (clsid != kvs::kKeyValueStorageFactoryClassId) {
    *out = nullptr;
    return oru::kResultNotImplemented;
  }
  *out = &stand_in::key_value_storage::g_factory;
  return oru::kResultNoError;
}

extern "C" __attribute__((visibility("default"))) oru::ResultCode oruCanUnloadModule() {
  return oru::LiveObjectCounter::Value() == 0 ? oru::kResultNoError : oru::kResultFalse;
}
