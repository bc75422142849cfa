// service_id.h - tarvik::service_manager::ServiceId, a service named by its key, its name or
// both.
//
// A plain value: key 0 means "not given" (the name then names the service); the name keeps its
// allocator. Trace records show it through oru::ServiceId (oru/trace_stream.h), a view of the
// same two fields.
// Thread safety: a value belongs to one thread at a time.

#pragma once

#include "oru/iservice_locator.h"
#include "oru/types/basic_string.h"

namespace tarvik::service_manager {

struct ServiceId {
  oru::service_key_t key = 0;
  oru::types::wstring_t name;
};

}  // namespace tarvik::service_manager
