// counting_locator.h - a service locator that counts its requests and fails the first ones.
//
// Answers requests for one interface id with one object; the first `failures` requests (and
// every request for another id) fail with the code set. Counts every request and its own live
// references, so a test sees whether a holder asked again or kept it.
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
    if (iid != iid_ || request <= failures_) return failure_code_;
    return object_->QueryInterface(iid, out);
  }

  void FailFirst(int failures, oru::ResultCode code) {
    failures_ = failures;
    failure_code_ = code;
  }
  int Requests() const { return requests_.load(); }
  // References held by others than the test itself.
  uint32_t Holders() const { return refs_.load() - 1; }

 private:
  std::atomic<uint32_t> refs_{1};
  std::atomic<int> requests_{0};
  int failures_ = 0;
  oru::ResultCode failure_code_ = oru::kResultNotFound;
  oru::iid_t iid_;
  oru::objptr_t<oru::IObject> object_;
};

}  // namespace oru_test
