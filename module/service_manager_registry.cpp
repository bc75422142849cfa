// service_manager_registry.cpp - registry of the service manager.

#include "module/registries.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {kServiceManagerClsid, oru::GetStaticFactory<ULMgr_Impl>},
};
}  // namespace

// Takes no class id because AskRegistries calls it only after matching kServiceManagerClsid; the
// lookup repeats that id, so the table entry must keep it.
oru::ResultCode ServiceManagerGetObjectFactory(oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, kServiceManagerClsid, out);
}

}  // namespace ulm::detail
