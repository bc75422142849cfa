// Static factories and GenericObjectFactory, through probe_module.dll loaded with dlopen.

#include "oru/generic_object_factory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "oru/exceptions.h"
#include "oru/objptr.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/modules/probe_module/probe_module.h"
#include "tests/support/test_paths.h"

namespace {

using oru_test::ProbeModulePath;
using stand_in::host::LoadedModule;

// A non-null marker that is never dereferenced. It tells an output that was set to null from one
// that was not touched.
void* const kSentinel = reinterpret_cast<void*>(0x5e57);

class ProbeModule : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT returns without a value, which a function with a result can't do. A
  // failed lookup is reported and the test goes on.
  oru::objptr_t<oru::IObjectFactory> Factory(oru::clsid_t clsid) {
    oru::objptr_t<oru::IObjectFactory> factory;
    EXPECT_EQ(module_.get_factory()(&locator_, clsid, factory.put()), 0) << std::hex << clsid;
    return factory;
  }
  // 0 means that the module may be unloaded, kResultFalse that objects it made are still alive.
  oru::ResultCode Can() { return module_.can_unload()(); }
  // Keeps the error records alone, so traces of other levels don't disturb the exact counts in the
  // tests.
  std::vector<std::string> ErrorTexts() {
    std::vector<std::string> texts;
    for (const auto& r : tracer_.Records()) {
      if (r.level == oru::kTraceError) texts.push_back(r.text);
    }
    return texts;
  }

  // The order matters: members are destroyed in reverse, so the module goes first, then the
  // locator, and last the allocator and tracer that the locator points to.
  stand_in::host::CountingAllocator allocator_;
  stand_in::host::Tracer tracer_;
  stand_in::host::ServiceLocator locator_{&allocator_, &tracer_};
  LoadedModule module_{ProbeModulePath()};
};

TEST_F(ProbeModule, HandsOutOneFactoryPerClassThatReleasesCannotDestroy) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  oru::IObjectFactory* first = nullptr;
  oru::IObjectFactory* second = nullptr;
  ASSERT_EQ(module_.get_factory()(&locator_, oru_test::kTwoInterfacesClsid, &first), 0);
  // The lookup also works without a locator and gives the same factory.
  ASSERT_EQ(module_.get_factory()(nullptr, oru_test::kTwoInterfacesClsid, &second), 0);
  EXPECT_EQ(first, second);
  // Each round gives back more references than it takes: five AddRef calls against ten Release
  // calls. A counted object would be destroyed, but the static factory answers 0 each time and
  // still creates an object below.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(first->AddRef(), 0u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(first->Release(), 0u);
  }
  oru::IObjectFactory* other = nullptr;
  ASSERT_EQ(module_.get_factory()(&locator_, oru_test::kSimpleFactoryClsid, &other), 0);
  EXPECT_NE(other, first);

  oru::objptr_t<oru_test::IProbeA> object;
  EXPECT_EQ(first->CreateInstance(&locator_, oru_test::IProbeA::kIid, object.put_void()), 0);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->A(), oru_test::kFirstAnswer);
  EXPECT_EQ(Can(), oru::kResultFalse);
  object = nullptr;
  EXPECT_EQ(Can(), 0) << "factories keep nothing alive";
}

TEST_F(ProbeModule, FactoryAnswersOnlyItsOwnInterface) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  auto factory = Factory(oru_test::kTwoInterfacesClsid);
  struct Case {
    oru::iid_t iid;
    oru::ResultCode result;
    bool self;
  };
  // Identifier 0 asks for the factory itself, just as its own identifier does. IProbeA is refused
  // although the objects this factory makes support it, and each refusal must also set the output
  // to null.
  const Case cases[] = {
      {0, 0, true},
      {oru::IObjectFactory::kIid, 0, true},
      {oru::IServiceLocator::kIid, oru::kResultInterfaceNotSupported, false},
      {oru_test::IProbeA::kIid, oru::kResultInterfaceNotSupported, false},
      {0xffffffff, oru::kResultInterfaceNotSupported, false},
  };
  for (const auto& c : cases) {
    void* out = kSentinel;
    EXPECT_EQ(factory->QueryInterface(c.iid, &out), c.result) << std::hex << c.iid;
    EXPECT_EQ(out, c.self ? static_cast<void*>(factory.get()) : nullptr) << std::hex << c.iid;
  }
}

