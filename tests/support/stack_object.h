// stack_object.h - the three IObject operations of a test object that lives on the stack.
//
// StackObject<I> counts its references from 0 and never deletes itself, so that a test can check
// that every reference taken was given back; it answers interface id 0 and I::kIid. An optional
// action runs when the count comes back to 0 (for example to look at a lock from another
// thread). The count may be changed from any thread; the action belongs to the test.

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "oru/iobject.h"
#include "oru/result.h"

namespace oru_test {

template <class I>
class StackObject : public I {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0 && on_last_release) on_last_release();
    return left;
  }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    if (iid != 0 && iid != I::kIid) {
      *out = nullptr;
      return oru::kResultInterfaceNotSupported;
    }
    AddRef();
    *out = static_cast<I*>(this);
    return oru::kResultNoError;
  }

  uint32_t refs() const { return refs_.load(); }

  std::function<void()> on_last_release;

 protected:
  ~StackObject() = default;

 private:
  std::atomic<uint32_t> refs_{0};
};

}  // namespace oru_test
