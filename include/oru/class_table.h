// class_table.h - a module's table of creatable classes: class id and the getter of its factory.
//
// Each registry of a module is a constant array of ClassEntry, searched in order. An entry whose
// getter is null names a class that this build does not contain yet: it answers like an unknown
// class id. Tables are constant and the getters lock for themselves, so any thread may search.

#pragma once

#include <span>

#include "oru/iobject_factory.h"

namespace oru {

// Hands out the static factory of one class (0), or sets *out to null and fails.
using StaticFactoryGetter = ResultCode (*)(IObjectFactory** out);

struct ClassEntry {
  clsid_t clsid;
  StaticFactoryGetter get_factory;  // null: the class is not part of this build
};

// The factory of clsid from the table: the getter's answer, or 0x80000043 with *out null when
// the table has no built class of that id.
[[nodiscard]] ResultCode GetClassFactory(std::span<const ClassEntry> table, clsid_t clsid,
                                         IObjectFactory** out);

}  // namespace oru
