// recording_filter.h - a settings filter for tests: logs its calls, adds its step to the x of an
// oru_test::Point, answers a chosen code and may run an action while it is called.
//
// Counts its references from 0 and never deletes itself (StackObject). From storage it adds its
// step to the settings' x; to storage it sets the target's x to the source's x plus the target's
// own x plus its step, so a test sees both what a filter got and what the ones before it did.
// One thread at a time.

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "oru/result.h"
#include "tarvik/service_manager/isettings_filter.h"
#include "tests/support/described_samples.h"
#include "tests/support/stack_object.h"

namespace oru_test {

class RecordingFilter final : public StackObject<tarvik::service_manager::ISettingsFilterCallback> {
 public:
  RecordingFilter(std::string name, std::vector<std::string>* log, int32_t step = 1,
                  oru::ResultCode answer = oru::kResultNoError)
      : name_(std::move(name)), log_(log), step_(step), answer_(answer) {}

  oru::ResultCode ApplyFromStorageFilter(const oru::types::wstring_t& name,
                                         oru::anydescrptr_holder_t<>& settings) override {
    Record(name);
    if (auto* point = static_cast<Point*>(settings.object())) point->x += step_;
    return answer_;
  }
  oru::ResultCode ApplyToStorageFilter(const oru::types::wstring_t& name,
                                       const oru::anydescrptr_holder_t<>& source,
                                       oru::anydescrptr_holder_t<>& target) override {
    Record(name);
    const auto* from = static_cast<const Point*>(source.object());
    auto* to = static_cast<Point*>(target.object());
    if (from && to) to->x = from->x + to->x + step_;
    return answer_;
  }

  std::function<void()> on_call;

 private:
  void Record(const oru::types::wstring_t& name) {
    if (log_) log_->push_back(name_ + "(" + std::string(name.begin(), name.end()) + ")");
    if (on_call) on_call();
  }

  std::string name_;
  std::vector<std::string>* log_;
  int32_t step_;
  oru::ResultCode answer_;
};

}  // namespace oru_test
