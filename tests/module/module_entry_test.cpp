// The library as a host sees it: a dlopen'ed qz_service_layer.dll and its two exports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/iobject_factory.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "support/elf_symbols.h"
#include "support/loaded_module.h"
#include "support/record_tracer.h"
#include "support/test_paths.h"

namespace {

using test_support::LoadedModule;
using test_support::ServiceLayerModulePath;

struct LibraryClass {
  oru::clsid_t clsid;
  const char* name;
  bool built;  // set when the class is part of the library
};

// Every creatable class of the library, in registry chain order.
constexpr LibraryClass kLibraryClasses[] = {
    {0x5f3ffeb0, "tarvik::settings_manager::SettingsManagerFactory", false},
    {0x9b8ee6ed, "ulm::detail::ULMgr_Impl", false},
    {0x97e38358, "tarvik::facade::ServiceManagerFactory", false},
    {0x89c73992, "tarvik::facade::ServiceSettingsEventsDemultiplexor", false},
    {0x8fef4edf, "tarvik::facade::ServiceSettingsHooks", false},
    {0x6ca59575, "tarvik::facade::TaskManager", false},
    {0xa6a1867b, "tarvik::facade::PolicyManager", false},
    {0x8d6f0372, "tarvik::facade::MonitoringTaskConfigEventsDemultiplexor", false},
    {0x40b997f2, "tarvik::facade::OnDemandTaskConfigEventsDemultiplexor", false},
    {0xfe098db2, "tarvik::facade::MonitoringTaskConfigHookDemultiplexor", false},
    {0xb76b7ef3, "tarvik::facade::OnDemandTaskConfigHookDemultiplexor", false},
    {0x03e46b5c, "tarvik::facade::MonitoringTaskStateEventsDemultiplexor", false},
    {0x027678a9, "tarvik::facade::OnDemandTaskStateEventsDemultiplexor", false},
    {0xcc76ea9a, "tarvik::facade::MonitoringTaskStateHookDemultiplexor", false},
    {0xc7c2e67c, "tarvik::facade::OnDemandTaskStateHookDemultiplexor", false},
    {0x17063af7, "tarvik::facade::upgrade::SettingsExporterImpl", false},
    {0xea378a6d, "tarvik::facade::upgrade::VelmarSettingsExporter", false},
    {0xfac4de8a, "tarvik::facade::upgrade::PersistentDataExporter", false},
    {0x7391fddd, "tarvik::service_manager::module_manager::ModuleManager", false},
    {0x6084d671, "tarvik::service_manager::PeriodicGarbageCollector", false},
    {0x09ff6ff4, "tarvik::service_manager::EffectiveSettingsProvider", false},
    {0x248dcd40, "tarvik::service_manager::SettingsFilter", false},
    {0xa3a597e5, "tarvik::legacy_facade::TaskManager", false},
    {0x856cc973, "tarvik::legacy_facade::VelmarTaskManagerProvider", false},
    {0x1bbc01e1, "tarvik::environment::Environment", false},
};

oru::IObjectFactory* Sentinel() {
  return reinterpret_cast<oru::IObjectFactory*>(0x5e57);
}

class Library : public ::testing::Test {
 protected:
  stand_in::host::CountingAllocator allocator_;
  oru_test::RecordTracer tracer_;
  stand_in::host::ServiceLocator locator_{&allocator_, &tracer_};
  LoadedModule module_{ServiceLayerModulePath()};
};

TEST(LibraryFile, ExportsExactlyTheTwoEntryPoints) {
  const std::vector<std::string> expected = {"oruCanUnloadModule", "oruGetObjectFactory"};
  EXPECT_EQ(test_support::DefinedDynamicSymbols(ServiceLayerModulePath()), expected);
}

TEST(LibraryFile, HasThe25ClassesOfItsTable) {
  EXPECT_EQ(std::size(kLibraryClasses), 25u);
}

TEST_F(Library, EveryClassIdAnswersWithItsFactoryOrNotImplemented) {
  ASSERT_TRUE(module_.ok());
  for (const auto& c : kLibraryClasses) {
    oru::IObjectFactory* factory = Sentinel();
    const oru::ResultCode result = module_.get_factory()(&locator_, c.clsid, &factory);
    if (c.built) {
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_NE(factory, nullptr) << c.name;
      EXPECT_NE(factory, Sentinel()) << c.name;
      oru::IObjectFactory* again = nullptr;
      EXPECT_EQ(module_.get_factory()(&locator_, c.clsid, &again), 0) << c.name;
      EXPECT_EQ(again, factory) << c.name;
    } else {
      EXPECT_EQ(result, oru::kResultNotImplemented) << c.name;
      EXPECT_EQ(factory, nullptr) << c.name;
    }
  }
  EXPECT_EQ(module_.can_unload()(), 0) << "factories keep nothing alive";
}

TEST_F(Library, UnknownClassIdsAreNotImplemented) {
  ASSERT_TRUE(module_.ok());
  for (oru::clsid_t clsid : {0x00000000u, 0xffffffffu, 0x5f3ffeb1u, 0x80077a33u}) {
    oru::IObjectFactory* factory = Sentinel();
    EXPECT_EQ(module_.get_factory()(&locator_, clsid, &factory), oru::kResultNotImplemented)
        << std::hex << clsid;
    EXPECT_EQ(factory, nullptr) << std::hex << clsid;
    EXPECT_EQ(module_.get_factory()(nullptr, clsid, &factory), oru::kResultNotImplemented);
  }
  EXPECT_EQ(module_.get_factory()(&locator_, 0, nullptr), oru::kResultInvalidArgument);
}

TEST_F(Library, CanBeUnloadedRightAfterLoading) {
  ASSERT_TRUE(module_.ok());
  EXPECT_EQ(module_.can_unload()(), 0);
}

TEST(LibraryLifetime, DlcloseUnloadsItAndASecondDlopenStartsAfresh) {
  const std::string path = ServiceLayerModulePath();
  ASSERT_FALSE(LoadedModule::IsMapped(path)) << "another test left the library loaded";
  {
    LoadedModule first(path);
    ASSERT_TRUE(first.ok());
    oru::IObjectFactory* factory = Sentinel();
    EXPECT_EQ(first.get_factory()(nullptr, 0, &factory), oru::kResultNotImplemented);
    EXPECT_TRUE(LoadedModule::IsMapped(path));
  }
  EXPECT_FALSE(LoadedModule::IsMapped(path)) << "dlclose kept the library loaded";
  LoadedModule second(path);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.can_unload()(), 0);
}

}  // namespace
