// service_record.h - the configured services that the service manager benchmarks register: one
// class id per service and ten services per module file, as configuration files give them.

#pragma once

#include <cstdint>
#include <string>

#include "bench/wide_text.h"
#include "ulmgr/src/config_parser/component_record.h"

namespace bench {

// The i-th service under the key; interfaces and switches are the caller's to add.
inline ulm::detail::ComponentRecord ServiceRecord(int i, oru::service_key_t key) {
  ulm::detail::ComponentRecord record;
  record.service_key = key;
  record.clsid = 0x20000 + static_cast<uint32_t>(i);
  record.name = Wide("Service_" + std::to_string(i));
  record.module = Wide("\\opt\\product\\modules\\module_" + std::to_string(i / 10) + ".dll");
  return record;
}

}  // namespace bench
