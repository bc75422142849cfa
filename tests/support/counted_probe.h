// counted_probe.h - an IObject that only counts its references, for balance checks.
//
// Starts at 0 references and never deletes itself; tests keep it on the stack and check that
// every operation that took a reference gave it back.

#pragma once

#include <atomic>
#include <cstdint>

#include "oru/iobject.h"
#include "oru/result.h"

namespace oru_test {

class CountedProbe final : public oru::IObject {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    if (iid != 0) {
      *out = nullptr;
      return oru::kResultInterfaceNotSupported;
    }
    AddRef();
    *out = static_cast<oru::IObject*>(this);
    return oru::kResultNoError;
  }
  uint32_t refs() const { return refs_.load(); }

 private:
  std::atomic<uint32_t> refs_{0};
};

}  // namespace oru_test
