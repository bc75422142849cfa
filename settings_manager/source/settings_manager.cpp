// settings_manager.cpp - the settings manager's operations, its flush timer and its final flush.

#include "settings_manager/source/settings_manager.h"

#include "helpers/common/exception.h"
#include "oru/catch_all.h"
#include "oru/itimer.h"
#include "oru/program_result_codes.h"
#include "oru/result.h"
#include "oru/runnable_adapter.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "settings_manager/source/settings_keys.h"
#include "settings_manager/source/settings_source.h"

namespace tarvik::settings_manager {

// Serves settings requests from a write-back cache and moves changes to storage later. Each
// operation takes lock_, builds the record name in the shared key_ buffer and calls cache_; a
// change made through SetSettings then arms the host timer once the lock is released. The timer's
// run comes back through gate_ to the manager, and FlushStorage writes the dirty items under the
// same lock. Destruction closes the gate first and then flushes what is left.
SettingsManager::SettingsManager(oru::IServiceLocator* locator, kvs::KeyValueDatabase* database,
                                 uint32_t flush_delay_ms)
    : SimpleObjectBase(locator),
      cache_(locator, database, GetAllocator()),
      timer_enabled_(flush_delay_ms != 0),
      flush_delay_ms_(flush_delay_ms),
      gate_(std::make_shared<FlushGate>(this)) {}

SettingsManager::~SettingsManager() {
  // A run that the timer still holds must find the manager gone, and one in progress ends first.
  gate_->Close();
  // Tests the delay and not timer_enabled_: that flag also turns false when the locator has no
  // timer, and then this flush is the one that must write the changes.
  if (flush_delay_ms_ != 0) FlushStorage();
}

// The inner scope ends the lock before the timer is armed, so no call to the host timer is made
// while lock_ is held. Setting equal settings again returns 0 without arming the timer.
oru::ResultCode SettingsManager::SetSettings(const oru::types::wstring_t& name,
                                             const oru::anydescrptr_holder_t<>& settings) noexcept {
  try {
    if (settings.empty()) return oru::kResultInvalidArgument;
    bool changed = false;
    {
      oru::ScopedCriticalSection lock(lock_);
      SettingsKey(name, key_);
      changed = cache_.Set(key_, settings);
    }
    // If arming throws, the caller gets the failure code although the new settings are already
    // cached and dirty; a later flush still writes them.
    if (changed && timer_enabled_.load()) ArmFlushTimer();
    return 0;
  } catch (...) {
    return oru::ManageObjectException(this, "SettingsManager::SetSettings: ");
  }
}

// On success the caller gets a clone, so changing it does not alter the cached settings. A name
// with no record yields the not-found code, not an exception.
oru::ResultCode SettingsManager::GetSettings(const oru::types::wstring_t& name,
                                             oru::anydescrptr_holder_t<>* settings) noexcept {
  try {
    if (!settings) return oru::kResultInvalidArgument;
    oru::ScopedCriticalSection lock(lock_);
    SettingsKey(name, key_);
    if (!cache_.Get(key_, settings)) return helpers::SettingsManagerSettingsNotFound;
    return 0;
  } catch (...) {
    return oru::ManageObjectException(this, "SettingsManager::GetSettings: ");
  }
}

oru::ResultCode SettingsManager::UnusedSlot5() noexcept {
  return oru::kResultNotImplemented;
}

oru::ResultCode SettingsManager::UnusedSlot6() noexcept {
  return oru::kResultNotImplemented;
}

oru::ResultCode SettingsManager::GetFactorySettings(
    const oru::types::wstring_t& name, oru::anydescrptr_holder_t<>* settings) noexcept {
  try {
    if (!settings) return oru::kResultInvalidArgument;
    // The cache keeps no copy of factory settings, but the lock is still needed: key_ and the
    // database are shared with the other operations and the flush.
    oru::ScopedCriticalSection lock(lock_);
    FactorySettingsKey(name, key_);
    if (!cache_.LoadSection(key_, *settings)) {
      return helpers::SettingsManagerSettingsNotFound;
    }
    return 0;
  } catch (...) {
    return oru::ManageObjectException(this, "SettingsManager::GetFactorySettings: ");
  }
}

// Level 3, for example, loads "/settings_level_0" and then "/settings_level_3" into the same
// holder, so the later record is applied to the result of the first. The call returns 0 even when
// neither record exists. If the second load throws, what level 0 changed stays in the caller's
// holder.
oru::ResultCode SettingsManager::AdjustSettingsToLevel(
    const oru::types::wstring_t& name, uint32_t level,
    oru::anydescrptr_holder_t<>* settings) noexcept {
  try {
    if (!settings) return oru::kResultInvalidArgument;
    oru::ScopedCriticalSection lock(lock_);
    // Level 0 first, then the level asked for over it; an absent record changes nothing.
    SettingsLevelKey(name, 0, key_);
    (void)cache_.LoadSection(key_, *settings);
    // Level 0 has been loaded by now; without this test its record would be read twice.
    if (level != 0) {
      SettingsLevelKey(name, level, key_);
      (void)cache_.LoadSection(key_, *settings);
    }
    return 0;
  } catch (...) {
    return oru::ManageObjectException(this, "SettingsManager::AdjustSettingsToLevel: ");
  }
}

// Must not let an exception out, since the destructor calls it. After a failure the items stay
// dirty in the cache and go out with the next flush.
void SettingsManager::FlushStorage() noexcept {
  try {
    oru::ScopedCriticalSection lock(lock_);
    cache_.Flush();
  } catch (...) {
    (void)oru::ManageObjectException(this, "SettingsManager::FlushStorage: ");
  }
}

void SettingsManager::ArmFlushTimer() {
  oru::objptr_t<oru::ITimer> timer;
  if (oru::Failed(GetServiceLocator()->GetInterface(oru::ITimer::kIid, 0, timer.put_void()))) {
    timer.reset();
  }
  // Covers both a refused request and one that succeeded without handing out a timer.
  if (!timer) {
    oru::Trace(GetTracer(), oru::kTraceWarning,
               "[perf] Can't set flush timer: oru::ITimer is not supported (settings will be "
               "flushed only at shutdown)");
    // Nothing sets the flag back to true, so later changes skip this method and the warning is not
    // repeated for each of them. It is atomic because it is read and written outside lock_.
    timer_enabled_ = false;
    return;
  }
  oru::Trace(GetTracer(), oru::kTraceParameter,
             "[perf] Reset settings storage flush timer (current time + ", flush_delay_ms_, " ms)");
  // The runnable captures the shared gate, not the manager. It may outlive the manager in the
  // timer's hands and then still has a valid, closed gate to call.
  const std::shared_ptr<FlushGate> gate = gate_;
  const oru::objptr_t<oru::IRunnable> runnable = oru::detail::MakeRunnable([gate] { gate->Run(); });
  const oru::ResultCode set = timer->Set(runnable.get(), flush_delay_ms_);
  if (oru::Failed(set)) {
    helpers::Exception error(u"Can't set settings storage flush timer: oru::ITimer::Set", set);
    error.SetLocation(detail::kSettingsManagerSource, detail::kSetTimerLine);
    throw error;
  }
}

}  // namespace tarvik::settings_manager
