// component_record.h - ulm::detail::ComponentRecord, one "component" element of a service
// configuration file as the configuration reader hands it to the service database and the
// updater.
//
// A plain value: every field is filled by the reader (config_parser/version1.h gives the rules
// and defaults); a record is copied, assigned and destroyed member by member, and its strings and
// vectors keep their allocators. The module is the full, normalised path of the module file (for
// a file held by a data storage: normalised and relative to that storage); the md5 is empty or
// 32 lower-case hexadecimal digits.
// Thread safety: a record belongs to one thread at a time; the reader keeps none.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/trace_stream.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "tarvik/config/interface_info.h"

namespace ulm::detail {

struct ComponentRecord {
  oru::service_key_t service_key = 0;
  oru::clsid_t clsid = 0;
  uint32_t settings_type_id = 0;  // a serid
  oru::iid_t construct_iface_id = 0;
  oru::iid_t settings_iface_id = 0;
  oru::types::wstring_t name;
  oru::types::wstring_t module;
  oru::types::wstring_t category;
  oru::types::wstring_t md5;
  int32_t timeout = 0;
  bool autostart = false;
  // The path of the file (or the name of the storage file) that declared the component.
  oru::types::wstring_t config_file;
  oru::types::string_t tracer_prefix;
  oru::types::vector_t<tarvik::config::InterfaceInfo> interfaces;
  oru::types::vector_t<uint32_t> dependencies;  // service keys, in document order
  // The enable/disable switch of the file at the element.
  bool dependencies_enabled = false;
  bool prototype = false;
};

using ComponentRecords = oru::types::vector_t<ComponentRecord>;

// The record as trace texts show it: the name, ": ", the service key, ", ", the class id,
// ", module '", the module, "'", then ", settings " and the settings type id, ", settings " and
// the settings interface id, ", construct " and the construct interface id, each only when not 0.
void DescribeComponent(oru::TraceStream& stream, const ComponentRecord& record) noexcept;

}  // namespace ulm::detail
