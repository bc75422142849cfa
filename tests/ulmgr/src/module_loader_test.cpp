// Module entries and module loading: plain and shadow-copied loads through the module manager,
// usage counting, the cached shadow path, the factory export, and ShadowModule.

#include "ulmgr/src/module_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "platform/fault_injection.h"
#include "platform/module_loader.h"
#include "stand_ins/host/data_storage.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"
#include "tests/support/test_paths.h"
#include "tests/ulmgr/src/module_loader_support.h"
#include "ulmgr/src/shadow_module.h"

namespace ulm::detail {
namespace {

using oru::types::wstring_t;
using oru_test::Acquire;
using oru_test::Catch;
using oru_test::ReferenceMd5;
using oru_test::Usages;
using oru_test::Wide;
using FileOperation = platform::FileOperation;
using Slot = std::unique_ptr<ModuleUsage>;

// Reads in binary mode, so no line ending is translated and a digest or comparison sees the same
// bytes as are on disk. A file that cannot be opened gives an empty string, not a failure of its
// own.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take raw characters; formatted reading would skip whitespace bytes and
  // change the digest.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a new host_ with its own database, module manager and shadow folder, which is why
// the tests can compare whole folder listings and whole lists of loads. The helpers look at an
// entry from outside: its flags under its locks, the files on disk and the traced loads.
class ModuleLoaderTest : public ::testing::Test {
 protected:
  // Faults and call counts belong to the platform layer, not to the host, so they would outlive a
  // test that returns early between CountCalls(true) and CountCalls(false).
  void TearDown() override {
    platform::ClearFaults();
    platform::CountCalls(false);
  }

  // True only when the entry holds a library and has the factory export resolved. The Unlocked
  // accessors rely on the caller for the lock, so both are read under one hold of the usage lock.
  static bool IsLoaded(ModuleEntry& entry) {
    oru::ScopedCriticalSection lock(entry.UsageLock());
    return entry.IsLoadedUnlocked() && entry.FactoryEntryUnlocked() != nullptr;
  }
  // The shadow path has a lock of its own, separate from the usage lock. An empty result means
  // that the entry has cached no copy.
  static std::string ShadowPathOf(ModuleEntry& entry) {
    oru::ScopedCriticalSection lock(entry.ShadowLock());
    return oru_test::Narrow(entry.ShadowPathUnlocked());
  }
  // The shadow copy's framework path of a module file with these bytes.
  std::string CopyPath(const std::string& file_name, const std::string& digest) const {
    // For "m.dll" and digest D this gives FOLDER\m.dll.D, with a backslash, as the load traces
    // show it. ShadowFile() is the counterpart for the file system calls of the tests.
    return oru_test::Narrow(wstring_t(host_.ShadowFolder().c_str())) + "\\" + file_name + "." +
           digest;
  }
  // Hashes the built module in the tests folder, not the copy, so the expected name does not
  // depend on the code under test.
  std::string Md5Of(const std::string& module) const {
    return ReferenceMd5(FileBytes(oru_test::TestModulePath(module)));
  }
  std::vector<std::string> Loads() const {
    std::vector<std::string> loads;
    for (const std::string& text : host_.Texts(oru::kTraceDetail)) {
      // The prefix with its trailing space is 21 characters long, so substr(21) leaves the path
      // still in its quotes. That is why the expected values carry escaped quotes.
      if (text.starts_with("Begin loading module ")) loads.push_back(text.substr(21));
    }
    return loads;
  }
  // Ending the last usage makes the entry let go of the library, but the module manager may keep
  // it loaded until it collects. A failing ASSERT here returns from this helper only; the calling
  // test goes on.
  void UnloadIdleModules(oru_test::ShadowHost& host) {
    oru::objptr_t<tarvik::service_manager::module_manager::IGarbageCollector> collector;
    ASSERT_EQ(
        host.manager->QueryInterface(
            tarvik::service_manager::module_manager::IGarbageCollector::kIid, collector.put_void()),
        0);
    // The delay goes to zero first, so that a module released a moment ago already counts as idle
    // in the collection that follows.
    ASSERT_EQ(collector->SetUnloadDelay(0), 0);
    ASSERT_EQ(collector->CollectGarbage(), 0);
  }

