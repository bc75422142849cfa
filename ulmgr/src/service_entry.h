// service_entry.h - ServiceEntry, one configured service of the service database.
//
// An entry keeps the service's key (fixed for its life) and its description, handler, personal
// locator, component and running singleton (its live-service record). An update swaps the
// content of two entries (SwapContentUnlocked): the entry that clients and lists hold keeps its
// identity, key, locks and pin count, and takes the other's description and instance. An entry
// lives while a list snapshot, a caller, the garbage list or an exception holds it; its
// destruction first cuts its personal locator's proxy off the service manager, then destroys
// the live record (which releases the instance).
//
// Thread safety: Key, the pin count and the locks may be used from any thread. lock_ (an
// RWLock, through oru::lock_traits) guards everything else: read it under a read or write
// level, change it under the write level. A thread that holds a read level must not ask for
// the write level. collection_lock_ is the entry's critical section: the updater's commit
// enters it before it write-locks the entry, the collector only try-enters it. The service
// lists read the name and the component of the entries in their snapshots under the list's own
// critical section or, for the index, while they build it; a content swap holds that critical
// section too (ServiceList::SwapContent).
// Ownership: counted (count 0 until the creator's first AddRef), on the general heap; owns its
// live record and holds its component, handler and proxy.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "helpers/common/memory_label.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/sync/rw_lock.h"
#include "oru/trace_stream.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "platform/critical_section.h"
#include "platform/thread_annotations.h"
#include "ulm/iservice_handler.h"
#include "ulmgr/src/component.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/live_service.h"
#include "ulmgr/src/object_proxy_base.h"

