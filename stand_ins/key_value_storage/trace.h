// trace.h - one-line trace records of the key-value storage module.
//
// The module writes only what goes wrong in the engine (level 300) and warnings (level 500)
// through the tracer of the locator it was created with; the host prefixes its records. A null
// tracer, or one that declines the level, gets nothing. Never called under a lock of the module.

#pragma once

#include <string_view>

#include "oru/itracer.h"

namespace stand_in::key_value_storage {

void TraceText(oru::ITracer* tracer, uint32_t level, std::string_view text) noexcept;

}  // namespace stand_in::key_value_storage
