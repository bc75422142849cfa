// probe_module.cpp - the classes of probe_module.dll and its two exports.

#include "oru/class_table.h"
#include "oru/exceptions.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "oru/service_strategy.h"
#include "tests/modules/probe_module/probe_interfaces.h"

namespace probe {
namespace {

class TwoInterfaces : public IProbeFirst,
                      public IProbeSecond,
                      public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeFirst, IProbeSecond>;
  explicit TwoInterfaces(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}

  uint32_t First() override { return kFirstAnswer; }
  uint32_t Second() override { return kSecondAnswer; }
};

class ThrowingConstructor : public IProbeFirst,
                            public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeFirst>;
  explicit ThrowingConstructor(oru::IServiceLocator* locator) : ObjectRootEx(locator) {
    ORU_THROW(oru::SystemException(u"Probe construction failed", kProbeConstructorResult));
  }

  uint32_t First() override { return kFirstAnswer; }
};

class FailingFinalConstruct : public IProbeFirst,
                              public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeFirst>;
  explicit FailingFinalConstruct(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}

  oru::ResultCode FinalConstruct() { return kProbeFinalConstructResult; }
  uint32_t First() override { return kFirstAnswer; }
};

class SimpleFactory : public IProbeFirst, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeFirst>;

  uint32_t First() override { return kFirstAnswer; }
};

constexpr oru::ClassEntry kClasses[] = {
    {kTwoInterfacesClsid, &oru::GetStaticFactory<TwoInterfaces>},
    {kThrowingConstructorClsid, &oru::GetStaticFactory<ThrowingConstructor>},
    {kFailingFinalConstructClsid, &oru::GetStaticFactory<FailingFinalConstruct>},
    {kSimpleFactoryClsid, &oru::GetStaticFactory<SimpleFactory, oru::SimpleObjectFactory>},
};

}  // namespace
}  // namespace probe

ORU_MODULE_EXPORTS(probe::kClasses)
