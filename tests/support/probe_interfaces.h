// probe_interfaces.h - two small interfaces that the object-model tests, the probe module and the
// benchmarks implement.

#pragma once

#include "oru/iobject.h"

namespace oru_test {

struct IProbeA : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e570001;
  virtual int A() = 0;

 protected:
  ~IProbeA() = default;
};

struct IProbeB : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e570002;
  virtual int B() = 0;

 protected:
  ~IProbeB() = default;
};

constexpr oru::iid_t kUnknownIid = 0x7e57ffff;

}  // namespace oru_test