  oru_test::ShadowHost host_;
};

// A shadow copy needs three things at once: a category request, the database's switch and a shadow
// folder. Each case takes away exactly one, and each must then load the configured file itself.
TEST_F(ModuleLoaderTest, WithoutShadowCopiesTheConfiguredPathIsLoaded) {
  host_.CopyModule("bare_module", "m.dll");
  const std::string forward = host_.sources.native() + "/m.dll";  // "/" separators
  const std::string backward = oru_test::Narrow(wstring_t(host_.sources.Wide("m.dll").c_str()));
  struct Case {
    bool category;
    bool shadow_switch;
    bool shadow_folder;
  };
  for (const Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
    host_.database->SetShadowCopySwitch(c.shadow_switch);
    host_.database->SetShadowFolder(c.shadow_folder ? wstring_t(host_.ShadowFolder().c_str())
                                                    : wstring_t());
    // Loads() reads everything traced so far. Without clearing, the second round would find the
    // first round's load as well.
    host_.host.tracer.Clear();
    ModuleLoadRequest request = host_.Request(Wide(forward), c.category);
    Slot slot;
    Acquire(request, slot);
    EXPECT_TRUE(IsLoaded(*request.entry.get()));
    // The path was configured with "/" but is traced with "\", so the separators are converted on
    // the way to the module manager.
    EXPECT_EQ(Loads(), std::vector<std::string>{"\"" + backward + "\""});
    EXPECT_TRUE(host_.ShadowFiles().empty());
    EXPECT_TRUE(ShadowPathOf(*request.entry.get()).empty());
    ModuleEntry::ReleaseUsage(slot);
  }
}

// Follows one entry through its whole life: the first usage copies and loads, the second only
// raises the count, the last release drops the library but not the cached path, and the next usage
// loads by that path.
TEST_F(ModuleLoaderTest, ACategoryModuleLoadsFromItsCopyAndAgainThroughTheCachedPath) {
  const std::u16string source = host_.CopyModule("bare_module", "m.dll");
  const std::string copy = CopyPath("m.dll", Md5Of("bare_module"));
  ModuleLoadRequest request = host_.Request(source, true);
  ModuleEntry& entry = *request.entry.get();
  Slot first, second;
  Acquire(request, first);
  EXPECT_TRUE(IsLoaded(entry));
  EXPECT_EQ(Usages(entry), 1u);
  EXPECT_EQ(Loads(), std::vector<std::string>{"\"" + copy + "\""});
  EXPECT_TRUE(platform::IsModuleFileLoaded(Wide(copy).c_str()));
  EXPECT_FALSE(platform::IsModuleFileLoaded(source.c_str())) << "the module file stays free";
  EXPECT_EQ(ShadowPathOf(entry), copy);

  Acquire(request, second);
  EXPECT_EQ(Usages(entry), 2u);
  EXPECT_EQ(Loads().size(), 1u) << "a second usage does not load again";
  ModuleEntry::ReleaseUsage(first);
  EXPECT_TRUE(IsLoaded(entry));
  ModuleEntry::ReleaseUsage(second);
  EXPECT_FALSE(IsLoaded(entry)) << "the last usage releases the library";
  EXPECT_EQ(Usages(entry), 0u);

  // The next usage loads again, neither hashing nor copying.
  platform::CountCalls(true);
  // Counting is on for this call alone, so the hashing and copying of the first load are not in
  // the numbers. No open means no hashing of the module, no copy means the existing file was used.
  Acquire(request, first);
  platform::CountCalls(false);
  EXPECT_EQ(platform::CallCount(FileOperation::kOpen), 0u);
  EXPECT_EQ(platform::CallCount(FileOperation::kCopy), 0u);
  // The list holds the load at the start of the test and this one, both of the same copy.
  EXPECT_EQ(Loads(), (std::vector<std::string>{"\"" + copy + "\"", "\"" + copy + "\""}));
  EXPECT_TRUE(IsLoaded(entry));

  // A usage already in the slot is ended first.
  ModuleLoadRequest other = host_.Request(source, false);
  Acquire(other, first);
  EXPECT_EQ(Usages(entry), 0u);
  EXPECT_EQ(Usages(*other.entry.get()), 1u);
  ModuleEntry::ReleaseUsage(first);
}

// The second host plays the restarted process: a new database, manager and entry with no cached
// path. It shares only the shadow folder on disk, so the copy must be found there.
TEST_F(ModuleLoaderTest, ARestartReusesTheCopyWithoutReadingTheModule) {
  const std::u16string source = host_.CopyModule("bare_module", "m.dll");
  Slot slot;
  Acquire(host_.Request(source, true), slot);
  ModuleEntry::ReleaseUsage(slot);

  oru_test::ShadowHost restarted;
  // The new host would otherwise use its own, still missing folder and have to make a copy.
  restarted.database->SetShadowFolder(wstring_t(host_.ShadowFolder().c_str()));
  platform::CountCalls(true);
  const ModuleLoadRequest request = restarted.Request(source, true);
  Acquire(request, slot);
  platform::CountCalls(false);
  for (const FileOperation op : {FileOperation::kOpen, FileOperation::kRead, FileOperation::kCopy,
                                 FileOperation::kWrite, FileOperation::kRename}) {
    EXPECT_EQ(platform::CallCount(op), 0u) << static_cast<int>(op);
  }
  EXPECT_EQ(ShadowPathOf(*request.entry.get()), CopyPath("m.dll", Md5Of("bare_module")));
  EXPECT_TRUE(IsLoaded(*request.entry.get()));
  // slot is declared before restarted and so is destroyed after it. The usage is ended here, while
  // that host's database and manager still exist.
  ModuleEntry::ReleaseUsage(slot);
}

// The module file can be overwritten while the service runs, because only its copy is loaded. The
// new bytes have another digest and therefore another file name, so both copies can exist side by
// side.
TEST_F(ModuleLoaderTest, ANewVersionGetsANewCopyWhileTheOldOneStaysLoaded) {
  const std::u16string source = host_.CopyModule("bare_module", "m.dll");
  Slot old_usage, new_usage;
  // The request is a temporary and gone after this statement. The usage in old_usage is what keeps
  // the old library loaded during the update.
  Acquire(host_.Request(source, true), old_usage);
  host_.CopyModule("probe_module", "m.dll");  // an update replaces the module file
  const ModuleLoadRequest update = host_.Request(source, true);
  Acquire(update, new_usage);
  const std::string old_name = "m.dll." + Md5Of("bare_module");
  const std::string new_name = "m.dll." + Md5Of("probe_module");
  EXPECT_EQ(ShadowPathOf(*update.entry.get()), CopyPath("m.dll", Md5Of("probe_module")));
  // The listing is sorted; which digest sorts first depends on the built modules.
  EXPECT_EQ(host_.ShadowFiles(),
            (std::vector<std::string>{std::min(old_name, new_name), std::max(old_name, new_name)}));
  // Making the new copy also tries to delete older ones of the same module. The trace must both
  // name the old file and end with the refusal's code, so a deletion of something else or another
  // failure does not count.
  bool refused = false;
  for (const std::string& text : host_.Texts(oru::kTraceProgress)) {
    refused |=
        text.starts_with("Deleting old version: " + old_name) && text.ends_with("(80010104)");
  }
  EXPECT_TRUE(refused) << "the refusal to delete the loaded copy is traced";
  ModuleEntry::ReleaseUsage(old_usage);
  ModuleEntry::ReleaseUsage(new_usage);
}

// Tests the missing export at both levels: the entry's load throws, while ShadowModule answers
// with result codes.
TEST_F(ModuleLoaderTest, ALibraryWithoutAFactoryExportFailsAndIsReleased) {
  const std::u16string source = host_.CopyModule("no_factory_module", "nf.dll");
  const ModuleLoadRequest request = host_.Request(source, true);
  Slot slot;
  const auto thrown = Catch([&] { Acquire(request, slot); });
  EXPECT_EQ(thrown.what, "Exception");
  EXPECT_TRUE(thrown.description == u"Module does not export 'get object factory' symbol");
  EXPECT_EQ(thrown.code, oru::kResultSymbolNotFound);
  EXPECT_EQ(thrown.file, "module_loader");
  // The source position tells failures apart: 782 stands for the missing export, 774 in the next
  // test for a load that failed.
  EXPECT_EQ(thrown.line, 782);
  EXPECT_FALSE(slot);
  EXPECT_EQ(Usages(*request.entry.get()), 0u);
  {
    // IsLoaded() would be no proof here, as it is also false when only the factory entry is
    // missing. The flag on its own shows that the library was released too.
    oru::ScopedCriticalSection lock(request.entry->UsageLock());
    EXPECT_FALSE(request.entry->IsLoadedUnlocked());
  }

  // The same library, without the export asked for.
  ShadowModule::Self* module = nullptr;
  ASSERT_EQ(oru::LocatorObjectFactory::CreateObject(&module, &host_.host.locator), 0);
  // CreateObject hands out a reference with the raw pointer; attach takes it over without adding
  // another.
  const oru::objptr_t<ShadowModule::Self> held = oru::objptr_t<ShadowModule::Self>::attach(module);
  void* address = &slot;
  // Before Attach the object knows no module file, so a lookup is refused instead of starting a
  // load.
  EXPECT_EQ(module->GetProcAddress("oruCanUnloadModule", &address), oru::kResultNotInitialized);
  module->Attach(*host_.database, nullptr, source.c_str(), false, nullptr);
  EXPECT_EQ(module->GetProcAddress("oruCanUnloadModule", &address), 0);
  EXPECT_NE(address, nullptr);
  // The address of slot serves as a known non-null value: if it is still there afterwards, the
  // failed lookup did not write to its out parameter.
  void* untouched = &slot;
  EXPECT_EQ(module->GetProcAddress("missing", &untouched), oru::kResultSymbolNotFound);
  EXPECT_EQ(untouched, &slot);
}

TEST_F(ModuleLoaderTest, WhatAFailedLoadLeavesBehind) {
  // The copy is made, but the library does not load: the entry keeps its shadow path.
  const std::u16string not_a_module = host_.WriteSource("text.dll", "no module");
  const ModuleLoadRequest request = host_.Request(not_a_module, true);
  Slot slot;
  auto thrown = Catch([&] { Acquire(request, slot); });
  oru::objptr_t<tarvik::service_manager::module_manager::IModule> direct;
  // The expected code is not written down but taken from the manager itself, by loading the same
  // copy directly. The entry must throw exactly that code.
  const oru::ResultCode manager_code = host_.manager->LoadModule(
      wstring_t(Wide(CopyPath("text.dll", ReferenceMd5("no module"))).c_str()), direct.put());
  EXPECT_TRUE(oru::Failed(manager_code));
  EXPECT_EQ(thrown.what, "CheckResultFailedException");
  EXPECT_TRUE(thrown.description.empty());
  EXPECT_EQ(thrown.code, manager_code);
  EXPECT_EQ(thrown.line, 774);
  EXPECT_FALSE(slot);
  EXPECT_EQ(ShadowPathOf(*request.entry.get()), CopyPath("text.dll", ReferenceMd5("no module")));

  // No module file at all: the copy's failure passes unchanged and nothing is cached.
  const ModuleLoadRequest missing = host_.Request(host_.sources.Wide("missing.dll"), true);
  thrown = Catch([&] { Acquire(missing, slot); });
  EXPECT_EQ(thrown.what, "NamedObjectError");
  EXPECT_EQ(thrown.line, 153);
  // The path is stored only after a copy was made, so a module file that appears later is not
  // hidden by a stale path.
  EXPECT_TRUE(ShadowPathOf(*missing.entry.get()).empty());

  // Without a module manager.
  host_.database->SetModuleManager(nullptr);
  thrown = Catch([&] { Acquire(host_.Request(host_.sources.Wide("any.dll"), false), slot); });
  EXPECT_EQ(thrown.code, oru::kResultNotInitialized);
  // A missing manager is reported from the same position as a failed load; only the code differs.
  EXPECT_EQ(thrown.line, 774);
}

// A copy deleted behind the entry's back (once its library was unloaded) is made again on the
// next load, instead of failing that module for good.
TEST_F(ModuleLoaderTest, AStaleCachedCopyIsResolvedAgain) {
  const std::u16string source = host_.CopyModule("bare_module", "m.dll");
  const ModuleLoadRequest request = host_.Request(source, true);
  Slot slot;
  Acquire(request, slot);
  ModuleEntry::ReleaseUsage(slot);
  // Windows does not delete the file of a loaded library, so the release above and this collection
  // must both come before the remove below.
  UnloadIdleModules(host_);
  const std::string copy = CopyPath("m.dll", Md5Of("bare_module"));
  ASSERT_TRUE(std::filesystem::remove(host_.ShadowFile("m.dll." + Md5Of("bare_module"))));

  // The same request is used again, so its entry still holds the path of the file just deleted.
  // The module file is unchanged, hence the new copy gets the old name.
  Acquire(request, slot);
  EXPECT_TRUE(IsLoaded(*request.entry.get()));
  EXPECT_EQ(ShadowPathOf(*request.entry.get()), copy);
  EXPECT_EQ(host_.ShadowFiles(), std::vector<std::string>{"m.dll." + Md5Of("bare_module")});
  EXPECT_EQ(host_.Texts(oru::kTraceWarning),
            std::vector<std::string>{"Shadow copy \"" + copy + "\" has gone, making it again"});
  ModuleEntry::ReleaseUsage(slot);
}

TEST_F(ModuleLoaderTest, AConfiguredDigestNamesTheCopyOfANewVersion) {
  const std::u16string source = host_.CopyModule("probe_module", "m.dll");
  const std::u16string configured = u"00112233445566778899aabbccddeeff";
  // A copy of that name exists already (with other content): it is used as it is.
  std::filesystem::create_directory(host_.shadow.native() + "/cache");
  std::filesystem::copy_file(oru_test::TestModulePath("bare_module"),
                             host_.ShadowFile("m.dll.00112233445566778899aabbccddeeff"));
  const ModuleLoadRequest request = host_.Request(source, true);
  request.entry->SetDigestText(wstring_t(u"too short"));  // not 32 characters: ignored
  request.entry->SetDigestText(wstring_t(configured.c_str()));
  Slot slot;
  Acquire(request, slot);
  const std::string copy = CopyPath("m.dll", "00112233445566778899aabbccddeeff");
  EXPECT_EQ(ShadowPathOf(*request.entry.get()), copy);
  EXPECT_TRUE(platform::IsModuleFileLoaded(Wide(copy).c_str()));
  // The source is probe_module, but the file still has the bytes of bare_module. That proves the
  // configured digest was believed and nothing was copied over the existing file.
  EXPECT_EQ(FileBytes(host_.ShadowFile("m.dll.00112233445566778899aabbccddeeff")),
            FileBytes(oru_test::TestModulePath("bare_module")));
  ModuleEntry::ReleaseUsage(slot);
}

// Here the module comes from a storage, by a name inside it, and not from the file system.
TEST_F(ModuleLoaderTest, TwoShadowModulesShareOneCopyAndOneLibrary) {
  oru_test::TempFolder storage_folder;
  std::filesystem::copy_file(oru_test::TestModulePath("probe_module"),
                             storage_folder.native() + "/p.dll");
  const auto storage = stand_in::host::FolderDataStorage::Create(storage_folder.Wide());
  std::vector<oru::objptr_t<ShadowModule::Self>> modules;
  void* addresses[2] = {};
  for (void*& address : addresses) {
    ShadowModule::Self* module = nullptr;
    ASSERT_EQ(oru::LocatorObjectFactory::CreateObject(&module, &host_.host.locator), 0);
    modules.push_back(oru::objptr_t<ShadowModule::Self>::attach(module));
    module->Attach(*host_.database, nullptr, u"p.dll", false, storage.get());
    // Attach only notes where the module is; asking for an export is what copies and loads it. The
    // first module stays alive in the vector, so the second finds copy and library in place.
    ASSERT_EQ(module->GetProcAddress("oruGetObjectFactory", &address), 0);
  }
  // Equal addresses mean one loaded library; two copies under different names would have been
  // mapped at different places.
  EXPECT_EQ(addresses[0], addresses[1]);
  EXPECT_EQ(host_.ShadowFiles(), std::vector<std::string>{"p.dll." + Md5Of("probe_module")});
  storage->AddRef();
  // Release answers the count that is left. One is the test's own reference, although both modules
  // are still alive.
  EXPECT_EQ(storage->Release(), 1u) << "the entries let the storage go once the copy is made";
  modules.clear();
}

}  // namespace
}  // namespace ulm::detail
