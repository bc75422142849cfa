// component_record.h - ulm::detail::ComponentRecord, one "component" element of a service
// configuration file as the configuration reader gives it.
//
// A plain value, copied, assigned and destroyed member by member; strings and vectors keep
// their allocators.
// Thread safety: a record belongs to one thread at a time.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "tarvik/config/interface_info.h"

namespace ulm::detail {

struct ComponentRecord {
  oru::service_key_t service_key = 0;
  oru::clsid_t clsid = 0;
  uint32_t settings_type_id = 0;
  oru::iid_t construct_iface_id = 0;
  oru::iid_t settings_iface_id = 0;
  oru::types::wstring_t name;
  oru::types::wstring_t module;
  oru::types::wstring_t category;
  oru::types::wstring_t md5;
  int32_t timeout = 0;
  bool autostart = false;
  oru::types::wstring_t config_file;
  oru::types::string_t tracer_prefix;
  oru::types::vector_t<tarvik::config::InterfaceInfo> interfaces;
  oru::types::vector_t<uint32_t> dependencies;
  bool dependencies_enabled = false;
  bool prototype = false;
};

}  // namespace ulm::detail
