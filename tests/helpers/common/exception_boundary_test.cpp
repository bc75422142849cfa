// Exceptions of the program's family thrown in one module and caught in another.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "helpers/common/exception.h"
#include "oru/objptr.h"
#include "stand_ins/host/loaded_module.h"
#include "tests/modules/throwing_module/throwing_module.h"
#include "tests/support/test_paths.h"

namespace tarvik::helpers {
namespace {

// A catch clause and a dynamic_cast both compare type information, and here the throw and the
// catch are in different modules. The types must count as the same on both sides, or the exception
// would pass the handler by.
TEST(ExceptionBoundary, AFamilyMemberThrownInAModuleIsCaughtByItsTypeHere) {
  stand_in::host::LoadedModule module(oru_test::BinaryDir() + "/tests/throwing_module.dll");
  ASSERT_TRUE(module.ok()) << module.error();
  {
    // The factory, the locator and the kept clone live in this inner scope, so they are gone
    // before the module is asked whether it can be unloaded.
    oru::objptr_t<oru::IObjectFactory> factory;
    ASSERT_EQ(module.get_factory()(nullptr, oru_test::kThrowingLocatorClsid, factory.put()), 0);
    oru::objptr_t<oru::IServiceLocator> locator;
    ASSERT_EQ(factory->CreateInstance(nullptr, oru::IServiceLocator::kIid, locator.put_void()), 0);

    std::unique_ptr<oru::Exception> kept;
    try {
      void* out = nullptr;
      (void)locator->GetInterface(0x0eecd30a, 0, &out);
      FAIL() << "no exception";
    } catch (const NamedObjectError& caught) {
      EXPECT_EQ(caught.GetResultCode(), oru_test::kCode);
      EXPECT_EQ(std::u16string(caught.GetObjectName().view()), u"settings");
      EXPECT_EQ(std::u16string(caught.GetDescription().view()),
                u"\"Can't open persistent storage\" 'settings': failed, Not found (0x8000004c)");
      ASSERT_NE(caught.GetNested(), nullptr);
      EXPECT_NE(dynamic_cast<const oru::SystemException*>(caught.GetNested()), nullptr);
      // The caught object ends with its handler, so a clone is needed to throw it again later.
      kept.reset(caught.Clone());
    }
    try {
      ASSERT_NE(kept, nullptr);
      kept->Rethrow();
      ADD_FAILURE() << "Rethrow threw nothing";
    } catch (const oru::ResultCodeException& caught) {
      // Caught as the base class, yet still the derived type: Rethrow throws the full object and
      // not a sliced base.
      EXPECT_NE(dynamic_cast<const NamedObjectError*>(&caught), nullptr);
      EXPECT_EQ(caught.GetResultCode(), oru_test::kCode);
    }
  }
  EXPECT_EQ(module.can_unload()(), 0);
}

}  // namespace
}  // namespace tarvik::helpers
