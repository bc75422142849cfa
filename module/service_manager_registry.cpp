// service_manager_registry.cpp - registry of the service manager.
//
// To add the class: include its header and put oru::GetStaticFactory<Class> in its entry.

#include "module/registries.h"
#include "oru/class_table.h"

namespace ulm::detail {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {kServiceManagerClsid, nullptr},  // ULMgr_Impl
};
}  // namespace

oru::ResultCode ServiceManagerGetObjectFactory(oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, kServiceManagerClsid, out);
}

}  // namespace ulm::detail
