// counting_locator.h - a service locator that counts its requests and fails the first ones.
//
// Answers requests for one interface id with one object; the first `failures` requests (and
// every request for another id) fail with the code set. A failing answer can also hand out the
// object, as a broken locator may: whoever asked must then release it. Counts every request and
// its own live references, so a test sees whether a holder asked again or kept it.
// Thread safety: GetInterface and the counters may be used from any thread; configure it
// before it is handed out.

#pragma once

#include <atomic>

#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/result.h"

namespace oru_test {

class CountingLocator final : public oru::IServiceLocator {
 public:
  CountingLocator(oru::iid_t iid, oru::IObject* object) : iid_(iid), object_(object) {}
  CountingLocator(const CountingLocator&) = delete;
  CountingLocator& operator=(const CountingLocator&) = delete;

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }  // lives on the test's stack
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    if (iid != 0 && iid != kIid) return oru::kResultInterfaceNotSupported;
    AddRef();
    *out = static_cast<oru::IServiceLocator*>(this);
    return oru::kResultNoError;
  }
  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t /*key*/, void** out) override {
    const int request = ++requests_;
    if (iid != iid_) return failure_code_;
    if (request <= failures_) {
      if (with_object_) (void)object_->QueryInterface(iid, out);
      return failure_code_;
    }
    return object_->QueryInterface(iid, out);
  }

  // With with_object, each of these failures hands out a reference to the object as well.
  void FailFirst(int failures, oru::ResultCode code, bool with_object = false) {
    failures_ = failures;
    failure_code_ = code;
    with_object_ = with_object;
  }
  int Requests() const { return requests_.load(); }
  // References held by others than the test itself.
  uint32_t Holders() const { return refs_.load() - 1; }

 private:
  std::atomic<uint32_t> refs_{1};
  std::atomic<int> requests_{0};
  int failures_ = 0;
  oru::ResultCode failure_code_ = oru::kResultNotFound;
  bool with_object_ = false;
  oru::iid_t iid_;
  oru::objptr_t<oru::IObject> object_;
};

}  // namespace oru_test
