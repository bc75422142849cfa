// function_runnable.h - an oru::IRunnable over a std::function, for tests of whoever runs them.
//
// Counts its runs and its live references; the function may be replaced before it runs.
// Thread safety: Run and the counters may be used from any thread; set the function before the
// runnable is handed to a runner.

#pragma once

#include <atomic>
#include <functional>

#include "oru/irunnable.h"
#include "oru/objptr.h"
#include "oru/result.h"

namespace oru_test {

class FunctionRunnable final : public oru::IRunnable {
 public:
  static oru::objptr_t<FunctionRunnable> Create(std::function<oru::ResultCode()> body = {}) {
    return oru::objptr_t<FunctionRunnable>::attach(new FunctionRunnable(std::move(body)));
  }

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    if (iid == 0 || iid == oru::IRunnable::kIid) {
      *out = static_cast<oru::IRunnable*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }
  oru::ResultCode Run() override {
    ++runs_;
    return body_ ? body_() : 0;
  }

  int Runs() const { return runs_.load(); }
  uint32_t Refs() const { return refs_.load(); }

 private:
  explicit FunctionRunnable(std::function<oru::ResultCode()> body) : body_(std::move(body)) {}
  ~FunctionRunnable() = default;

  std::atomic<uint32_t> refs_{1};
  std::atomic<int> runs_{0};
  std::function<oru::ResultCode()> body_;
};

}  // namespace oru_test
