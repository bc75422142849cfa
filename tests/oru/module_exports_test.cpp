/*
 * Tests the call that answers a module's request for an object factory, both from a lookup
 * function and from a class table. Made-up addresses stand for the factory and the locator, and
 * the code here only passes them on and compares them. The lookup dirties its out pointer before
 * it returns or throws, so the tests can tell whether a failed request still ends with null and
 * the matching code.
 */
#include "oru/module_exports.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "oru/exceptions.h"

namespace oru {
namespace {

IObjectFactory* const kSentinel = reinterpret_cast<IObjectFactory*>(0x1234);
IObjectFactory* const kFactory = reinterpret_cast<IObjectFactory*>(0x5678);
IServiceLocator* const kLocator = reinterpret_cast<IServiceLocator*>(0x9abc);

ResultCode GiveFactory(IObjectFactory** out) {
  *out = kFactory;
  return 0;
}

constexpr ClassEntry kTable[] = {{0x11, &GiveFactory}};

// A lookup that hands the locator on when asked for 0x11 and throws for the other ids, the way
// a factory's first construction can.
ResultCode Lookup(IServiceLocator* locator, clsid_t clsid, IObjectFactory** out) {
  *out = kSentinel;  // what a half-done construction may leave behind
  switch (clsid) {
    // Success with a null factory here means that the locator did not arrive unchanged, which the
    // first case would report through out.
    case 0x11:
      *out = locator == kLocator ? kFactory : nullptr;
      return 0;
    case 0x22:
      throw std::bad_alloc();
    case 0x33:
      throw std::runtime_error("construction failed");
    case 0x44:
      throw SystemException(__FILE__, __LINE__, u"construction failed", Code(0x80000052));
    default:
      *out = nullptr;
      return kResultNotImplemented;
  }
}

TEST(ModuleGetObjectFactory, AnswersFromATableOrALookupAndTurnsExceptionsIntoCodes) {
  struct Case {
    clsid_t clsid;
    ResultCode result;
    IObjectFactory* out;
  };
  const Case cases[] = {
      {0x11, 0, kFactory},
      {0x22, kResultOutOfMemory, nullptr},
      {0x33, kResultUnknownException, nullptr},
      {0x44, Code(0x80000052), nullptr},
      {0x55, kResultNotImplemented, nullptr},
  };
  for (const auto& c : cases) {
    IObjectFactory* out = kSentinel;
    EXPECT_EQ(detail::ModuleGetObjectFactory(&Lookup, kLocator, c.clsid, &out), c.result)
        << c.clsid;
    EXPECT_EQ(out, c.out) << c.clsid;
  }
  IObjectFactory* out = kSentinel;
  EXPECT_EQ(detail::ModuleGetObjectFactory(kTable, kLocator, 0x11, &out), 0);
  EXPECT_EQ(out, kFactory);
  // out still holds kFactory from the hit above, so the null below shows that a miss clears it.
  EXPECT_EQ(detail::ModuleGetObjectFactory(kTable, kLocator, 0x22, &out), kResultNotImplemented);
  EXPECT_EQ(out, nullptr);
}

TEST(ModuleGetObjectFactory, RefusesANullOutWithoutAskingTheClasses) {
  // Lookup would throw bad_alloc for 0x22, so an invalid-argument answer shows that the null check
  // comes before the lookup.
  EXPECT_EQ(detail::ModuleGetObjectFactory(&Lookup, kLocator, 0x22, nullptr),
            kResultInvalidArgument);
  EXPECT_EQ(detail::ModuleGetObjectFactory(kTable, nullptr, 0x11, nullptr), kResultInvalidArgument);
}

}  // namespace
}  // namespace oru