TEST_F(ProbeModule, CreatesTwoInterfaceObjectsOnTheLocatorsAllocator) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  auto factory = Factory(oru_test::kTwoInterfacesClsid);
  EXPECT_EQ(Can(), 0);

  void* by_default = kSentinel;
  ASSERT_EQ(factory->CreateInstance(&locator_, 0, &by_default), 0);
  // The void pointer carries no type, so this cast is right only while identifier 0 gives IProbeA
  // for this class.
  auto* first = static_cast<oru_test::IProbeA*>(by_default);
  EXPECT_EQ(first->A(), oru_test::kFirstAnswer);
  EXPECT_EQ(allocator_.LiveBlocks(), 1u);
  EXPECT_EQ(Can(), oru::kResultFalse);

  oru::objptr_t<oru_test::IProbeB> second;
  ASSERT_EQ(first->QueryInterface(oru_test::IProbeB::kIid, second.put_void()), 0);
  // The two interfaces are separate bases, each with its own address inside the one object.
  EXPECT_NE(static_cast<void*>(second.get()), by_default);
  EXPECT_EQ(second->B(), oru_test::kSecondAnswer);
  // Creation gave one reference and the query a second, so this release leaves 1 and the object
  // lives on through the other interface.
  EXPECT_EQ(first->Release(), 1u) << "the second interface holds the other reference";
  EXPECT_EQ(Can(), oru::kResultFalse);
  second = nullptr;
  EXPECT_EQ(Can(), 0);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
  EXPECT_EQ(allocator_.ForeignFrees(), 0u);
}

TEST_F(ProbeModule, UnsupportedInterfaceLeavesNothingBehind) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  auto factory = Factory(oru_test::kTwoInterfacesClsid);
  void* out = kSentinel;
  // Whether or not an object is built before the interface is refused, no block and no live object
  // may remain.
  EXPECT_EQ(factory->CreateInstance(&locator_, 0x0badf00d, &out),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Can(), 0);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
  // Without a place for the result the call is refused as a bad argument.
  EXPECT_EQ(factory->CreateInstance(&locator_, 0, nullptr), oru::kResultInvalidArgument);
}

TEST_F(ProbeModule, LocatorWithoutAllocatorGivesItsCodeAndAllocatesNothing) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  auto factory = Factory(oru_test::kTwoInterfacesClsid);
  stand_in::host::ServiceLocator bare(nullptr, &tracer_);
  // The code set here must come back from CreateInstance unchanged, which shows that the factory
  // passes on the locator's answer.
  bare.SetMissingCode(oru::kResultNotFound);
  void* out = kSentinel;
  EXPECT_EQ(factory->CreateInstance(&bare, 0, &out), oru::kResultNotFound);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(allocator_.TotalAllocations(), 0u);
  EXPECT_EQ(Can(), 0);
}

TEST_F(ProbeModule, AllocationFailureIsOutOfMemory) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  auto factory = Factory(oru_test::kTwoInterfacesClsid);
  // Fails the next allocation, which is the one for the object itself.
  allocator_.FailAllocation(1);
  void* out = kSentinel;
  EXPECT_EQ(factory->CreateInstance(&locator_, 0, &out), oru::kResultOutOfMemory);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Can(), 0);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
}

TEST_F(ProbeModule, ThrowingConstructorReturnsItsMemoryAndTracesTheException) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  auto factory = Factory(oru_test::kThrowingConstructorClsid);
  void* out = kSentinel;
  EXPECT_EQ(factory->CreateInstance(&locator_, 0, &out), oru_test::kProbeConstructorResult);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Can(), 0);
  // One allocation in total and none alive shows that the constructor ran in a block of this
  // allocator and that the block went back after the throw.
  EXPECT_EQ(allocator_.TotalAllocations(), 1u);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
  const auto texts = ErrorTexts();
  ASSERT_EQ(texts.size(), 1u);
  // rfind with position 0 can match only at the start, so this compares a prefix. What follows is
  // the file path and line, which depend on the build.
  EXPECT_EQ(texts[0].rfind("Exception during object construction: SystemException - Probe "
                           "construction failed: 0x8000006c (Insufficient resources). At ",
                           0),
            0u)
      << texts[0];
  EXPECT_NE(texts[0].find("probe_module.cpp("), std::string::npos) << texts[0];
}

TEST_F(ProbeModule, FailingFinalConstructDestroysTheObjectAndTracesTheCode) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  auto factory = Factory(oru_test::kFailingFinalConstructClsid);
  void* out = kSentinel;
  // Here the constructor succeeds and the later step fails, so a complete object has to be
  // destroyed. The code reaches the caller unchanged and appears in the trace as hexadecimal
  // without a prefix.
  EXPECT_EQ(factory->CreateInstance(&locator_, 0, &out), oru_test::kProbeFinalConstructResult);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Can(), 0);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
  EXPECT_EQ(ErrorTexts(),
            std::vector<std::string>{"Failed to construct object; result = 8000006a"});
}

