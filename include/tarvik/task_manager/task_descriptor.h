// task_descriptor.h - tarvik::task_manager::TaskDescriptor, which names an on-demand task or one
// of its sessions in events and hooks.
//
// A session id of 0 speaks of the task rather than of a session. The strings keep their
// allocators; copies copy them. A plain value: one thread at a time.

#pragma once

#include <cstdint>

#include "oru/types/basic_string.h"

namespace tarvik::task_manager {

struct TaskDescriptor {
  oru::types::wstring_t task_name;
  oru::types::wstring_t task_type;
  uint32_t session_id = 0;
};

}  // namespace tarvik::task_manager
