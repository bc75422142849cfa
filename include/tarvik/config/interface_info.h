// interface_info.h - tarvik::config::InterfaceInfo, one interface that a configured component
// offers: its interface id and, where the configuration names it, its name.
//
// A plain value: copied, assigned and destroyed member by member; the name keeps its allocator.
// Thread safety: a value belongs to one thread at a time.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace tarvik::config {

struct InterfaceInfo {
  oru::iid_t iid = 0;
  oru::types::wstring_t name;
};

}  // namespace tarvik::config
