// live_object_counter.cpp - the module-wide count behind oruCanUnloadModule.

#include "oru/live_object_counter.h"

namespace oru::detail {

std::atomic<int32_t> g_live_objects{0};

}  // namespace oru::detail