TEST_F(ProbeModule, SimpleFactoryClassLivesOnTheGeneralHeap) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  auto factory = Factory(oru_test::kSimpleFactoryClsid);
  oru::objptr_t<oru_test::IProbeA> object;
  ASSERT_EQ(factory->CreateInstance(&locator_, oru_test::IProbeA::kIid, object.put_void()), 0);
  EXPECT_EQ(object->A(), oru_test::kFirstAnswer);
  // This class bypasses the locator's allocator, yet its objects still count when the module is
  // asked about unloading.
  EXPECT_EQ(allocator_.TotalAllocations(), 0u);
  EXPECT_EQ(Can(), oru::kResultFalse);
  object = nullptr;
  EXPECT_EQ(Can(), 0);

  ASSERT_EQ(factory->CreateInstance(nullptr, 0, object.put_void()), 0) << "needs no locator";
  object = nullptr;
  EXPECT_EQ(Can(), 0);
}

TEST(ProbeModuleLifetime, DlcloseUnloadsItAndASecondDlopenStartsAfresh) {
  const std::string path = ProbeModulePath();
  // The loader shares one mapping per library, so a module still open elsewhere would keep its
  // static state and Close could not unload it.
  ASSERT_FALSE(LoadedModule::IsMapped(path)) << "another test left the module loaded";
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  // The second round repeats the checks on a new mapping, where a live count left over from the
  // first would show at once.
  for (int round = 0; round < 2; ++round) {
    LoadedModule module(path);
    ASSERT_TRUE(module.ok()) << module.error();
    EXPECT_EQ(module.can_unload()(), 0) << round;
    oru::objptr_t<oru::IObjectFactory> factory;
    ASSERT_EQ(module.get_factory()(&locator, oru_test::kTwoInterfacesClsid, factory.put()), 0);
    oru::objptr_t<oru_test::IProbeA> object;
    ASSERT_EQ(factory->CreateInstance(&locator, 0, object.put_void()), 0);
    EXPECT_EQ(module.can_unload()(), oru::kResultFalse) << round;
    // Both pointers must be cleared before Close, since a later Release would call code that is no
    // longer mapped.
    object = nullptr;
    factory = nullptr;
    EXPECT_EQ(module.can_unload()(), 0) << round;
    EXPECT_TRUE(module.Close()) << module.error();
    EXPECT_FALSE(LoadedModule::IsMapped(path)) << "dlclose kept the module loaded";
  }
}

// The static instance getter inside this binary, with a factory type that shows its builds.
struct CountedBuilds {
  // Kept outside the factory, because a constructor that throws leaves no object to ask.
  static inline int builds = 0;
  static inline int throws_left = 0;
};

class Plain : public oru_test::IProbeA, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru_test::IProbeA>;
  int A() override { return 1; }
};

class CountingFactory : public oru::GenericObjectFactory<Plain, oru::SimpleObjectFactory> {
 public:
  // Throws and counts down while throws_left is above 0; a build is counted only when the
  // constructor completes.
  CountingFactory() {
    if (CountedBuilds::throws_left > 0) {
      --CountedBuilds::throws_left;
      throw std::runtime_error("factory construction failed");
    }
    ++CountedBuilds::builds;
  }
};

TEST(GetStaticInstance, ABuildThatThrowsIsRetriedAtTheNextRequest) {
  using Instance = oru::AutoObject<CountingFactory>;
  // With two failures set, the first two requests throw and the third builds the factory.
  CountedBuilds::throws_left = 2;
  // Starts non-null, so the null after the throw shows that the output is cleared even when no
  // result code comes back.
  oru::IObjectFactory* out = static_cast<oru::IObjectFactory*>(kSentinel);
  EXPECT_THROW((void)oru::GetStaticInstance<Instance>(&out), std::runtime_error);
  EXPECT_EQ(out, nullptr);
  EXPECT_THROW((void)oru::GetStaticInstance<Instance>(&out), std::runtime_error);
  EXPECT_EQ(CountedBuilds::builds, 0);

  ASSERT_EQ(oru::GetStaticInstance<Instance>(&out), 0);
  oru::IObjectFactory* again = nullptr;
  // The second successful request must return the same factory without running the constructor
  // again.
  ASSERT_EQ(oru::GetStaticInstance<Instance>(&again), 0);
  EXPECT_EQ(again, out);
  EXPECT_EQ(CountedBuilds::builds, 1);
}

// A construction exception that carries a success code: the catch-all keeps the code, but there
// is no object, so the factory must not report success.
class ThrowsSuccess : public oru_test::IProbeA, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru_test::IProbeA>;
  // Carries kResultFalse, a success code that the caller could otherwise take for a created
  // object.
  ThrowsSuccess() { throw oru::ResultCodeException(u"odd", oru::kResultFalse); }
  int A() override { return 1; }
};

TEST(GenericObjectFactory, ConstructionExceptionWithASuccessCodeIsUnexpected) {
  oru::IObjectFactory* factory = nullptr;
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template arguments.
  ASSERT_EQ((oru::GetStaticFactory<ThrowsSuccess, oru::SimpleObjectFactory>(&factory)), 0);
  void* out = kSentinel;
  EXPECT_EQ(factory->CreateInstance(nullptr, 0, &out), oru::kResultUnexpected);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
