// trace.cpp - a record begun at its level, filled with the text and committed.

#include "stand_ins/key_value_storage/trace.h"

#include <cstring>
#include <limits>

namespace stand_in::key_value_storage {

void TraceText(oru::ITracer* tracer, uint32_t level, std::string_view text) noexcept {
  if (!tracer || text.size() > std::numeric_limits<uint32_t>::max()) return;
  const auto length = static_cast<uint32_t>(text.size());
  char* buffer = nullptr;
  if (tracer->BeginRecord(level, &buffer, length) != 0 || !buffer) return;
  std::memcpy(buffer, text.data(), length);
  (void)tracer->CommitRecord(buffer, length);
}

}  // namespace stand_in::key_value_storage
