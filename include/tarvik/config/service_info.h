// service_info.h - tarvik::config::ServiceInfo, a configured service as the service manager
// describes it to the product facade and the settings upgrade.
//
// A plain value: a default one has key 0, class id 0, no flags, timeout 0 and empty texts and
// list; copies keep the allocators of the strings and the vector. The flags are bit 0 for a
// prototype (a new instance per request) and bit 1 for an autostart service; the timeout is the
// idle time in seconds after which an unused instance may be freed (-1: never).
// Thread safety: a value belongs to one thread at a time.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace tarvik::config {

struct ServiceInfo {
  static constexpr uint32_t kPrototype = 1;
  static constexpr uint32_t kAutostart = 2;

  oru::service_key_t key = 0;
  oru::types::wstring_t name;
  oru::clsid_t clsid = 0;
  uint32_t flags = 0;
  int32_t timeout = 0;
  oru::types::vector_t<uint32_t> dependencies;
  oru::types::string_t tracer_prefix;
};

}  // namespace tarvik::config
