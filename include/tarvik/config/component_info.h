// component_info.h - tarvik::config::ComponentInfo, a configured component as the service
// manager describes it to the product facade and the settings upgrade.
//
// A plain value: its class id, an empty name (components have none), the serid of its settings
// structure (0: none), the construct and settings interface ids, and one item per interface id
// that its services offer, in configuration order. Copies keep the allocators.
// Thread safety: a value belongs to one thread at a time.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "tarvik/config/interface_info.h"

namespace tarvik::config {

struct ComponentInfo {
  oru::clsid_t clsid = 0;
  oru::types::wstring_t name;
  uint32_t settings_type_id = 0;
  oru::iid_t construct_iface_id = 0;
  oru::iid_t settings_iface_id = 0;
  oru::types::vector_t<InterfaceInfo> interfaces;
};

}  // namespace tarvik::config