namespace ulm::detail {

// The entry's only interface, answered for interface id 0 alone.
struct IServiceEntry : oru::IObject {
 protected:
  ~IServiceEntry() = default;
};

using PersonalLocatorProxy = tarvik::helpers::ObjectProxyBase<oru::IServiceLocator>;

class ServiceEntry final : public tag<0x53564345>,  // 'SVCE'
                           public oru::SimpleObjectBase<oru::NoServiceStrategy, IServiceEntry> {
 public:
  using KeyList = oru::types::vector_t<uint32_t>;

  struct Description {
    oru::types::wstring_t name;
    oru::types::string_t tracer_prefix;
    bool prototype = false;
    bool autostart = false;
    int32_t timeout = 0;
    KeyList dependency_keys;
  };

  // Takes the description, references the component (may be null). The entry lock is made
  // here; when its semaphores cannot be made the entry still works until a lock operation has
  // to wait, which then fails.
  ServiceEntry(oru::service_key_t key, Description description, Component* component);
  ~ServiceEntry() override;

  oru::service_key_t Key() const noexcept { return key_; }
  oru::RWLock& Lock() ORU_RETURN_CAPABILITY(lock_) { return lock_; }
  platform::CriticalSection& CollectionLock() noexcept { return collection_lock_; }
  std::atomic<int32_t>& PinCount() noexcept { return pin_count_; }

  const oru::types::wstring_t& NameUnlocked() const ORU_REQUIRES_SHARED(lock_) { return name_; }
  // The name and key for a trace (oru::TraceStream writes it); valid while the lock is held.
  oru::ServiceId TraceIdUnlocked() const ORU_REQUIRES_SHARED(lock_) { return {&name_, key_}; }
  const oru::types::string_t& TracerPrefixUnlocked() const ORU_REQUIRES_SHARED(lock_) {
    return tracer_prefix_;
  }
  bool IsPrototypeUnlocked() const ORU_REQUIRES_SHARED(lock_) { return prototype_; }
  bool IsAutostartUnlocked() const ORU_REQUIRES_SHARED(lock_) { return autostart_; }
  int32_t TimeoutUnlocked() const ORU_REQUIRES_SHARED(lock_) { return timeout_; }
  const KeyList& DependencyKeysUnlocked() const ORU_REQUIRES_SHARED(lock_) {
    return dependency_keys_;
  }
  Component* ComponentUnlocked() const ORU_REQUIRES_SHARED(lock_) { return component_.get(); }
  // Moves the component out: an entry retired by an update gives its component away, so that the
  // replaced class no longer counts as configured.
  [[nodiscard]] oru::objptr_t<Component> TakeComponentUnlocked() ORU_REQUIRES(lock_) {
    return std::move(component_);
  }
  ulm::IServiceHandler* HandlerUnlocked() const ORU_REQUIRES_SHARED(lock_) {
    return handler_.get();
  }
  PersonalLocatorProxy* PersonalLocatorUnlocked() const ORU_REQUIRES_SHARED(lock_) {
    return personal_locator_.get();
  }
  LiveService* LiveUnlocked() const ORU_REQUIRES_SHARED(lock_) { return live_.get(); }

  // Puts the handler in (null clears it) and hands the former one to the caller.
  [[nodiscard]] oru::objptr_t<ulm::IServiceHandler> ExchangeHandlerUnlocked(
      oru::objptr_t<ulm::IServiceHandler> handler) ORU_REQUIRES(lock_);
  void SetPersonalLocatorUnlocked(oru::objptr_t<PersonalLocatorProxy> proxy) ORU_REQUIRES(lock_);
  [[nodiscard]] std::unique_ptr<LiveService> TakeLiveUnlocked() ORU_REQUIRES(lock_);
  void SetLiveUnlocked(std::unique_ptr<LiveService> live) ORU_REQUIRES(lock_);

  // Exchanges name, tracer prefix, both flags, timeout, dependency keys, personal locator,
  // handler, component and live record with the other entry; keys, locks, pin counts and
  // critical sections stay. Both entries' write locks must be held.
  void SwapContentUnlocked(ServiceEntry& other) ORU_REQUIRES(lock_, other.lock_);

  // "{" + the name as narrow text + "}", or the key as "{%.8x}" when the name is empty.
  [[nodiscard]] oru::types::string_t GetTraceNameUnlocked() const ORU_REQUIRES_SHARED(lock_);

  // For the service lists only (see the top of this file).
  const oru::types::wstring_t& NameForList() const ORU_NO_THREAD_SAFETY_ANALYSIS { return name_; }
  Component* ComponentForList() const ORU_NO_THREAD_SAFETY_ANALYSIS { return component_.get(); }

 private:
  // Declared so that they go in the order the entry's destruction needs (the live record
  // first, the name last).
  const oru::service_key_t key_;
  oru::types::wstring_t name_ ORU_GUARDED_BY(lock_);
  oru::types::string_t tracer_prefix_ ORU_GUARDED_BY(lock_);
  bool prototype_ ORU_GUARDED_BY(lock_);
  bool autostart_ ORU_GUARDED_BY(lock_);
  int32_t timeout_ ORU_GUARDED_BY(lock_);
  KeyList dependency_keys_ ORU_GUARDED_BY(lock_);
  oru::objptr_t<PersonalLocatorProxy> personal_locator_ ORU_GUARDED_BY(lock_);
  oru::objptr_t<ulm::IServiceHandler> handler_ ORU_GUARDED_BY(lock_);
  oru::RWLock lock_;
  oru::objptr_t<Component> component_ ORU_GUARDED_BY(lock_);
  platform::CriticalSection collection_lock_;
  std::unique_ptr<LiveService> live_ ORU_GUARDED_BY(lock_);
  std::atomic<int32_t> pin_count_{0};
};

// A new entry from a configuration record: its name, key, tracer prefix, both flags, timeout
// and a copy of its dependency keys, with key 0 appended when the record's dependencies are
// switched off. Returned referenced.
[[nodiscard]] oru::objptr_t<ServiceEntry> CreateServiceEntry(const ComponentRecord& record,
                                                             Component* component);

// How traces name a service: "{" + the name as narrow text + "}", or the key as "{%.8x}" when
// the name is empty.
[[nodiscard]] oru::types::string_t ServiceTraceName(const oru::types::wstring_t& name,
                                                    oru::service_key_t key);

}  // namespace ulm::detail
