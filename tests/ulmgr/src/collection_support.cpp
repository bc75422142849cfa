// collection_support.cpp - holder services, their factory, and the two hosts.

#include "tests/ulmgr/src/collection_support.h"

#include <stdexcept>
#include <utility>

#include "oru/interface_list.h"
#include "oru/ipersistent_storage.h"
#include "oru/object.h"
#include "oru/result.h"
#include "tarvik/config/service_info.h"
#include "ulmgr/src/service_garbage_collector.h"

namespace oru_test {

namespace {

// Makes services whose creation and end can be followed, and puts hosts with a manual clock around
// them. CreateInstance leaves its factory in this variable because the constructor of
// HolderService receives only a locator; being thread-local, it keeps creations on different
// threads apart. The service then reads its keys, source and log from that factory until it ends.
// AddService ties a factory, a class id and a service record to one key in the database of either
// host.
thread_local HolderFactory* t_next_factory = nullptr;

class HolderService : public IProbeA,
                      public IProbeB,
                      public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA, IProbeB>;

  // The counter is raised before it is read, so the first service of a factory gets serial 1.
  explicit HolderService(oru::IServiceLocator* locator)
      : ObjectRootEx(locator), factory_(t_next_factory), serial_(++factory_->made) {}
  ~HolderService() {
    held_.reset();  // before the note: what it held goes first in the log
    // The answer is ignored and the reference obtained goes at the end of this block, before the
    // name is noted.
    if (factory_->AtEnd() != 0) {
      oru::objptr_t<oru::IObject> asked;
      (void)factory_->Source()->GetInterface(IProbeA::kIid, factory_->AtEnd(), asked.put_void());
    }
    factory_->Log()->Note(factory_->Name());
  }

  // A failure to get the storage or the held service becomes the result of the construction. The
  // storage comes from the service's own locator, the held service from the factory's source.
  oru::ResultCode FinalConstruct() {
    if (factory_->Storage()) {
      const oru::ResultCode code =
          GetServiceLocator()->GetInterface(oru::IPersistentStorage::kIid, 0, storage_.put_void());
      if (oru::Failed(code)) return code;
    }
    if (factory_->Hold() == 0) return oru::kResultNoError;
    return factory_->Source()->GetInterface(IProbeA::kIid, factory_->Hold(), held_.put_void());
  }
  int A() override { return serial_; }
  // Reads the count without changing it: with this service as the only holder, AddRef makes 2 and
  // Release answers 1.
  int B() override {
    if (!storage_) return 0;
    storage_->AddRef();
    return static_cast<int>(storage_->Release());
  }

 private:
  // A plain pointer without a reference: the factory must outlive its services, whose destructors
  // still use it.
  HolderFactory* factory_;
  int serial_;
  oru::objptr_t<oru::IObject> held_;
  // Released after the destructor's body, and so after the name is in the log.
  oru::objptr_t<oru::IPersistentStorage> storage_;
};

}  // namespace

void EndLog::Note(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex);
  names.push_back(name);
}

std::vector<std::string> EndLog::Names() {
  std::lock_guard<std::mutex> lock(mutex);
  return names;
}

oru::ResultCode HolderFactory::CreateInstance(oru::IServiceLocator* locator, oru::iid_t iid,
                                              void** out) {
  // Creating a held service may overwrite this on the same thread; that does no harm, since the
  // outer constructor has already taken its copy.
  t_next_factory = this;
  return oru::LocatorObjectFactory::CreateInstance<HolderService>(locator, iid, out);
}

void AddService(ulm::detail::Database& database, oru::IServiceLocator* source, EndLog* log,
                const ServiceSpec& spec, std::vector<oru::objptr_t<HolderFactory>>* factories) {
  oru::objptr_t<HolderFactory> factory(
      new HolderFactory(spec.name, log, source, spec.hold, spec.at_end, spec.storage));
  // Distinct keys give distinct class ids: key 5 becomes 0x7e5c1005.
  const oru::clsid_t clsid = 0x7e5c1000 + spec.key;
  database.RegisterFactory(clsid, factory.get());
  tarvik::config::ServiceInfo info;
  info.key = spec.key;
  info.clsid = clsid;
  const std::string name(spec.name);
  info.name = oru::types::wstring_t(std::u16string(name.begin(), name.end()).c_str());
  info.flags = spec.flags;
  info.timeout = spec.timeout;
  database.RegisterServiceInfo(info);
  factories->push_back(std::move(factory));
}

CollectionHost::CollectionHost() {
  base.database.SetTickSource(ticks);
}

void CollectionHost::Run(bool aggressive) {
  ulm::detail::ServiceGarbageCollector::Run(base.database, aggressive);
}

CollectingManager::CollectingManager() {
  if (oru::Failed(
          oru::LocatorObjectFactory::CreateObject<ulm::detail::ULMgr_Impl>(&manager, &locator))) {
    throw std::runtime_error("no service manager");
  }
  Db().SetTickSource(ticks);
  // The database lives inside the manager, so the locator can be given it only once the manager
  // exists.
  locator.SetDatabase(&Db());
  Db().SetPersonalLocatorFactory(&locator);
  manager->GetZombie().SetManager(manager);
}

void CollectingManager::Destroy() {
  // Makes a second call harmless, as when a test calls Destroy and the destructor follows.
  if (!manager) return;
  // Detached first, so that the locator keeps no pointer to a database that goes with the manager.
  locator.SetDatabase(nullptr);
  manager->Release();
  manager = nullptr;
}

oru::objptr_t<oru::IWeakServicePtr> CollectingManager::Weak(oru::service_key_t key, bool pin,
                                                            oru::iid_t iid) {
  oru::objptr_t<oru::IWeakServicePtr> weak;
  (void)manager->CreateWeakPtr(iid, key, weak.put(), pin);
  return weak;
}

oru::objptr_t<IProbeA> CollectingManager::Lock(oru::IWeakServicePtr* weak, oru::ResultCode* code) {
  oru::objptr_t<IProbeA> out;
  const oru::ResultCode answer = weak->Lock(out.put_void());
  if (code) *code = answer;
  return out;
}

}  // namespace oru_test
