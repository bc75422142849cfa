// shutdown_probe.cpp - the shutdown probe service of shutdown_probe.dll and the module's exports.

#include "tests/modules/shutdown_probe/shutdown_probe.h"

#include <atomic>

#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/ipersistent_storage.h"
#include "oru/ishutdown.h"
#include "oru/module_exports.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/util/storage.h"

namespace oru_test::shutdown_probe {
namespace {

// A service that counts its shutdowns in persistent storage and passes the result to an observer.
// The observer is looked up at final construction and held until Shutdown, while the storage is
// looked up during Shutdown itself. Serial numbers come from this counter, which the library's
// instances share.
std::atomic<int> g_serials{0};

class Probe : public IProbeA,
              public oru::IShutdown,
              public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA, oru::IShutdown>;

  explicit Probe(oru::IServiceLocator* locator) : ObjectRootEx(locator), serial_(++g_serials) {}

  // The lookup result is dropped on purpose: a probe without an observer is still created, and
  // Shutdown tests the pointer before using it.
  oru::ResultCode FinalConstruct() {
    (void)GetServiceLocator()->GetInterface(IShutdownObserver::kIid, kShutdownObserverKey,
                                            observer_.put_void());
    return oru::kResultNoError;
  }

  int A() override { return serial_; }

  oru::ResultCode Shutdown() override {
    uint32_t stored = 0;
    oru::ResultCode code = oru::kResultNoError;
    // Exceptions from the storage work end here, so the observer is still told and released, and
    // the caller gets a code.
    try {
      oru::objptr_t<oru::IPersistentStorage> storage;
      code =
          GetServiceLocator()->GetInterface(oru::IPersistentStorage::kIid, 0, storage.put_void());
      if (oru::Succeeded(code) && storage) {
        (void)oru::util::helpers::ReadValueIfExists(storage.get(), kShutdownsValue, stored);
        // An absent value leaves the initial 0, so 1 is written; a stored 4 becomes 5.
        ++stored;
        oru::util::helpers::WriteValue<uint32_t>(storage.get(), kShutdownsValue, stored);
      }
    } catch (...) {
      code = oru::kResultUnexpected;
    }
    if (observer_) observer_->OnShutdown(serial_, stored);
    // After this a further Shutdown still counts in the storage but tells nobody.
    observer_.reset();
    return code;
  }

 private:
  const int serial_;
  oru::objptr_t<IShutdownObserver> observer_;
};

constexpr oru::ClassEntry kClasses[] = {
    {kShutdownProbeClsid, &oru::GetStaticFactory<Probe>},
};

}  // namespace
}  // namespace oru_test::shutdown_probe

ORU_MODULE_EXPORTS(oru_test::shutdown_probe::kClasses)
