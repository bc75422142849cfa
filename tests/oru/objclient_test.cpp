// The throwing access helpers: interface cast, locator request, creation, and creation through
// another module's entry.

#include "oru/objclient.h"

#include <gtest/gtest.h>

#include <string>

#include "oru/query_interface_cast.h"
#include "oru/service_strategy.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/modules/probe_module/probe_module.h"
#include "tests/support/counting_locator.h"
#include "tests/support/failing_factory.h"
#include "tests/support/test_paths.h"

namespace {

using oru_test::IProbeA;
using oru_test::IProbeB;

// Squeezes each character into one char, so it is only fit for plain ASCII texts such as the
// descriptions compared below.
std::string Narrow(const oru::types::wstring_t& text) {
  return std::string(text.begin(), text.end());
}

class OnlyA : public IProbeA, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  int A() override { return 1; }
};

class ThrowsOnBuild : public IProbeA, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  // The exception carries its own code, so the creation test can check that this code, and not a
  // general one, reaches the caller.
  ThrowsOnBuild() { throw oru::SystemException(u"no", oru::kResultNotReady); }
  int A() override { return 1; }
};

TEST(QueryInterfaceCast, NullSourceGivesNullWithoutThrowing) {
  IProbeA* none = nullptr;
  EXPECT_FALSE(oru::query_interface_cast<IProbeB>(none));
  oru::objptr_t<IProbeB> target;
  // The two-argument form reports through its target, so a null source shows as an empty holder
  // instead of a returned null.
  EXPECT_NO_THROW(oru::query_interface_cast(oru::objptr_t<IProbeA>(), target));
  EXPECT_FALSE(target);
}

TEST(QueryInterfaceCast, RefusalThrowsBadQueryInterfaceAndReleasesTheTarget) {
  oru::objptr_t<IProbeA> source;
  oru::CreateInstance<OnlyA>(nullptr, source);
  auto same = oru::query_interface_cast<IProbeA>(source);
  EXPECT_EQ(same.get(), source.get());

  oru::objptr_t<IProbeA> target = same;
  try {
    (void)oru::query_interface_cast<IProbeB>(source.get());
    FAIL() << "no exception";
  } catch (const oru::BadQueryInterfaceException& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultInterfaceNotSupported);
    EXPECT_EQ(Narrow(e.description()), "oru::query_interface_cast");
    // The location is compared as literal text and number, so a change in what the cast reports
    // must be matched here.
    EXPECT_STREQ(e.GetFile(), "oru\\rtl\\query_interface_cast");
    EXPECT_EQ(e.GetLine(), 42);
  }
  oru::objptr_t<IProbeB> b;
  EXPECT_THROW(oru::query_interface_cast(source, b), oru::BadQueryInterfaceException);
  EXPECT_FALSE(b);
}

TEST(GetInterface, ClearsTheHolderAndThrowsSystemExceptionOnFailure) {
  stand_in::host::CountingAllocator allocator;
  // The locator gets no tracer, which is what makes the ITracer request below fail while the
  // allocator request succeeds.
  stand_in::host::ServiceLocator locator(&allocator, nullptr);
  oru::objptr_t<oru::IAllocator> got;
  oru::GetInterface(&locator, got);
  EXPECT_EQ(got.get(), &allocator);

  oru::objptr_t<oru::ITracer> tracer;
  try {
    oru::GetInterface(&locator, tracer);
    FAIL() << "no exception";
  } catch (const oru::SystemException& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultInterfaceNotSupported);
    EXPECT_EQ(Narrow(e.GetDescription()),
              "Can't get interface: 0x80000001 (Interface not supported)");
    EXPECT_STREQ(e.GetFile(), "oru\\rtl\\error_handling\\../objclient");
    EXPECT_EQ(e.GetLine(), 87);
  }
  EXPECT_FALSE(tracer);
  // got still holds the allocator from the first request, so the empty holder afterwards shows
  // that the old reference is dropped even when there is no locator to ask.
  EXPECT_THROW(oru::GetInterface(nullptr, got), oru::SystemException);
  EXPECT_FALSE(got);
}

TEST(GetInterface, AnObjectHandedOutWithAFailureIsReleased) {
  stand_in::host::CountingAllocator allocator;
  oru_test::CountingLocator locator(oru::IAllocator::kIid, &allocator);
  locator.FailFirst(1, oru::kResultNotReady, /*with_object=*/true);
  // Read after the locator is set up, so the baseline includes whatever the locator itself holds.
  // An equal count at the end means that the reference handed out with the failure was given back.
  const uint32_t held = allocator.RefCount();
  oru::objptr_t<oru::IAllocator> got;
  EXPECT_THROW(oru::GetInterface(&locator, got), oru::SystemException);
  EXPECT_FALSE(got);
  EXPECT_EQ(allocator.RefCount(), held);
}

