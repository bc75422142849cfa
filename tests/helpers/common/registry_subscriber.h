// registry_subscriber.h - subscribers for the tests of the demultiplexor registry: a small
// interface, a stack object that logs its calls and counts its references, and a probe that tells
// whether the registry's lock is free while a subscriber runs.
//
// A Subscriber counts its references from 0 and never deletes itself (StackObject). Its log and
// its actions belong to the thread that runs the calls, unless a test says otherwise.

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helpers/common/demultiplexor_registry.h"
#include "oru/iobject.h"
#include "oru/result.h"
#include "tests/support/stack_object.h"

namespace oru_test {

struct ISubscriber : oru::IObject {
  static constexpr oru::iid_t kIid = 0x7e5d0001;
  virtual oru::ResultCode Notify() = 0;

 protected:
  ~ISubscriber() = default;
};

class Subscriber final : public StackObject<ISubscriber> {
 public:
  explicit Subscriber(std::string name = {}, std::vector<std::string>* log = nullptr,
                      oru::ResultCode answer = oru::kResultNoError)
      : name_(std::move(name)), log_(log), answer_(answer) {}

  oru::ResultCode Notify() override {
    calls_.fetch_add(1, std::memory_order_relaxed);
    if (log_) log_->push_back(name_);
    if (on_call) on_call();
    return answer_;
  }

  uint32_t calls() const { return calls_.load(); }

  std::function<void()> on_call;

 private:
  std::string name_;
  std::vector<std::string>* log_;
  oru::ResultCode answer_;
  std::atomic<uint32_t> calls_{0};
};

// Takes a snapshot of the registry on a thread of its own. Started from inside a subscriber's
// call (or release), it finishes only when the registry's lock is free. The thread is joined
// when the probe goes, after the call has returned.
template <class Registry>
class LockProbe {
 public:
  explicit LockProbe(Registry& registry) : registry_(registry) {}
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;
  ~LockProbe() {
    if (thread_.joinable()) thread_.join();
  }

  // Starts the snapshot and waits a bounded time for it; false when the lock stayed held. A held
  // lock makes the test fail rather than hang: the snapshot completes once the call returns.
  bool SnapshotCompletes() {
    thread_ = std::thread([this] {
      typename Registry::SubscriberList out;
      registry_.Snapshot(oru::types::wstring_t(u"probe"), out);
      done_.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done_.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    return done_.load();
  }

 private:
  Registry& registry_;
  std::thread thread_;
  std::atomic<bool> done_{false};
};

}  // namespace oru_test
