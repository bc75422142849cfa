// creation_probe.cpp - the probe service of creation_probe.dll and the module's two exports.

#include "tests/modules/creation_probe/creation_probe.h"

#include <atomic>

#include "helpers/common/exception.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/ipersistent_storage.h"
#include "oru/module_exports.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "ulm/iobject_state.h"
#include "ulm/iservice_construct.h"

namespace oru_test::creation_probe {
namespace {

// Gives the inherited construct operation an interface id of its own, kConstructIid, by which the
// probe is asked for it. The protected destructor keeps callers from deleting through the
// interface.
struct IConstruct : ulm::IServiceConstruct {
  static constexpr oru::iid_t kIid = kConstructIid;

 protected:
  ~IConstruct() = default;
};

// Shared by all instances, whichever class id made them; atomic so that concurrent creations get
// distinct numbers.
std::atomic<int> g_serials{0};

class Probe : public IProbeA,
              public ICreationProbe,
              public ulm::IObjectState,
              public ulm::IStorageObjectState,
              public IConstruct,
              public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA, ICreationProbe, ulm::IObjectState,
                                     ulm::IStorageObjectState, IConstruct>;

  // The increment comes first, so the first probe gets 1. A number is used up even when a later
  // creation step fails.
  explicit Probe(oru::IServiceLocator* locator) : ObjectRootEx(locator), serial_(++g_serials) {}

  // The lookup result is dropped on purpose, since the observer is optional: Step succeeds when
  // the pointer stayed empty. With an observer, its answer to "created" becomes the result of the
  // final construction.
  oru::ResultCode FinalConstruct() {
    (void)GetServiceLocator()->GetInterface(ICreationObserver::kIid, kObserverKey,
                                            observer_.put_void());
    return Step("created", GetServiceLocator());
  }

  int A() override { return serial_; }

  bool CatchPersistentStorageError(oru::ResultCode* code, oru::types::wstring_t* name) override {
    // When the request throws, the assignment to *code does not happen, so the handler fills it
    // from the error. The name is written only in that case, and other exception types pass
    // through to the caller.
    try {
      oru::objptr_t<oru::IPersistentStorage> storage;
      *code =
          GetServiceLocator()->GetInterface(oru::IPersistentStorage::kIid, 0, storage.put_void());
      return false;
    } catch (const tarvik::helpers::NamedObjectError& error) {
      *code = error.GetResultCode();
      *name = error.GetObjectName();
      return true;
    }
  }

  oru::ResultCode Verify(oru::IObject*) override { return Step("Verify", nullptr); }
  oru::ResultCode Init(oru::IObject*) override { return Step("Init", nullptr); }
  oru::ResultCode SetStorage(storage::IDataStorage* storage) override {
    return Step("SetStorage", storage);
  }
  oru::ResultCode Construct(const void* settings) override { return Step("Construct", settings); }

 private:
  oru::ResultCode Step(const char* step, const void* argument) {
    if (!observer_) return oru::kResultNoError;
    // Several bases derive from IObject, so a direct conversion would be ambiguous. Going through
    // IProbeA also gives the observer the same pointer at every step.
    return observer_->OnStep(step, static_cast<IProbeA*>(this), argument);
  }

  const int serial_;
  oru::objptr_t<ICreationObserver> observer_;
};

// Three ids name the same class, so a test can treat them as separate services while their serial
// numbers come from one sequence.
constexpr oru::ClassEntry kClasses[] = {
    {kProbeClsid, &oru::GetStaticFactory<Probe>},
    {kSecondProbeClsid, &oru::GetStaticFactory<Probe>},
    {kThirdProbeClsid, &oru::GetStaticFactory<Probe>},
};

}  // namespace
}  // namespace oru_test::creation_probe

ORU_MODULE_EXPORTS(oru_test::creation_probe::kClasses)
