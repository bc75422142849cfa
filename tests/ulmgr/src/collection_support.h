// collection_support.h - what the tests of the collection of unused services and of weak
// pointers share: services that may hold another service until they go and log their end, a
// database host with a clock that moves only when told, and a service manager host.
//
// Thread safety: the log is guarded by its mutex; the rest is used by one test thread, except
// where a concurrency test says otherwise.

#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "oru/iobject_factory.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "tests/support/manual_ticks.h"
#include "tests/support/probe_interfaces.h"
#include "tests/ulmgr/src/creation_support.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace oru_test {

// The names of the services that went, in the order they went.
struct EndLog {
  void Note(const std::string& name);
  std::vector<std::string> Names();

  std::mutex mutex;
  std::vector<std::string> names;
};

// Makes services that answer IProbeA (their serial number, from 1) and IProbeB; each one holds
// the service with the hold key (0: none), asked for through the locator given, from its
// creation until it goes, and asks for the service with the end key (0: none) as it goes. With
// storage set it holds its persistent storage from its personal locator, and IProbeB answers
// the storage's reference count.
class HolderFactory final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IObjectFactory> {
 public:
  HolderFactory(std::string name, EndLog* log, oru::IServiceLocator* source,
                oru::service_key_t hold = 0, oru::service_key_t at_end = 0, bool storage = false)
      : name_(std::move(name)),
        log_(log),
        source_(source),
        hold_(hold),
        at_end_(at_end),
        storage_(storage) {}
  oru::ResultCode CreateInstance(oru::IServiceLocator* locator, oru::iid_t iid,
                                 void** out) override;

  const std::string& Name() const noexcept { return name_; }
  EndLog* Log() const noexcept { return log_; }
  oru::IServiceLocator* Source() const noexcept { return source_; }
  oru::service_key_t Hold() const noexcept { return hold_; }
  oru::service_key_t AtEnd() const noexcept { return at_end_; }
  bool Storage() const noexcept { return storage_; }
  std::atomic<int> made{0};

 private:
  std::string name_;
  EndLog* log_;
  oru::IServiceLocator* source_;
  oru::service_key_t hold_;
  oru::service_key_t at_end_;
  bool storage_;
};

// A service registered with its own factory and class id: the key, the name, the timeout, the
// flags of tarvik::config::ServiceInfo, the key of the service it holds and of the one it asks
// for as it goes, and whether it holds its persistent storage.
struct ServiceSpec {
  oru::service_key_t key;
  const char* name;
  int32_t timeout = 0;
  oru::service_key_t hold = 0;
  uint32_t flags = 0;
  oru::service_key_t at_end = 0;
  bool storage = false;
};

// Registers the service in the database; the factory is kept by the caller's list.
void AddService(ulm::detail::Database& database, oru::IServiceLocator* source, EndLog* log,
                const ServiceSpec& spec, std::vector<oru::objptr_t<HolderFactory>>* factories);

// A database host (CreationHost) whose clock is a ManualTicks.
struct CollectionHost {
  CollectionHost();

  void Add(const ServiceSpec& spec) {
    AddService(base.database, &base.locator, &log, spec, &factories);
  }
  void Advance(uint64_t seconds) { ticks.Advance(seconds * ManualTicks::kPerSecond); }
  void Run(bool aggressive = false);
  // The service's instance, created when needed, with a reference for the caller.
  oru::objptr_t<IProbeA> Get(oru::service_key_t key) { return base.Get<IProbeA>(key); }

  ManualTicks ticks;  // first: the database reads it until it goes
  EndLog log;
  CreationHost base;
  std::vector<oru::objptr_t<HolderFactory>> factories;
};

// A service manager over a DatabaseLocator, linked to its zombie as its initialisation would
// leave it (without a module manager or configuration files).
struct CollectingManager {
  CollectingManager();
  ~CollectingManager() { Destroy(); }

  // Lets the manager go (shut down first when the test has not): the host stays.
  void Destroy();

  ulm::detail::Database& Db() { return manager->GetDatabase(); }
  void Add(const ServiceSpec& spec) { AddService(Db(), &locator, &log, spec, &factories); }
  // The service's instance as the database hands it out, or null.
  oru::objptr_t<IProbeA> Get(oru::service_key_t key) {
    oru::objptr_t<IProbeA> out;
    (void)locator.GetInterface(IProbeA::kIid, key, out.put_void());
    return out;
  }
  oru::objptr_t<oru::IWeakServicePtr> Weak(oru::service_key_t key, bool pin = false,
                                           oru::iid_t iid = IProbeA::kIid);
  // The weak pointer's instance, or null (the code goes into *code when given).
  static oru::objptr_t<IProbeA> Lock(oru::IWeakServicePtr* weak, oru::ResultCode* code = nullptr);
  std::vector<std::string> Texts(uint32_t level, const std::string& prefix) const {
    return host.Texts(level, prefix);
  }

  ManualTicks ticks;
  EndLog log;
  UlmHost host;
  DatabaseLocator locator{host};
  ulm::detail::ULMgr_Impl::Self* manager = nullptr;
  std::vector<oru::objptr_t<HolderFactory>> factories;
};

}  // namespace oru_test
