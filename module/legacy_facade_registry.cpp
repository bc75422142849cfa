// legacy_facade_registry.cpp - registry of the legacy task bridge.
//
// To add a class: include its header and put oru::GetStaticFactory<Class> in its entry.

#include "module/registries.h"
#include "oru/class_table.h"

namespace tarvik::legacy_facade {

namespace {
constexpr oru::ClassEntry kClasses[] = {
    {0xa3a597e5, nullptr},  // TaskManager
    {0x856cc973, nullptr},  // VelmarTaskManagerProvider
};
}  // namespace

oru::ResultCode LegacyFacadeGetObjectFactory(oru::clsid_t clsid, oru::IObjectFactory** out) {
  return oru::GetClassFactory(kClasses, clsid, out);
}

}  // namespace tarvik::legacy_facade
