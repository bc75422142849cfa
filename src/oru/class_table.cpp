// class_table.cpp - the search over a module's class table.

#include "oru/class_table.h"

#include "oru/result.h"

namespace oru {

ResultCode GetClassFactory(std::span<const ClassEntry> table, clsid_t clsid, IObjectFactory** out) {
  for (const ClassEntry& entry : table) {
    if (entry.clsid != clsid) continue;
    if (entry.get_factory == nullptr) break;
    return entry.get_factory(out);
  }
  *out = nullptr;
  return kResultNotImplemented;
}

}  // namespace oru
