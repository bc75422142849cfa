// tick_source.cpp - the tick source over the system's counter.

#include "helpers/common/tick_source.h"

#include "oru/datetime/ticks.h"

namespace tarvik::helpers {

namespace {

class SystemTicks final : public TickSource {
 public:
  uint64_t Now() const noexcept override { return oru::datetime::GetTickStamp(); }
};

}  // namespace

TickSource& SystemTickSource() noexcept {
  // Trivially destructible, so it registers no exit handler in the module.
  static constinit SystemTicks ticks;
  return ticks;
}

}  // namespace tarvik::helpers
