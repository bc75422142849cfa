// tick_source.h - where an object reads the current tick stamp (100-ns units, oru::datetime).
//
// SystemTickSource() reads the system's counter (oru::datetime::GetTickStamp). An object that
// measures idle times takes a TickSource, so that a test can move time forward without sleeping.
// Thread safety: Now may be called from any thread; the system source keeps nothing. A source
// must outlive every object that reads it.

#pragma once

#include <cstdint>

namespace tarvik::helpers {

class TickSource {
 public:
  [[nodiscard]] virtual uint64_t Now() const noexcept = 0;

 protected:
  ~TickSource() = default;
};

// The one source over the system's counter; it lives as long as the module.
[[nodiscard]] TickSource& SystemTickSource() noexcept;

}  // namespace tarvik::helpers
