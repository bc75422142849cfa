// The library as a host sees it: a dlopen'ed qz_service_layer.dll and its two exports.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "module/library_classes.h"
#include "oru/iobject_factory.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/modules/probe_module/probe_module.h"
#include "tests/support/test_paths.h"

namespace {

using oru_test::ServiceLayerModulePath;
using stand_in::host::LoadedModule;

// The classes that are part of the library so far: each must answer with its factory. Every
// other class id of the library answers "Not implemented".
const std::vector<oru::clsid_t> kBuiltClasses = {
    0x5f3ffeb0,  // tarvik::settings_manager::SettingsManagerFactory
    0x9b8ee6ed,  // ulm::detail::ULMgr_Impl
    0x7391fddd,  // tarvik::service_manager::module_manager::ModuleManager
    0x6084d671,  // tarvik::service_manager::PeriodicGarbageCollector
    0x09ff6ff4,  // tarvik::service_manager::EffectiveSettingsProvider
    0x248dcd40,  // tarvik::service_manager::SettingsFilter
    0x1bbc01e1,  // tarvik::environment::Environment
};

bool IsBuilt(oru::clsid_t clsid) {
  return std::find(kBuiltClasses.begin(), kBuiltClasses.end(), clsid) != kBuiltClasses.end();
}

// A non-null address that is only compared, never dereferenced. Put into an out parameter before a
// call, it shows whether the export wrote there at all.
oru::IObjectFactory* Sentinel() {
  return reinterpret_cast<oru::IObjectFactory*>(0x5e57);
}

class Library : public ::testing::Test {
 protected:
  // Member order matters: the locator takes the addresses of the allocator and tracer, so they
  // come first. The module is declared last and therefore destroyed first, while the host objects
  // its code may use still exist.
  stand_in::host::CountingAllocator allocator_;
  stand_in::host::Tracer tracer_;
  stand_in::host::ServiceLocator locator_{&allocator_, &tracer_};
  LoadedModule module_{ServiceLayerModulePath()};
};

// The class ids of the library in the order in which the registry chain asks for them.
constexpr oru::clsid_t kChainOrder[] = {
    0x5f3ffeb0, 0x9b8ee6ed, 0x97e38358, 0x89c73992, 0x8fef4edf, 0x6ca59575, 0xa6a1867b,
    0x8d6f0372, 0x40b997f2, 0xfe098db2, 0xb76b7ef3, 0x03e46b5c, 0x027678a9, 0xcc76ea9a,
    0xc7c2e67c, 0x17063af7, 0xea378a6d, 0xfac4de8a, 0x7391fddd, 0x6084d671, 0x09ff6ff4,
    0x248dcd40, 0xa3a597e5, 0x856cc973, 0x1bbc01e1,
};

// Compares the whole sequence, so a missing, extra or swapped entry in the library's table fails,
// not just a wrong id.
TEST(LibraryClasses, AreTheClassIdsOfTheChainInItsOrder) {
  std::vector<oru::clsid_t> listed;
  for (const auto& c : qz::kLibraryClasses) listed.push_back(c.clsid);
  EXPECT_EQ(listed, std::vector<oru::clsid_t>(std::begin(kChainOrder), std::end(kChainOrder)));
  // The per-class test walks only the library's table, so a mistyped id in kBuiltClasses would
  // never be looked up there. This loop catches it.
  for (oru::clsid_t clsid : kBuiltClasses) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), clsid), listed.end()) << std::hex << clsid;
  }
}

// What a built class answers: its static factory, the same one at every request, which answers
// as an object factory and keeps nothing alive.
void ExpectStaticFactory(const LoadedModule& module, oru::IServiceLocator* locator,
                         oru::clsid_t clsid) {
  oru::IObjectFactory* factory = Sentinel();
  // A failed ASSERT leaves only this helper, so the caller's loop goes on to the next class.
  ASSERT_EQ(module.get_factory()(locator, clsid, &factory), 0);
  ASSERT_NE(factory, nullptr);
  ASSERT_NE(factory, Sentinel());
  oru::IObjectFactory* again = nullptr;
  EXPECT_EQ(module.get_factory()(locator, clsid, &again), 0);
  EXPECT_EQ(again, factory);
  void* as_factory = nullptr;
  EXPECT_EQ(factory->QueryInterface(oru::IObjectFactory::kIid, &as_factory), 0);
  EXPECT_EQ(as_factory, factory);
  // None of the factory pointers obtained above has been released at this point. The answer must
  // still be 0, which shows that references to a static factory do not count as live objects.
  EXPECT_EQ(module.can_unload()(), 0) << "factories keep nothing alive";
}

