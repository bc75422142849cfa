// throwing_module.cpp - the class of throwing_module.dll and its two exports.

#include "tests/modules/throwing_module/throwing_module.h"
#include "helpers/common/exception.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "oru/service_strategy.h"

namespace oru_test {
namespace {

// A locator whose one lookup method ignores its arguments and ends in an exception instead of a
// result code, leaving the out pointer untouched. The class table makes it available through the
// module exports.
class ThrowingLocator : public oru::IServiceLocator,
                        public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru::IServiceLocator>;

  oru::ResultCode GetInterface(oru::iid_t, oru::service_key_t, void**) override {
    tarvik::helpers::NamedObjectError error(u"Can't open persistent storage", u"settings", kCode);
    // The inner error must be attached before the throw, since it travels as part of the outer
    // one.
    error.SetNested(oru::SystemException(__FILE__, __LINE__, u"Can't get interface",
                                         oru::kResultInterfaceNotSupported));
    ORU_THROW(error);
  }
};

constexpr oru::ClassEntry kClasses[] = {
    {kThrowingLocatorClsid, &oru::GetStaticFactory<ThrowingLocator, oru::SimpleObjectFactory>},
};

}  // namespace
}  // namespace oru_test

ORU_MODULE_EXPORTS(oru_test::kClasses)