TEST(CreateInstance, FailureThrowsSystemExceptionWithTheCode) {
  oru::objptr_t<IProbeA> made;
  // made is filled first so that the failing creation below has an old object to clear; with an
  // empty holder the last check would prove nothing.
  oru::CreateInstance<OnlyA>(nullptr, made);
  ASSERT_TRUE(made);
  try {
    oru::CreateInstance<ThrowsOnBuild>(nullptr, made);
    FAIL() << "no exception";
  } catch (const oru::SystemException& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultNotReady);
    EXPECT_EQ(Narrow(e.description()), "Can't create instance");
    EXPECT_EQ(e.GetLine(), 64);
  }
  EXPECT_FALSE(made);
}

TEST(CreateInstanceFromModule, CreatesThroughTheEntryAndReleasesTheFactory) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  stand_in::host::LoadedModule module(oru_test::ProbeModulePath());
  // Stops the test when the module did not load, because the calls below need its entry points.
  ASSERT_TRUE(module.ok()) << module.error();
  struct Case {
    oru::clsid_t clsid;
    oru::iid_t iid;
    oru::ResultCode result;
  };
  const Case cases[] = {
      {oru_test::kTwoInterfacesClsid, oru_test::IProbeB::kIid, 0},
      {oru_test::kTwoInterfacesClsid, 0x0badf00d, oru::kResultInterfaceNotSupported},
      {0xffffffff, 0, oru::kResultNotImplemented},
      {oru_test::kFailingFinalConstructClsid, 0, oru_test::kProbeFinalConstructResult},
  };
  // In the second case the class exists but refuses the interface, and in the fourth the final
  // construction fails. Both must leave the module free of objects, just like the unknown class
  // id.
  for (const auto& c : cases) {
    // A stale non-null value, so that the null expected on failure has to be written by the call.
    void* out = reinterpret_cast<void*>(0x5e57);
    EXPECT_EQ(oru::CreateInstanceFromModule(module.get_factory(), &locator, c.clsid, c.iid, &out),
              c.result)
        << std::hex << c.clsid;
    if (c.result == 0) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(static_cast<oru_test::IProbeB*>(out)->B(), oru_test::kSecondAnswer);
      // While the object lives the module must refuse to unload; the Release below drops the
      // reference that the creation returned.
      EXPECT_EQ(module.can_unload()(), oru::kResultFalse);
      static_cast<oru_test::IProbeB*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
    // Checked after every case: 0 means the module can go, so neither an object nor the factory
    // used on the way is still held.
    EXPECT_EQ(module.can_unload()(), 0);
  }
  void* out = nullptr;
  EXPECT_EQ(oru::CreateInstanceFromModule(nullptr, &locator, 1, 0, &out),
            oru::kResultInvalidArgument);
}

// The entry is a plain function without a context argument, so the test passes its factory through
// this global.
oru_test::FailingFactory* entry_factory = nullptr;  // what FailingFactoryEntry hands out

oru::ResultCode FailingFactoryEntry(oru::IServiceLocator* /*locator*/, oru::clsid_t /*clsid*/,
                                    oru::IObjectFactory** out) {
  // The caller receives a reference of its own and has to release it; the test reads that back as
  // a factory count of 0.
  entry_factory->AddRef();
  *out = entry_factory;
  return oru::kResultNoError;
}

TEST(CreateInstanceFromModule, AnObjectHandedOutWithAFailureIsReleased) {
  oru_test::FailingFactory factory(oru::kResultNotReady);
  entry_factory = &factory;
  void* out = reinterpret_cast<void*>(0x5e57);
  EXPECT_EQ(oru::CreateInstanceFromModule(&FailingFactoryEntry, nullptr, 1, 0, &out),
            oru::kResultNotReady);
  // The factory lives on the test's stack, so the global is cleared before it can dangle.
  entry_factory = nullptr;
  EXPECT_EQ(out, nullptr);
  // Two references are at stake: the one on the object handed out with the failure and the one on
  // the factory. Both counts must be back at 0.
  EXPECT_EQ(factory.made.refs(), 0u);
  EXPECT_EQ(factory.refs(), 0u);
}

}  // namespace
