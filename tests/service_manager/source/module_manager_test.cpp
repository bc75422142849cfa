// The module manager over real test modules: sharing, idle unloading, the modules' own unload
// answers, failures, and the leak records at destruction.

#include "service_manager/source/module_manager.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "module/registries.h"
#include "oru/iobject_factory.h"
#include "oru/result.h"
#include "platform/module_loader.h"
#include "service_manager/source/module_leak_records.h"
#include "service_manager/source/module_version.h"
#include "stand_ins/host/loaded_module.h"
#include "tests/modules/unload_switch_module/unload_switch.h"
#include "tests/service_manager/source/module_manager_host.h"

namespace {

using oru_test::ManualTicks;
using oru_test::ModuleFile;
using oru_test::ModuleManagerHost;
using stand_in::host::LoadedModule;
using namespace tarvik::service_manager::module_manager;

// The cast matches the unsigned ticks that CollectAfter and Advance take. Tests that leave
// SetUnloadDelay alone run against this delay.
constexpr uint64_t kDelay = static_cast<uint64_t>(ModuleManager::kDefaultUnloadDelay);

// Compares whole records, not substrings, so the expected text must match to the last character.
bool HasRecord(const stand_in::host::Tracer& tracer, uint32_t level, const std::string& text) {
  const auto texts = tracer.Texts(level);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Talks to the unload switch of one loaded copy of unload_switch_module.dll.
class UnloadSwitch {
 public:
  // Gets the library's entry through the manager's module, so the switch acts on the very copy
  // that the manager loaded.
  UnloadSwitch(IModule* module, oru::IServiceLocator* locator) {
    void* address = nullptr;
    EXPECT_EQ(module->GetProcAddress("oruGetObjectFactory", &address), 0);
    Create(reinterpret_cast<oru::GetObjectFactoryFn>(address), locator);
  }
  // Takes the entry of a library loaded without the manager, which lets a test set the answer
  // before the manager's first load of that file.
  UnloadSwitch(oru::GetObjectFactoryFn get_factory, oru::IServiceLocator* locator) {
    Create(get_factory, locator);
  }
  // 0 lets the library go and kResultFalse refuses. The answer is kept in the library, so it stays
  // in force after the switch object is released.
  void SetAnswer(oru::ResultCode answer) { switch_->SetAnswer(answer); }
  uint32_t Calls() { return switch_->Calls(); }
  // Drops the switch object; it lives in the library and must go before the library does.
  void Release() { switch_.reset(); }

 private:
  // Kept out of the constructors because the ASSERT macros return from the function, which only a
  // void function allows. The factory reference ends here, so afterwards the tests hold just the
  // switch object.
  void Create(oru::GetObjectFactoryFn get_factory, oru::IServiceLocator* locator) {
    oru::objptr_t<oru::IObjectFactory> factory;
    ASSERT_EQ(get_factory(locator, oru_test::kUnloadSwitchClsid, factory.put()), 0);
    ASSERT_EQ(factory->CreateInstance(locator, oru_test::IUnloadSwitch::kIid, switch_.put_void()),
              0);
  }

  oru::objptr_t<oru_test::IUnloadSwitch> switch_;
};

// googletest builds a new fixture for each test, so the ticks, the captured records and the folder
// start afresh.
class ModuleManagerTest : public ::testing::Test {
 protected:
  ModuleManagerHost host_;
};

// Both references are dropped before one pass. Had the second load opened the library again
// without giving it back, the file would still be mapped after that pass.
TEST_F(ModuleManagerTest, TheSameFileTwiceGivesTheSameModuleAndOneLoadForTheManager) {
  const ModuleFile file = host_.Copy("probe_module", "shared.dll");
  auto first = host_.Load(file);
  // Another spelling of the same file: "/" separators.
  ModuleFile other = file;
  // Only the spelling known to the manager changes; the native name still serves the IsMapped
  // check.
  std::replace(other.wide.begin(), other.wide.end(), u'\\', u'/');
  auto second = host_.Load(other);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(host_.tracer.Texts(oru::kTraceProgress).size(), 1u) << "traced as loaded once";

  first.reset();
  second.reset();
  EXPECT_EQ(host_.CollectAfter(kDelay), 0);
  EXPECT_FALSE(LoadedModule::IsMapped(file.native)) << "a load of the library is left over";
}

// Counted from the first load, the first pass comes at kDelay + 1, which would be late enough to
// unload. Counted from the second it comes at 2, so it must answer 1. No pass runs while the
// module is held, so nothing but the second load can have renewed the time.
TEST_F(ModuleManagerTest, ASecondLoadRenewsTheIdleTime) {
  const ModuleFile file = host_.Copy("probe_module", "renewed.dll");
  auto first = host_.Load(file);
  host_.ticks.Advance(kDelay - 1);
  auto second = host_.Load(file);
  first.reset();
  second.reset();
  EXPECT_EQ(host_.CollectAfter(2), 1) << "idle for 2 ticks only since the second load";
  EXPECT_TRUE(LoadedModule::IsMapped(file.native));
  EXPECT_EQ(host_.CollectAfter(kDelay), 0);
  EXPECT_FALSE(LoadedModule::IsMapped(file.native));
}

// Pins the limit: a module idle for kDelay - 1 ticks stays, and at exactly kDelay it goes. It also
// shows that a pass over an idle module does not restart its time, or the one further tick would
// not be enough.
TEST_F(ModuleManagerTest, AReleasedModuleIsUnloadedOnceTheDelayHasPassed) {
  const ModuleFile file = host_.Copy("probe_module", "idle.dll");
  auto module = host_.Load(file);
  ASSERT_TRUE(module);
  const auto loaded = host_.tracer.Texts(oru::kTraceProgress);
  ASSERT_EQ(loaded.size(), 1u);
  // Narrows the path unit by unit, which is right only for ASCII paths.
  const std::string path(file.wide.begin(), file.wide.end());
  // rfind with position 0 tests for a prefix; the address after it differs from run to run.
  EXPECT_EQ(loaded[0].rfind("Module '" + path + "' is loaded at address 0x", 0), 0u) << loaded[0];
  module.reset();

  EXPECT_EQ(host_.CollectAfter(kDelay - 1), 1);
  EXPECT_TRUE(LoadedModule::IsMapped(file.native));
  EXPECT_EQ(host_.CollectAfter(1), 0);
  EXPECT_FALSE(LoadedModule::IsMapped(file.native));
  EXPECT_TRUE(HasRecord(host_.tracer, oru::kTraceProgress, "Unloading module 'idle.dll'"));
  EXPECT_EQ(host_.collector->CollectGarbage(), 1) << "nothing is left to unload";

  EXPECT_TRUE(host_.Load(file)) << "the same path loads the library afresh";
  EXPECT_TRUE(LoadedModule::IsMapped(file.native));
}

TEST_F(ModuleManagerTest, ARelativePathNamesTheFileOfTheCurrentFolder) {
  const ModuleFile file = host_.Copy("probe_module", "relative.dll");
  oru_test::TempFolder other_folder;
  const std::string other = other_folder.native() + "/relative.dll";
  std::filesystem::copy_file(oru_test::ProbeModulePath(), other);
  auto absolute = host_.Load(file);
  // The current folder belongs to the whole process, so it is saved here and put back before the
  // assertions. An ASSERT that returned earlier would leave later tests in the wrong folder.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(host_.folder.native());
  // Load passes on just the wide name, so the manager has to resolve it against the folder that is
  // current at the call.
  auto here = host_.Load({file.native, u"relative.dll"});
  std::filesystem::current_path(other_folder.native());
  auto there = host_.Load({other, u"relative.dll"});
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(absolute && here && there);
  EXPECT_EQ(here.get(), absolute.get());
  EXPECT_NE(there.get(), absolute.get()) << "the same name in another folder is another file";
  EXPECT_TRUE(LoadedModule::IsMapped(other));
}

// The pass at 10 * kDelay after the load finds the module held and restarts its idle time. The
// next pass, at 11 * kDelay - 1, is therefore one tick short although the load is long past, and
// the one after it reaches the delay.
TEST_F(ModuleManagerTest, AHeldModuleStaysAndItsIdleTimeStartsAtThePassAfterTheRelease) {
  const ModuleFile file = host_.Copy("probe_module", "held.dll");
  auto module = host_.Load(file);
  EXPECT_EQ(host_.CollectAfter(10 * kDelay), 1);
  EXPECT_TRUE(LoadedModule::IsMapped(file.native));
  module.reset();
  EXPECT_EQ(host_.CollectAfter(kDelay - 1), 1) << "the last pass found it busy";
  EXPECT_EQ(host_.CollectAfter(1), 0);
  EXPECT_FALSE(LoadedModule::IsMapped(file.native));
}

TEST_F(ModuleManagerTest, WithDelayZeroAModuleGoesAtTheFirstPass) {
  EXPECT_EQ(host_.collector->SetUnloadDelay(0), 0);
  const ModuleFile file = host_.Copy("probe_module", "at_once.dll");
  host_.Load(file).reset();
  // No tick has passed since the load: an idle time of 0 already meets a delay of 0.
  EXPECT_EQ(host_.collector->CollectGarbage(), 0);
  EXPECT_FALSE(LoadedModule::IsMapped(file.native));
}

TEST_F(ModuleManagerTest, CollectingOverNothingAnswersFalse) {
  EXPECT_EQ(host_.collector->CollectGarbage(), oru::kResultFalse);
}

TEST_F(ModuleManagerTest, AModuleThatAnswersNonZeroStaysLoadedAndIsAskedAtEveryPass) {
  const ModuleFile file = host_.Copy("unload_switch_module", "refusing.dll");
  auto module = host_.Load(file);
  ASSERT_TRUE(module);
  UnloadSwitch unload_switch(module.get(), &host_.locator);
  unload_switch.SetAnswer(oru::kResultFalse);
  // Read after the load, since the manager may ask the library during the load too; the test
  // counts just the questions of the three passes.
  const uint32_t calls = unload_switch.Calls();
  module.reset();
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(host_.CollectAfter(kDelay), 1);
  EXPECT_TRUE(LoadedModule::IsMapped(file.native));
  EXPECT_EQ(unload_switch.Calls(), calls + 3);

  // Once it agrees, the delay counts from the last pass that it refused.
  unload_switch.SetAnswer(0);
  // The order matters: the answer is set through the object, and the object must be gone before a
  // pass unmaps its code.
  unload_switch.Release();
  // The third refusing pass restarted the idle time, so kDelay - 1 is still too early and the next
  // tick completes the delay.
  EXPECT_EQ(host_.CollectAfter(kDelay - 1), 1);
  EXPECT_EQ(host_.CollectAfter(1), 0);
  EXPECT_FALSE(LoadedModule::IsMapped(file.native));
}

TEST_F(ModuleManagerTest, AModuleInUseAtItsLoadIsStillAskedBeforeTheManagerDropsItsLoad) {
  const ModuleFile file = host_.Copy("unload_switch_module", "in_use.dll");
  LoadedModule outside(file.native);  // the host's own load, which keeps objects alive
  ASSERT_TRUE(outside.ok());
  // The answer is set before the manager loads the file, so the library already refuses when the
  // manager first asks it.
  UnloadSwitch unload_switch(outside.get_factory(), &host_.locator);
  unload_switch.SetAnswer(oru::kResultFalse);

  auto module = host_.Load(file);
  ASSERT_TRUE(module);
  EXPECT_TRUE(HasRecord(host_.tracer, oru::kTraceProgress,
                        "module 'in_use.dll' is already in use and will not be controlled"));
  module.reset();
  // Objects alive may have been made through the manager's load: it must not be dropped.
  EXPECT_EQ(host_.CollectAfter(kDelay), 1);
  unload_switch.SetAnswer(0);
  // The switch object is still alive, yet the library agrees, because its answer is the one set
  // and not a count of objects. The pass answers 0 for dropping the manager's load, even though
  // the library stays mapped.
  EXPECT_EQ(host_.CollectAfter(kDelay), 0) << "the manager drops its own load";
  EXPECT_TRUE(LoadedModule::IsMapped(file.native)) << "the host still holds it";
  // The object's code is in the library, so it must be released before Close gives up the last
  // load.
  unload_switch.Release();
  outside.Close();
  EXPECT_FALSE(LoadedModule::IsMapped(file.native));
}

TEST_F(ModuleManagerTest, AModuleWithoutTheUnloadExportStaysUntilTheManagerGoes) {
  const ModuleFile file = host_.Copy("no_unload_export_module", "silent.dll");
  host_.Load(file).reset();
  EXPECT_TRUE(HasRecord(host_.tracer, oru::kTraceProgress,
                        "module 'silent.dll' is already in use and will not be controlled"));
  // Neither pass may unload the library, however long it has been idle: without the export the
  // manager cannot ask whether objects are alive.
  EXPECT_EQ(host_.CollectAfter(100 * kDelay), 1);
  EXPECT_EQ(host_.CollectAfter(100 * kDelay), 1);
  EXPECT_TRUE(LoadedModule::IsMapped(file.native));

  // Unlike a module that refuses, one without the export is unloaded at destruction and leaves no
  // error trace and no leak record.
  host_.DestroyManager();
  EXPECT_FALSE(LoadedModule::IsMapped(file.native));
  EXPECT_TRUE(HasRecord(host_.tracer, oru::kTraceProgress, "Unloading module 'silent.dll'"));
  EXPECT_TRUE(host_.tracer.Texts(oru::kTraceError).empty()) << "no leak";
  EXPECT_TRUE(CurrentModuleLeakRecords().empty());
}

// Covers three ends in one destruction: an idle module is unloaded, while one held by the caller
// and one that refuses are both recorded as leaks. The records are read through a free function,
// as the manager is gone by then.
TEST_F(ModuleManagerTest, DestructionUnloadsIdleModulesAndRecordsTheHeldOnesAsLeaks) {
  // With ".dll" the name has 74 characters, more than the record's name field can hold.
  const std::string long_name(70, 'n');
  const ModuleFile idle = host_.Copy("probe_module", "idle_at_end.dll");
  const ModuleFile held = host_.Copy("probe_module", long_name + ".dll");
  const ModuleFile refusing = host_.Copy("unload_switch_module", "refusing_at_end.dll");
  host_.Load(idle).reset();
  auto kept = host_.Load(held);
  {
    auto module = host_.Load(refusing);
    // The temporary switch object dies at the end of the statement, but the refusal stays set in
    // the library until the manager is destroyed.
    UnloadSwitch(module.get(), &host_.locator).SetAnswer(oru::kResultFalse);
  }
  ASSERT_TRUE(kept);
  // RTLD_NOLOAD gives the handle of a library that is already loaded, the same value the manager
  // holds. It still adds a reference, so dlclose must follow or the library would stay mapped at
  // the end. Afterwards the value serves only for comparison.
  void* kept_handle = dlopen(held.native.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(kept_handle, nullptr);
  dlclose(kept_handle);
  void* refusing_handle = dlopen(refusing.native.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(refusing_handle, nullptr);
  dlclose(refusing_handle);

  host_.DestroyManager();
  EXPECT_FALSE(LoadedModule::IsMapped(idle.native)) << "unloaded at once, delay or not";
  EXPECT_TRUE(HasRecord(host_.tracer, oru::kTraceProgress, "Unloading module 'idle_at_end.dll'"));
  const std::vector<std::string> leaks = {
      "module leak detected: '" + long_name + ".dll'",
      "module leak detected: 'refusing_at_end.dll'",
  };
  auto traced = host_.tracer.Texts(oru::kTraceError);
  // Sorted so that the test does not depend on the order in which the manager visits its modules;
  // the expected list is in sorted order.
  std::sort(traced.begin(), traced.end());
  EXPECT_EQ(traced, leaks);

  const auto records = CurrentModuleLeakRecords();
  ASSERT_EQ(records.size(), 2u);
  std::vector<std::pair<std::string, void*>> found;
  for (const auto& record : records) {
    EXPECT_EQ(record.label.LabelWords()[0], 0x4c45414bu);
    EXPECT_EQ(record.label.LabelWords()[1], 0x4d4f445fu);
    EXPECT_EQ(record.tag, 0x006d6f64u);
    // Index 63 must hold the terminator even when the name was cut.
    EXPECT_EQ(record.file_name[63], '\0');
    found.emplace_back(record.file_name, static_cast<void*>(record.module_handle));
  }
  std::sort(found.begin(), found.end());
  // The first 63 of the 74 characters are all 'n', so the record loses the extension, while the
  // traced text above keeps the full name.
  const std::string cut = (long_name + ".dll").substr(0, 63);
  EXPECT_EQ(found[0], std::make_pair(cut, kept_handle));
  EXPECT_EQ(found[1], std::make_pair(std::string("refusing_at_end.dll"), refusing_handle));

  // A leak record does not mean that the library stays loaded: the manager gives up its own
  // reference to both modules, and only the caller's reference keeps the held one mapped.
  EXPECT_FALSE(LoadedModule::IsMapped(refusing.native)) << "the manager's reference is released";
  EXPECT_TRUE(LoadedModule::IsMapped(held.native)) << "the caller still holds it";
  kept.reset();
  EXPECT_FALSE(LoadedModule::IsMapped(held.native));

  // Records outlive the manager that made them; creating the next manager clears them.
  ModuleManagerHost next;
  EXPECT_TRUE(CurrentModuleLeakRecords().empty()) << "a new manager starts without records";
}

TEST(ModuleLeakRecord, LayoutAndTheLabelsOfADestroyedRecord) {
  EXPECT_EQ(offsetof(ModuleLeakRecord, tag), 8u);
  EXPECT_EQ(offsetof(ModuleLeakRecord, file_name), 12u);
  // The handle must be the last field, with no padding after it.
  EXPECT_EQ(sizeof(ModuleLeakRecord),
            offsetof(ModuleLeakRecord, module_handle) + sizeof(platform::ModuleHandle));
  // Raw storage that the test owns lets it look at the bytes after the destructor has run.
  alignas(ModuleLeakRecord) unsigned char storage[sizeof(ModuleLeakRecord)];
  auto* record = new (storage) ModuleLeakRecord(oru::types::string_t("a.dll"), nullptr);
  EXPECT_STREQ(record->file_name, "a.dll");
  record->~ModuleLeakRecord();
  uint32_t labels[2];
  // Copies the bytes out, because the record's lifetime is over and its members may no longer be
  // read.
  std::memcpy(labels, storage, sizeof labels);
  // Destruction flips the label bits, so 0x4c45414b turns into 0xb2bbbfb5 and a dead record cannot
  // be taken for a live one.
  EXPECT_EQ(labels[0], 0x4c45414bu ^ 0xFEFEFEFEu);
  EXPECT_EQ(labels[1], 0x4d4f445fu ^ 0xFEFEFEFEu);
}

TEST_F(ModuleManagerTest, FailedLoadsAnswerTheMappedPlatformErrorAndLeaveOutAlone) {
  host_.folder.WriteFile("text.dll", "not an ELF file");
  struct Case {
    std::u16string path;
    oru::ResultCode code;
    uint32_t platform_error;
  };
  // An absent file in an existing folder gives 2, an absent folder gives 3. The third file exists
  // but is no library, and its error has no result code of its own.
  const Case cases[] = {
      {host_.folder.Wide("missing.dll"), oru::kResultFileNotFound, 2},
      {host_.folder.Wide("no_folder\\missing.dll"), oru::kResultPathNotFound, 3},
      {host_.folder.Wide("text.dll"), oru::kResultUnspecifiedPlatformError, 193},
  };
  for (const auto& c : cases) {
    host_.tracer.Clear();
    // An arbitrary non-null value that is never dereferenced; it shows that a failed load does not
    // write to the out pointer, not even null.
    auto* sentinel = reinterpret_cast<IModule*>(0x5e57);
    IModule* out = sentinel;
    EXPECT_EQ(host_.loader->LoadModule(oru::types::wstring_t(c.path.c_str()), &out), c.code);
    EXPECT_EQ(out, sentinel);
    const std::string path(c.path.begin(), c.path.end());
    const auto errors = host_.tracer.Texts(oru::kTraceError);
    // One failure leaves two records in this order: the failed open with its platform code, then
    // the exception that LoadModule turns into a result code. Clear at the top of the loop keeps
    // the cases apart.
    ASSERT_EQ(errors.size(), 2u) << path;
    EXPECT_NE(errors[0].find("Open module \"" + path + "\") failed (platform error code: " +
                             std::to_string(c.platform_error) + ")"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[1].rfind("tarvik::service_manager::module_manager::ModuleManager::LoadModule "
                              "handled exception; result: failed, ",
                              0),
              0u)
        << errors[1];
  }
  EXPECT_EQ(host_.loader->LoadModule(oru::types::wstring_t(u"x.dll"), nullptr),
            oru::kResultInvalidArgument);
  EXPECT_EQ(host_.collector->CollectGarbage(), 1) << "the list is unchanged";
}

TEST_F(ModuleManagerTest, ALoadThatFindsNoRoomInTheListLoadsNothing) {
  const ModuleFile file = host_.Copy("probe_module", "no_room.dll");
  // Makes an allocation fail during the load. The file must not be left mapped, as no list entry
  // would exist through which a later pass could unload it.
  host_.allocator.FailAllocation(1);
  IModule* out = nullptr;
  EXPECT_EQ(host_.loader->LoadModule(oru::types::wstring_t(file.wide.c_str()), &out),
            oru::kResultOutOfMemory);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(LoadedModule::IsMapped(file.native));
  EXPECT_TRUE(host_.Load(file)) << "the next load works";
}

TEST_F(ModuleManagerTest, GetProcAddressFindsExportsAndMapsAMissingOne) {
  const ModuleFile file = host_.Copy("probe_module", "exports.dll");
  auto module = host_.Load(file);
  ASSERT_TRUE(module);
  void* address = nullptr;
  EXPECT_EQ(module->GetProcAddress("oruCanUnloadModule", &address), 0);
  // Opening a file that is already loaded yields the same library, so both ways must find the
  // export at the same address.
  LoadedModule direct(file.native);
  EXPECT_EQ(address, reinterpret_cast<void*>(direct.can_unload()));

  // Points at a known local, so that any write by the failing calls below would show.
  void* untouched = &address;
  EXPECT_EQ(module->GetProcAddress("NoSuchExport", &untouched), oru::kResultSymbolNotFound);
  EXPECT_EQ(untouched, &address);
  EXPECT_EQ(module->GetProcAddress(nullptr, &untouched), oru::kResultInvalidArgument);
  EXPECT_EQ(module->GetProcAddress("oruCanUnloadModule", nullptr), oru::kResultInvalidArgument);
}

TEST_F(ModuleManagerTest, InterfacesOfTheManagerAndOfAModule) {
  void* out = nullptr;
  // Interface id 0 answers with the loader's own pointer. Each successful query adds a reference,
  // which is released through the interface type that was asked for.
  ASSERT_EQ(host_.loader->QueryInterface(0, &out), 0);
  EXPECT_EQ(out, host_.loader.get());
  static_cast<IModuleLoader*>(out)->Release();
  ASSERT_EQ(host_.loader->QueryInterface(IGarbageCollector::kIid, &out), 0);
  EXPECT_EQ(out, host_.collector.get());
  static_cast<IGarbageCollector*>(out)->Release();
  // A non-null start value proves that the manager itself clears the pointer on failure. A module
  // behaves differently: further down, the same failure leaves the pointer alone.
  out = &out;
  EXPECT_EQ(host_.loader->QueryInterface(IModule::kIid, &out), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);

  const ModuleFile file = host_.Copy("probe_module", "faces.dll");
  auto module = host_.Load(file);
  ASSERT_TRUE(module);
  for (oru::iid_t iid : {oru::iid_t{0}, IModule::kIid}) {
    ASSERT_EQ(module->QueryInterface(iid, &out), 0);
    EXPECT_EQ(out, module.get());
    module->Release();
  }
  out = &out;
  EXPECT_EQ(module->QueryInterface(IModuleLoader::kIid, &out), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, &out) << "a module leaves the pointer as it was";
}

// The manager comes from the built library here, not from the code linked into the test. The
// allocator, tracer and locator are declared outside the inner block because they must outlive the
// library and its objects.
TEST(ModuleManagerClass, IsCreatedThroughTheLibrarysEntry) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru_test::TempFolder folder;
  const std::string copy = folder.native() + "/through_entry.dll";
  std::filesystem::copy_file(oru_test::ProbeModulePath(), copy);
  {
    LoadedModule library(oru_test::ServiceLayerModulePath());
    ASSERT_TRUE(library.ok());
    oru::objptr_t<oru::IObjectFactory> factory;
    ASSERT_EQ(library.get_factory()(&locator, kModuleManagerClsid, factory.put()), 0);
    // Declared after the library, so even on an early return these pointers are released before
    // it.
    oru::objptr_t<IModuleLoader> loader;
    ASSERT_EQ(factory->CreateInstance(&locator, IModuleLoader::kIid, loader.put_void()), 0);
    oru::objptr_t<IModule> module;
    EXPECT_EQ(loader->LoadModule(oru::types::wstring_t(folder.Wide("through_entry.dll").c_str()),
                                 module.put()),
              0);
    EXPECT_EQ(library.can_unload()(), oru::kResultFalse) << "its objects are alive";
    module.reset();
    loader.reset();
    // The factory is still held at this point, so it does not count as an object that keeps the
    // library in use.
    EXPECT_EQ(library.can_unload()(), 0);
    EXPECT_FALSE(LoadedModule::IsMapped(copy)) << "the manager went and released it";
  }
  // Checked after the block, when the factory and the library are gone too.
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(ModuleVersion, TextOfAFileVersion) {
  struct Case {
    uint32_t most, least;
    const char* text;
  };
  // Each argument holds two 16-bit parts, the high half first: 0x00010002 gives 1.2 and 0x00030004
  // gives 3.4. The second case puts the largest part, 65535, at both ends to show that no half
  // spills into its neighbour.
  const Case cases[] = {
      {0x00010002, 0x00030004, " (version 1.2.3.4)"},
      {0xFFFF0000, 0x0000FFFF, " (version 65535.0.0.65535)"},
      {0, 0, " (version 0.0.0.0)"},
  };
  for (const auto& c : cases) {
    const auto text = FormatFileVersion(c.most, c.least);
    EXPECT_EQ(std::string(text.data(), text.size()), c.text);
  }
  // A file that does not exist and a file without version data both give an empty text instead of
  // a failure.
  EXPECT_TRUE(FormatModuleVersion(oru::types::wstring_t(u"/no/such.dll")).empty());
  const std::u16string probe = oru_test::Wide(oru_test::ProbeModulePath());
  EXPECT_TRUE(FormatModuleVersion(oru::types::wstring_t(probe.c_str())).empty())
      << "an ELF file has no version resource";
}

}  // namespace
