// settings_manager.h - the settings manager: services' settings, factory settings and settings
// levels over the settings storage, behind a write-back cache.
//
// Current settings go through the cache (settings_cache.h); a change arms the host timer
// (oru::ITimer from the locator, asked anew each time) to flush the cache after the flush delay,
// and the destructor flushes what is still pending. With a delay of 0 nothing is ever written.
// When the locator has no timer, the first change disables the timer for good and changes
// reach the storage only at destruction. Factory settings and levels are read straight from the
// storage. Every interface method turns an exception into its code after one record on the
// manager's tracer with the method's prefix ("SettingsManager::SetSettings: " ...).
//
// Thread safety: every member may be called from any thread. lock_ serialises the cache and the
// key buffer; the flush runs on the timer's thread under it; the timer is armed after lock_ is
// released.
// The pending runs reach the manager through gate_ (flush_gate.h), which the destructor closes
// before its own flush, so a run never outlives the manager.
// Ownership: a counted object (oru::SimpleObjectBase, general heap) that keeps its locator with
// its allocator and tracer; holds the cache and shares the gate with the pending runnables.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kvs/key_value_database.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "settings_manager/source/flush_gate.h"
#include "settings_manager/source/settings_cache.h"
#include "tarvik/settings_manager/ifactory_settings_provider.h"
#include "tarvik/settings_manager/isettings_manager.h"

namespace tarvik::settings_manager {

class SettingsManager final
    : public oru::SimpleObjectBase<oru::StoreServiceStrategy, ISettingsManager,
                                   IFactorySettingsProvider> {
 public:
  // Throws what the strategy and the cache throw (a locator without an allocator, a tracer, an
  // XML storage factory or a serializer).
  SettingsManager(oru::IServiceLocator* locator, kvs::KeyValueDatabase* database,
                  uint32_t flush_delay_ms);
  ~SettingsManager() override;

  oru::ResultCode SetSettings(const oru::types::wstring_t& name,
                              const oru::anydescrptr_holder_t<>& settings) noexcept override;
  oru::ResultCode GetSettings(const oru::types::wstring_t& name,
                              oru::anydescrptr_holder_t<>* settings) noexcept override;
  oru::ResultCode UnusedSlot5() noexcept override;
  oru::ResultCode UnusedSlot6() noexcept override;

  oru::ResultCode GetFactorySettings(const oru::types::wstring_t& name,
                                     oru::anydescrptr_holder_t<>* settings) noexcept override;
  oru::ResultCode AdjustSettingsToLevel(const oru::types::wstring_t& name, uint32_t level,
                                        oru::anydescrptr_holder_t<>* settings) noexcept override;

  // Writes the dirty settings in one transaction; a failure is traced and dropped. Takes lock_.
  void FlushStorage() noexcept ORU_EXCLUDES(lock_);

 private:
  // Sets the host timer for a flush after the delay; throws when the timer refuses.
  void ArmFlushTimer() ORU_EXCLUDES(lock_);

  SettingsCache cache_ ORU_GUARDED_BY(lock_);
  platform::CriticalSection lock_;
  oru::types::string_t key_ ORU_GUARDED_BY(lock_);  // the record name of the call in progress
  std::atomic<bool> timer_enabled_;
  const uint32_t flush_delay_ms_;
  const std::shared_ptr<FlushGate> gate_;
};

}  // namespace tarvik::settings_manager
