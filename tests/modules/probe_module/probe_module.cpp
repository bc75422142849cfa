// probe_module.cpp - the classes of probe_module.dll and its two exports.

#include "tests/modules/probe_module/probe_module.h"
#include "oru/class_table.h"
#include "oru/exceptions.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "oru/service_strategy.h"

namespace oru_test {
namespace {

// Two interface bases with different answers: a query that returned the wrong base pointer would
// show in the value that comes back.
class TwoInterfaces : public IProbeA,
                      public IProbeB,
                      public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA, IProbeB>;
  explicit TwoInterfaces(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}

  int A() override { return kFirstAnswer; }
  int B() override { return kSecondAnswer; }
};

class ThrowingConstructor : public IProbeA, public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  // The body throws after the base has taken the locator. C++ then destroys the base but does not
  // run this class's destructor, so anything the base holds must be given back there.
  explicit ThrowingConstructor(oru::IServiceLocator* locator) : ObjectRootEx(locator) {
    ORU_THROW(oru::SystemException(u"Probe construction failed", kProbeConstructorResult));
  }

  int A() override { return kFirstAnswer; }
};

class FailingFinalConstruct : public IProbeA, public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  explicit FailingFinalConstruct(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}

  // Unlike a throwing constructor, this fails when the object is already complete, so whoever runs
  // this step has a whole object to dispose of.
  oru::ResultCode FinalConstruct() { return kProbeFinalConstructResult; }
  int A() override { return kFirstAnswer; }
};

// Takes no locator, in keeping with NoServiceStrategy, and is therefore paired with
// SimpleObjectFactory in the table below.
class SimpleFactory : public IProbeA, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;

  int A() override { return kFirstAnswer; }
};

// Each entry names a function that returns the factory. A new probe class can be requested only
// once its id is listed here.
constexpr oru::ClassEntry kClasses[] = {
    {kTwoInterfacesClsid, &oru::GetStaticFactory<TwoInterfaces>},
    {kThrowingConstructorClsid, &oru::GetStaticFactory<ThrowingConstructor>},
    {kFailingFinalConstructClsid, &oru::GetStaticFactory<FailingFinalConstruct>},
    {kSimpleFactoryClsid, &oru::GetStaticFactory<SimpleFactory, oru::SimpleObjectFactory>},
};

}  // namespace
}  // namespace oru_test

ORU_MODULE_EXPORTS(oru_test::kClasses)
