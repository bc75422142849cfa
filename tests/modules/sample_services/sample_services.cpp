// sample_services.cpp - the classes of sample_services.dll and its two exports.

#include "tests/modules/sample_services/sample_services.h"

#include <atomic>

#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"

namespace oru_test::sample_services {
namespace {

// Three small services, each built on a root that is given its creator's locator. Greeter gives a
// constant, Counter a number taken from a counter shared by the module's instances, and Relay
// fetches the greeter through the locator on each call, so its answer depends on what that locator
// offers at that moment. The class table ties the ids to static factories and is what the module
// exports use.
class Greeter : public IProbeA, public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  explicit Greeter(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}

  int A() override { return kGreeterAnswer; }
};

// Raised once per constructed Counter; being atomic, it gives instances made on different threads
// different numbers.
std::atomic<int> g_counters{0};

class Counter : public IProbeB, public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeB>;
  explicit Counter(oru::IServiceLocator* locator) : ObjectRootEx(locator), serial_(++g_counters) {}

  int B() override { return serial_; }

 private:
  const int serial_;
};

class Relay : public IProbeA, public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  explicit Relay(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}

  int A() override {
    oru::objptr_t<IProbeA> greeter;
    // A success code with an empty pointer counts as not found too, which keeps the call below
    // from using null.
    if (oru::Failed(
            GetServiceLocator()->GetInterface(IProbeA::kIid, kGreeterKey, greeter.put_void())) ||
        !greeter) {
      return oru::kResultNotFound;
    }
    return greeter->A() + 1;
  }
};

constexpr oru::ClassEntry kClasses[] = {
    {kGreeterClsid, &oru::GetStaticFactory<Greeter>},
    {kCounterClsid, &oru::GetStaticFactory<Counter>},
    {kRelayClsid, &oru::GetStaticFactory<Relay>},
};

}  // namespace
}  // namespace oru_test::sample_services

ORU_MODULE_EXPORTS(oru_test::sample_services::kClasses)