TEST_F(Library, EveryClassIdAnswersWithItsFactoryOrNotImplemented) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  for (const auto& c : qz::kLibraryClasses) {
    SCOPED_TRACE(c.name);
    if (IsBuilt(c.clsid)) {
      ExpectStaticFactory(module_, &locator_, c.clsid);
    } else {
      // The sentinel makes the null check below meaningful: the export has to clear the pointer as
      // well as return the error.
      oru::IObjectFactory* factory = Sentinel();
      EXPECT_EQ(module_.get_factory()(&locator_, c.clsid, &factory), oru::kResultNotImplemented);
      EXPECT_EQ(factory, nullptr);
    }
  }
  EXPECT_EQ(module_.can_unload()(), 0) << "factories keep nothing alive";
}

TEST_F(Library, TheServiceManagerIsMadeOnTheLocatorsAllocatorAndShutsDown) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  oru::objptr_t<oru::IObjectFactory> factory;
  ASSERT_EQ(module_.get_factory()(&locator_, 0x9b8ee6ed, factory.put()), 0);
  oru::objptr_t<oru::IObject> manager;
  ASSERT_EQ(factory->CreateInstance(&locator_, 0xfe614bf3, manager.put_void()), 0);  // IShutdown
  // Live blocks on the host's allocator show that creating the manager drew memory through the
  // locator it was given.
  EXPECT_GT(allocator_.LiveBlocks(), 0u);
  EXPECT_EQ(module_.can_unload()(), oru::kResultFalse) << "a live object keeps the library";
  oru::IObject* options = nullptr;
  EXPECT_EQ(manager->QueryInterface(0xa4c43aea, reinterpret_cast<void**>(&options)),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(options, nullptr);
  // Both pointers must be dropped before the final checks: the manager is the live object that
  // holds the library, and afterwards no block may remain on the host's allocator.
  manager.reset();
  factory.reset();
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
  EXPECT_EQ(module_.can_unload()(), 0);
}

// The check of a built class, held against a module whose classes are built, so that it is
// known to work before the first class of the library comes.
TEST(LibraryFactoryCheck, HoldsForABuiltClassOfAnotherModule) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  const LoadedModule probe(oru_test::ProbeModulePath());
  ASSERT_TRUE(probe.ok()) << probe.error();
  ExpectStaticFactory(probe, &locator, oru_test::kTwoInterfacesClsid);
}

TEST_F(Library, UnknownClassIdsAreNotImplemented) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  // 0x5f3ffeb1 is one above the built class 0x5f3ffeb0, so a lookup that matched only roughly
  // would be caught. Zero and all ones cover the ends of the range.
  for (oru::clsid_t clsid : {0x00000000u, 0xffffffffu, 0x5f3ffeb1u, 0x80077a33u}) {
    oru::IObjectFactory* factory = Sentinel();
    EXPECT_EQ(module_.get_factory()(&locator_, clsid, &factory), oru::kResultNotImplemented)
        << std::hex << clsid;
    EXPECT_EQ(factory, nullptr) << std::hex << clsid;
    // The same answer without a locator shows that refusing an unknown id does not depend on one.
    EXPECT_EQ(module_.get_factory()(nullptr, clsid, &factory), oru::kResultNotImplemented);
  }
  // Id 0 is unknown and would give "not implemented", so this answer shows that a null out pointer
  // is judged before the class id.
  EXPECT_EQ(module_.get_factory()(&locator_, 0, nullptr), oru::kResultInvalidArgument);
}

TEST_F(Library, CanBeUnloadedRightAfterLoading) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  EXPECT_EQ(module_.can_unload()(), 0);
}

TEST(LibraryLifetime, DlcloseUnloadsItAndASecondDlopenStartsAfresh) {
  const std::string path = ServiceLayerModulePath();
  // dlopen counts its handles per process. With another one still open, closing the handle below
  // would not unmap the library and the later check would fail for an unrelated reason.
  ASSERT_FALSE(LoadedModule::IsMapped(path)) << "another test left the library loaded";
  {
    // The handle is owned by this scope; leaving it closes the library, which the check after the
    // brace relies on.
    LoadedModule first(path);
    ASSERT_TRUE(first.ok()) << first.error();
    oru::IObjectFactory* factory = Sentinel();
    EXPECT_EQ(first.get_factory()(nullptr, 0, &factory), oru::kResultNotImplemented);
    EXPECT_TRUE(LoadedModule::IsMapped(path));
  }
  EXPECT_FALSE(LoadedModule::IsMapped(path)) << "dlclose kept the library loaded";
  // Loading by the same path again must work after a real unload, and the new copy must start with
  // no live objects.
  LoadedModule second(path);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.can_unload()(), 0);
}

}  // namespace
