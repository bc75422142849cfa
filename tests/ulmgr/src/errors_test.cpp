// The service manager's error classes: their what texts and descriptions, copies and rethrows.

#include "ulmgr/src/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "helpers/common/service_key_error.h"
#include "tests/ulmgr/src/ulm_test_support.h"

namespace ulm::detail {
namespace {

using WideString = oru::Exception::string_type;

// Each row holds a factory instead of a finished error, so the object is built inside the loop and
// reached through its ResultCodeException base. The checks on what() and GetDescription() then
// depend on the overrides of the derived class.
struct Case {
  std::function<std::unique_ptr<oru::ResultCodeException>()> make;
  const char* what;
  std::u16string description;
};

TEST(ServiceManagerErrors, WhatAndDescriptionTexts) {
  // Key 5 is printed as {servicekey:0x00000005}. The entry below has key 0, and for it the
  // expected text drops the whole servicekey part and keeps just the name.
  const auto abc = oru_test::MakeEntry(5, u"abc");
  const auto abc_no_key = oru_test::MakeEntry(0, u"abc");
  const oru::objptr_t<Component> component(new Component(0x10, nullptr));
  // The lambdas capture the entries and the component by reference, so they must run while these
  // locals are alive. The row built without a result code expects the default, Unspecified error
  // (0x8000004b).
  const Case kCases[] = {
      {[&] {
         return std::make_unique<ServiceEntryError>(WideString(u"GetEffectiveSettings failed"),
                                                    abc.get(), oru::kResultNotSupported);
       },
       "ServiceEntryError",
       u"\"GetEffectiveSettings failed\" {service 'abc', {servicekey:0x00000005}}: failed, Not "
       u"supported (0x80000042)"},
      {[&] {
         return std::make_unique<ServiceEntryError>(WideString(u"GetEffectiveSettings failed"),
                                                    abc_no_key.get(), oru::kResultNotSupported);
       },
       "ServiceEntryError",
       u"\"GetEffectiveSettings failed\" {service 'abc'}: failed, Not supported (0x80000042)"},
      {[&] { return std::make_unique<ServiceEntryError>(WideString(), abc.get()); },
       "ServiceEntryError",
       u"\"\" {service 'abc', {servicekey:0x00000005}}: failed, Unspecified error (0x8000004b)"},
      {[&] {
         return std::make_unique<ComponentError2>(WideString(u"Can't unregister factory"),
                                                  component.get(), oru::kResultNotSupported);
       },
       "ComponentError2",
       u"\"Can't unregister factory\" {clsid:0x00000010}: failed, Not supported (0x80000042)"},
      {[&] {
         // InterfaceError takes an interface id and no message, so its text opens with an empty
         // pair of quotes before the fixed words about the query.
         return std::make_unique<InterfaceError>(0x1234, abc.get(),
                                                 oru::kResultInterfaceNotSupported);
       },
       "InterfaceError",
       u"\"\" Can't query interface {iid:0x00001234} for service {service 'abc', "
       u"{servicekey:0x00000005}}: failed, Interface not supported (0x80000001)"},
      {[&] {
         // The key is given in decimal and described in hexadecimal with eight digits: 42 becomes
         // 0x0000002a.
         return std::make_unique<tarvik::helpers::ServiceKeyError>(WideString(u"Service not found"),
                                                                   42, oru::kResultNotFound);
       },
       "ServiceKeyError",
       u"\"Service not found\" {servicekey:0x0000002a}: failed, Not found (0x8000004c)"},
  };
  for (const Case& c : kCases) {
    const auto error = c.make();
    EXPECT_STREQ(error->what(), c.what);
    EXPECT_EQ(std::u16string(error->GetDescription().view()), c.description) << c.what;
    // A clone describes itself the same way.
    const std::unique_ptr<oru::Exception> clone(error->Clone());
    EXPECT_EQ(std::u16string(clone->GetDescription().view()), c.description) << c.what;
  }
}

TEST(ServiceManagerErrors, ARethrownComponentError2IsCaughtAsItselfAndAsAResultCodeException) {
  const oru::objptr_t<Component> component(new Component(0x10, nullptr));
  const ComponentError2 error(WideString(u"x"), component.get(), oru::kResultNotSupported);
  // Rethrow is called on the concrete object and must throw that same type. A throw sliced to a
  // base class would fail here.
  EXPECT_THROW(error.Rethrow(), ComponentError2);
  try {
    error.Rethrow();
  } catch (const oru::ResultCodeException& caught) {
    // The handler is for the base class, yet the code given to the constructor must still be
    // there. The check above has shown that Rethrow does throw, so this handler is reached.
    EXPECT_EQ(caught.GetResultCode(), oru::kResultNotSupported);
  }
}

TEST(ServiceManagerErrors, ErrorsHoldTheirRecordAndCopiesTakeTheirOwnReference) {
  const oru::objptr_t<Component> component(new Component(0x10, nullptr));
  // Reads the reference count without changing it: AddRef adds one, and Release takes it back and
  // returns what is left.
  auto count = [&] {
    component->AddRef();
    return component->Release();
  };
  // The checks below compare with this starting value, so they hold however many references the
  // component has before an error exists.
  const uint32_t alone = count();
  {
    // The inner scope ends the life of both the error and its copy, so the count after it shows
    // that each gave its reference back.
    ComponentError2 error(WideString(u"x"), component.get());
    EXPECT_EQ(count(), alone + 1);
    const ComponentError2 copy(error);
    EXPECT_EQ(count(), alone + 2);
    // The copy shares the component record; it adds a reference to the same object and doesn't
    // duplicate it.
    EXPECT_EQ(copy.GetComponent(), component.get());
  }
  EXPECT_EQ(count(), alone);

  const tarvik::helpers::ServiceKeyError key_error(WideString(u"Service not found"), 7,
                                                   oru::kResultNotFound);
  const tarvik::helpers::ServiceKeyError key_copy(key_error);
  EXPECT_EQ(key_copy.GetServiceKey(), 7u);
  EXPECT_EQ(key_copy.GetResultCode(), oru::kResultNotFound);
}

}  // namespace
}  // namespace ulm::detail
