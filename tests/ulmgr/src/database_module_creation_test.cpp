// Service creation from the service's module (real modules through the module manager): the
// module loaded once and its usage held by the live record, shadow copies for update
// categories, modules in data storages, the factory of a module's class, every failure of
// loading and of the module's factory, and allocation failures over a first creation.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "helpers/common/exception.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "platform/module_loader.h"
#include "stand_ins/host/data_storage.h"
#include "stand_ins/service_module/named_lock/named_lock.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"
#include "tests/modules/creation_probe/creation_probe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/ulmgr/src/creation_support.h"
#include "tests/ulmgr/src/module_loader_support.h"
#include "ulmgr/src/errors.h"

namespace ulm::detail {
namespace {

namespace probe = oru_test::creation_probe;
using oru_test::CatchAs;
using oru_test::IProbeA;
using oru_test::MakeRecord;
using oru_test::Usages;
using oru_test::Wide;
using Steps = std::vector<std::string>;

// 0x61 is 97 in decimal, which is why the expected texts below name this service "probe97".
constexpr oru::service_key_t kKey = 0x61;
constexpr oru::service_key_t kOther = 0x62;
constexpr char16_t kCategory[] = u"bases";

// The temp folders give paths with forward slashes, while the loader's traces and the shadow paths
// use backslashes. Expected paths pass through here before they are compared.
std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// What the probes of creation_probe.dll report: each step in order, the storage they were
// given, whether the category's named lock was held; a step answers the code set for it.
class Observer final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, probe::ICreationObserver> {
 public:
  // Runs on the thread that creates the service, so held_by_caller tells whether that thread holds
  // the category lock at this step. The named lock is asked before the observer's own mutex is
  // taken. A step without a prepared answer returns 0, which lets the creation go on.
  oru::ResultCode OnStep(const char* step, oru::IObject*, const void* argument) override {
    const bool held = stand_in::service_module::ProbeNamedLock(kCategory).held_by_caller;
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.emplace_back(step);
    if (held) held_.emplace_back(step);
    // Compares the stored std::string, because comparing the char pointer with a literal would
    // compare addresses.
    if (steps_.back() == "SetStorage") storage_ = argument;
    const auto answer = answers_.find(step);
    return answer == answers_.end() ? 0 : answer->second;
  }

  void SetAnswer(const std::string& step, oru::ResultCode code) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[step] = code;
  }
  // Hands over the steps and leaves the list empty, so each check sees just what happened since
  // the last call.
  Steps TakeSteps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(steps_, {});
  }
  // The steps at which the category lock was held, emptied on reading in the same way. If this
  // equals the full list of steps, the lock was never let go between them.
  Steps TakeHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(held_, {});
  }
  const void* Storage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return storage_;
  }

 private:
  std::mutex mutex_;
  Steps steps_;
  Steps held_;
  // Kept as a bare address for an identity check. It stays null until a probe reports a storage.
  const void* storage_ = nullptr;
  std::map<std::string, oru::ResultCode> answers_;
};

class ModuleCreationTest : public ::testing::Test {
 protected:
  // The order matters: the module manager is made from the host's locator, and the database needs
  // both the manager and the shadow folder before the first creation. The observer is registered
  // under the key that the probes' header defines, which is how code inside the module can reach
  // it.
  ModuleCreationTest() {
    host_.host.AddNamedLocks();
    host_.host.locator.RegisterService(probe::ICreationObserver::kIid, probe::kObserverKey,
                                       observer_.get());
    manager_ = oru_test::MakeModuleManager(&host_.host.locator);
    host_.database.SetModuleManager(manager_.get());
    host_.database.SetShadowFolder(oru::types::wstring_t(shadow_.Wide("cache").c_str()));
  }
  // Runs before any member is destroyed, so the locator is still there to take the observer out
  // of.
  ~ModuleCreationTest() override { host_.host.locator.UnregisterService(probe::kObserverKey); }

  // A service of creation_probe.dll (a copy of it in the source folder under the file name).
  ComponentRecord ProbeRecord(oru::service_key_t key, oru::clsid_t clsid,
                              const std::u16string& category = u"",
                              const std::string& file = "creation_probe.dll") {
    const std::string path = sources_.native() + "/" + file;
    // Two records of one test may use the same default file name. Without this option the second
    // copy would throw because the file exists.
    std::filesystem::copy_file(oru_test::TestModulePath("creation_probe"), path,
                               std::filesystem::copy_options::overwrite_existing);
    // The name ends in the decimal key, so key 0x61 gives "probe97".
    return MakeRecord(key, clsid, u"probe" + Wide(std::to_string(key)), Wide(path), {IProbeA::kIid},
                      category);
  }

  // The class must be registered already, since the result of the lookup is dereferenced at once.
  ModuleEntry& ModuleOf(oru::clsid_t clsid) {
    return *host_.database.Components().Find(clsid)->Module();
  }
  static bool IsLoaded(ModuleEntry& module) {
    oru::ScopedCriticalSection lock(module.UsageLock());
    return module.IsLoadedUnlocked();
  }
  // Ends the singleton's live record, as a collection does.
  void EndLive(oru::service_key_t key) {
    // The live record is moved out under the entry's write lock but destroyed after the guard has
    // gone. Its destruction releases the instance and the module usage, which may run service
    // code, and that should not happen while the entry is locked.
    const EntryRef entry = host_.database.Services().FindByKey(key);
    std::unique_ptr<LiveService> live;
    {
      oru::lock_traits::WriteGuard guard(entry->Lock());
      live = entry->TakeLiveUnlocked();
    }
    live.reset();
  }
  std::vector<std::string> Loads() const {
    std::vector<std::string> loads;
    for (const std::string& text : host_.Texts(oru::kTraceDetail)) {
      // The prefix with its opening quote is 22 characters long. What remains is the path with the
      // closing quote, so the expected values in the tests end in a quote as well.
      if (text.starts_with("Begin loading module \"")) loads.push_back(text.substr(22));
    }
    return loads;
  }

  // Before the host: the services still running when it goes use them.
  oru::objptr_t<Observer> observer_{new Observer};
  oru_test::Script script_;
  oru_test::CreationHost host_;
  oru_test::TempFolder shadow_;
  oru_test::TempFolder sources_;
  // Declared after the host because it is made from the host's locator; this reference is
  // therefore released before the locator goes.
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> manager_;
};

TEST_F(ModuleCreationTest, ASingletonFromItsModuleHoldsOneUsageUntilItGoes) {
  host_.AddRecord(ProbeRecord(kKey, probe::kProbeClsid));
  ModuleEntry& module = ModuleOf(probe::kProbeClsid);
  const auto first = host_.Get<IProbeA>(kKey);
  ASSERT_TRUE(first);
  EXPECT_EQ(observer_->TakeSteps(), (Steps{"created", "Verify", "Init"}))
      << "no storage, no settings";
  EXPECT_EQ(
      host_.Count(oru::kTraceDetail,
                  "Module for service {service 'probe97', {servicekey:0x00000061}} not loaded"),
      1u);
  EXPECT_EQ(Loads(),
            std::vector<std::string>{Backslashed(sources_.native()) + "\\creation_probe.dll\""})
      << "no category: the configured path";
  EXPECT_EQ(Usages(module), 1u) << "the live record's usage; the load's ended with the request";

  EXPECT_EQ(host_.Get<IProbeA>(kKey).get(), first.get());
  EXPECT_EQ(Loads().size(), 1u);
  EXPECT_EQ(Usages(module), 1u);

  // The test still holds the first instance, so the usage falls to zero although the object is
  // alive, and its A() can still be called below. The usage follows the live record, not outside
  // references.
  EndLive(kKey);
  EXPECT_EQ(Usages(module), 0u);
  EXPECT_FALSE(IsLoaded(module)) << "the library reference goes with the last usage";
  const auto second = host_.Get<IProbeA>(kKey);
  ASSERT_TRUE(second);
  EXPECT_NE(second->A(), first->A()) << "a new instance";
  EXPECT_EQ(Loads().size(), 2u) << "loaded again";
  EXPECT_EQ(Usages(module), 1u);
}

TEST_F(ModuleCreationTest, APrototypeFromAModuleKeepsNoUsageButItsLibraryLoaded) {
  ComponentRecord record = ProbeRecord(kKey, probe::kProbeClsid);
  record.prototype = true;
  host_.AddRecord(record);
  ModuleEntry& module = ModuleOf(probe::kProbeClsid);
  auto a = host_.Get<IProbeA>(kKey);
  auto b = host_.Get<IProbeA>(kKey);
  ASSERT_TRUE(a && b);
  // Two requests give two instances, and neither leaves a live record or a usage on the module
  // entry.
  EXPECT_NE(a->A(), b->A());
  EXPECT_EQ(Usages(module), 0u);
  EXPECT_FALSE(host_.HasLive(kKey));

  // Without a usage the library stays loaded through the module's own count of live objects.
  const std::u16string file = sources_.Wide("creation_probe.dll");
  oru::objptr_t<tarvik::service_manager::module_manager::IGarbageCollector> collector;
  ASSERT_EQ(
      manager_->QueryInterface(tarvik::service_manager::module_manager::IGarbageCollector::kIid,
                               collector.put_void()),
      0);
  // With no delay, the collection that follows may unload an unused library at once, so the test
  // needs no waiting.
  ASSERT_EQ(collector->SetUnloadDelay(0), 0);
  (void)collector->CollectGarbage();
  // The record has no category, so the library was loaded from the source path and can be looked
  // up by it. The two prototypes are still held here; the same question after their release gets
  // the opposite answer.
  EXPECT_TRUE(platform::IsModuleFileLoaded(file.c_str()));
  a.reset();
  b.reset();
  (void)collector->CollectGarbage();
  EXPECT_FALSE(platform::IsModuleFileLoaded(file.c_str()));
}

TEST_F(ModuleCreationTest, TheHandlerComesBeforeTheModule) {
  const oru::objptr_t<oru_test::ScriptedHandler> handler(
      new oru_test::ScriptedHandler(&script_, &host_.host.locator));
  host_.AddRecord(ProbeRecord(kKey, probe::kProbeClsid));
  // Set before the first request, because a singleton that already exists would be returned
  // without asking anyone to create it.
  host_.database.SetHandler(kKey, handler.get());
  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  EXPECT_TRUE(Loads().empty()) << "the handler made it";
  EXPECT_TRUE(observer_->TakeSteps().empty());

  // A handler that makes nothing leaves the creation to the module; it still configures.
  host_.AddRecord(ProbeRecord(kOther, probe::kSecondProbeClsid));
  // Changed only after the first service has been made. The second service has another class, so
  // its creation starts from nothing and falls through to its module.
  handler->create_nothing = true;
  host_.database.SetHandler(kOther, handler.get());
  ASSERT_TRUE(host_.Get<IProbeA>(kOther));
  EXPECT_EQ(Loads().size(), 1u);
  EXPECT_EQ(observer_->TakeSteps(), (Steps{"created", "Verify", "Init"}));
  // The handler is still called for an instance that it did not make, and configuring is the last
  // thing it does.
  EXPECT_EQ(script_.Events().back(), "ConfigureService");
}

TEST_F(ModuleCreationTest, ACategoryModuleIsLoadedFromItsShadowCopyUnderTheCategoryLock) {
  host_.AddRecord(ProbeRecord(kKey, probe::kProbeClsid, kCategory));
  ModuleEntry& module = ModuleOf(probe::kProbeClsid);
  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  std::string shadow_path;
  {
    // The shadow path may be read only under the module's shadow lock. It is copied into a local
    // string so that the checks below run without the lock.
    oru::ScopedCriticalSection lock(module.ShadowLock());
    shadow_path = oru_test::Narrow(module.ShadowPathUnlocked());
  }
  // The copy is named after the original file, a dot and the digest text of the module, so files
  // with the same name but different contents do not collide.
  const std::string copy = "creation_probe.dll." + oru_test::Narrow([&] {
                             oru::ScopedCriticalSection lock(module.ShadowLock());
                             return module.DigestTextUnlocked();
                           }());
  EXPECT_EQ(Loads(), std::vector<std::string>{shadow_path + "\""});
  EXPECT_EQ(shadow_path, Backslashed(shadow_.native()) + "\\cache\\" + copy);
  EXPECT_TRUE(std::filesystem::exists(shadow_.native() + "/cache/" + copy));
  EXPECT_EQ(observer_->TakeHeld(), (Steps{"created", "Verify", "Init"}))
      << "the category lock is held across the whole first creation";
  // Depth 0 shows that the lock taken for the creation was given back the same number of times.
  EXPECT_EQ(stand_in::service_module::ProbeNamedLock(kCategory).depth, 0u);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking category: bases"), 1u);

  // With shadow copies off, a category module is loaded from where it lies.
  host_.database.SetShadowCopySwitch(false);
  // Uses another class and another file, so this module entry has not been loaded yet and the
  // switch decides where it is loaded from.
  host_.AddRecord(ProbeRecord(kOther, probe::kSecondProbeClsid, kCategory, "second.dll"));
  ASSERT_TRUE(host_.Get<IProbeA>(kOther));
  EXPECT_EQ(Loads().back(), Backslashed(sources_.native()) + "\\second.dll\"");
}

TEST_F(ModuleCreationTest, AModuleInADataStorageGetsItsStorageAndNoCategoryLock) {
  const auto storage = stand_in::host::MemoryDataStorage::Create();
  std::ifstream in(oru_test::TestModulePath("creation_probe"), std::ios::binary);
  storage->AddFile(u"creation_probe.dll", std::string(std::istreambuf_iterator<char>(in), {}));
  // The module is a bare file name inside the storage, not a path on disk. A category is given on
  // purpose, to show that the storage rules out the category lock.
  ComponentRecord record = MakeRecord(kKey, probe::kProbeClsid, u"stored", u"creation_probe.dll",
                                      {IProbeA::kIid}, kCategory);
  // The settings type and the construct interface are what bring the "Construct" step into this
  // creation. The tests without them go straight from "created" to "Verify".
  record.settings_type_id = oru::DescriptorOf<oru_test::ProbeSettings>()->serid;
  record.construct_iface_id = probe::kConstructIid;
  host_.AddRecord(record, storage.get());
  const oru::objptr_t<oru_test::ScriptedProvider> provider(
      new oru_test::ScriptedProvider(&host_.host.allocator));
  host_.host.locator.RegisterService(tarvik::service_manager::IEffectiveSettingsProvider::kIid,
                                     0x7e5c0d10, provider.get());

  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  EXPECT_EQ(observer_->TakeSteps(), (Steps{"created", "SetStorage", "Construct", "Verify", "Init"}))
      << "the storage before the settings";
  // The cast picks the interface part of the object. Its address can differ from that of the whole
  // object, and the probe was handed the interface.
  EXPECT_EQ(observer_->Storage(), static_cast<storage::IDataStorage*>(storage.get()));
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking category:"), 0u);
  ASSERT_EQ(Loads().size(), 1u);
  EXPECT_TRUE(
      Loads()[0].starts_with(Backslashed(shadow_.native()) + "\\cache\\creation_probe.dll."))
      << "written out of the storage: " << Loads()[0];
  host_.host.locator.UnregisterService(0x7e5c0d10);
}

TEST_F(ModuleCreationTest, LoadAndFactoryFailuresLeaveNothingAndALaterRequestRetries) {
  // One way for a first creation to fail. The error position, code and text are all compared, so
  // each case also shows which stage gave up. Where mend is empty, the failure is permanent and no
  // retry is made.
  struct Case {
    const char* name;
    std::function<void(ComponentRecord&)> break_it;  // makes the failure
    std::function<void()> mend;                      // takes it away again
    const char* file;
    int32_t line;
    oru::ResultCode code;  // 0: the module manager's, whatever it is
    const char16_t* text;
    const char16_t* category;  // a missing file of a category fails its shadow copy first
    oru::clsid_t clsid;
  };
  // Raised before each use, so the first case runs with 0x101 and the file "m257.dll".
  oru::service_key_t key = 0x100;
  // Shared by the two functions of the first case: the one that breaks sets the path, and the one
  // that mends copies a module to it.
  std::string missing;
  // The cases follow the stages of a creation: loading the file, finding the export, getting the
  // factory, creating the instance and initializing it. Each has a class of its own, so no case
  // meets a module entry used by an earlier one.
  const Case cases[] = {
      {"no module file",
       [&](ComponentRecord& record) {
         missing = sources_.native() + "/missing.dll";
         record.module = oru::types::wstring_t(Wide(missing).c_str());
       },
       [&] { std::filesystem::copy_file(oru_test::TestModulePath("creation_probe"), missing); },
       "module_loader", 774, 0, u"", u"", probe::kProbeClsid},
      {"no factory export",
       [&](ComponentRecord& record) {
         const std::string path = sources_.native() + "/no_factory.dll";
         std::filesystem::copy_file(oru_test::TestModulePath("no_factory_module"), path);
         record.module = oru::types::wstring_t(Wide(path).c_str());
       },
       nullptr, "module_loader", 782, 0, u"Module does not export 'get object factory' symbol",
       kCategory, 0x7e5c1101},
      {"unknown class", [&](ComponentRecord&) {}, nullptr, "db", 275, oru::kResultNotImplemented,
       u"oruGetObjectFactory call failed", kCategory, probe::kUnknownClsid},
      {"instance refused",
       [&](ComponentRecord&) { observer_->SetAnswer("created", oru::kResultAccessDenied); },
       [&] { observer_->SetAnswer("created", 0); }, "db", 279, oru::kResultAccessDenied,
       u"CreateInstance call failed", kCategory, probe::kSecondProbeClsid},
      {"init refused",
       [&](ComponentRecord&) { observer_->SetAnswer("Init", oru::kResultNotReady); },
       [&] { observer_->SetAnswer("Init", 0); }, "db", 194, oru::kResultNotReady,
       u"IObjectState::Init call failed", kCategory, probe::kThirdProbeClsid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++key;
    ComponentRecord record =
        ProbeRecord(key, c.clsid, c.category, "m" + std::to_string(key) + ".dll");
    // Must come before the record is added, because the first two cases replace the module path in
    // it.
    c.break_it(record);
    host_.AddRecord(record);
    ModuleEntry& module = ModuleOf(record.clsid);
    // Counted after the registration, so the memory of the new entries is part of the baseline and
    // only what the failed request leaves would show.
    const uint64_t blocks = host_.host.allocator.LiveBlocks();
    oru::objptr_t<IProbeA> out;
    const oru_test::Thrown thrown = oru_test::Catch(
        [&] { (void)host_.database.GetService(IProbeA::kIid, key, out.put_void()); });
    ASSERT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.file, c.file);
    EXPECT_EQ(thrown.line, c.line);
    // A code of 0 means that the exact code is not compared. The check below still demands that it
    // is a failure.
    if (c.code != 0) {
      EXPECT_EQ(thrown.code, c.code);
    }
    EXPECT_TRUE(oru::Failed(thrown.code));
    EXPECT_EQ(thrown.description, c.text);
    EXPECT_FALSE(out);
    EXPECT_FALSE(host_.HasLive(key));
    EXPECT_EQ(Usages(module), 0u);
    EXPECT_FALSE(IsLoaded(module)) << "the load's usage was ended: the library goes";
    EXPECT_EQ(stand_in::service_module::ProbeNamedLock(kCategory).depth, 0u);
    EXPECT_EQ(host_.host.allocator.LiveBlocks(), blocks) << "the half-made instance is released";
    if (c.mend) {
      c.mend();
      oru::objptr_t<oru::IObject> again;
      EXPECT_EQ(host_.Ask(IProbeA::kIid, key, &again), 0) << "a later request tries again";
      // Also shows that the failed attempt left no stray usage: with one left over, the count
      // would be 2.
      EXPECT_EQ(Usages(module), 1u);
    }
  }
}

TEST_F(ModuleCreationTest, TheFactoryOfAModuleClass) {
  host_.AddRecord(ProbeRecord(kKey, probe::kProbeClsid, kCategory));
  ModuleEntry& module = ModuleOf(probe::kProbeClsid);
  oru::objptr_t<oru::IObjectFactory> factory;
  host_.database.GetClassFactory(probe::kProbeClsid, factory.put());
  ASSERT_TRUE(factory);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking category: bases"), 1u);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Unlocking category: bases"), 1u);
  EXPECT_EQ(Usages(module), 0u) << "no usage is kept for the factory handed out";
  oru::objptr_t<IProbeA> made;
  // The factory still works although no usage was kept for it, so the caller can create from it
  // after the request has ended.
  ASSERT_EQ(factory->CreateInstance(&host_.host.locator, IProbeA::kIid, made.put_void()), 0);
  EXPECT_TRUE(made);
  // Both pointers into the module are dropped first, so that the usage counted at the end belongs
  // to the singleton alone.
  made.reset();
  factory.reset();

  // While a singleton holds the module, the factory comes without loading or locking.
  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  // Counted after the singleton is made, so that any further load would have to come from the
  // second fetch.
  const size_t loads = Loads().size();
  host_.database.GetClassFactory(probe::kProbeClsid, factory.put());
  EXPECT_TRUE(factory);
  EXPECT_EQ(Loads().size(), loads);
  // The first fetch locked once and the singleton's creation once. The second fetch adds nothing,
  // because the module is already in use.
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking category: bases"), 2u)
      << "one for the singleton";
  EXPECT_EQ(Usages(module), 1u);
}

TEST_F(ModuleCreationTest, FactoryFailuresOfAModuleClass) {
  ComponentRecord unknown = ProbeRecord(kKey, probe::kUnknownClsid, kCategory);
  host_.AddRecord(unknown);
  oru::objptr_t<oru::IObjectFactory> factory;
  const auto refused = CatchAs<ComponentError2>(
      [&] { host_.database.GetClassFactory(probe::kUnknownClsid, factory.put()); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->GetResultCode(), oru::kResultNotImplemented);
  EXPECT_TRUE(refused->description() == u"oruGetObjectFactory call failed");
  EXPECT_STREQ(refused->GetFile(), "db");
  // The text is the same as for a refused service creation, but the number differs (582 here, 275
  // there), so the two callers can be told apart.
  EXPECT_EQ(refused->GetLine(), 582);
  EXPECT_FALSE(factory);
  EXPECT_EQ(Usages(ModuleOf(probe::kUnknownClsid)), 0u);
  EXPECT_FALSE(IsLoaded(ModuleOf(probe::kUnknownClsid)));

  host_.AddRecord(
      MakeRecord(kOther, 0x7e5c1200, u"absent", Wide(sources_.native() + "/absent.dll"), {}, u""));
  const oru_test::Thrown thrown =
      oru_test::Catch([&] { host_.database.GetClassFactory(0x7e5c1200, factory.put()); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.file, "module_loader");
  // The same error position as for a service whose file is missing: both kinds of request fail in
  // the loader itself.
  EXPECT_EQ(thrown.line, 774);

  // A category module whose copy cannot be made: the category is unlocked as the exception
  // leaves.
  host_.AddRecord(MakeRecord(kOther + 1, 0x7e5c1201, u"uncopied",
                             Wide(sources_.native() + "/uncopied.dll"), {}, kCategory));
  EXPECT_TRUE(
      oru_test::Catch([&] { host_.database.GetClassFactory(0x7e5c1201, factory.put()); }).thrown);
  EXPECT_FALSE(factory);
  EXPECT_EQ(stand_in::service_module::ProbeNamedLock(kCategory).depth, 0u);
  // The unknown class and the uncopied module each locked the category once. The absent module has
  // no category and adds nothing. The equal number of unlocks shows that both failures released
  // it.
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking category: bases"), 2u);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Unlocking category: bases"), 2u);
}

// The exception starts outside the module and is caught by its type inside it. This holds only
// while both sides agree on that type, so the code and the service name must arrive intact.
TEST_F(ModuleCreationTest, ANamedObjectErrorReachesTheServiceInItsModule) {
  const oru::objptr_t<oru_test::FailingManager> manager(new oru_test::FailingManager);
  host_.locator.SetPersistentManager(manager.get());
  host_.AddRecord(ProbeRecord(kKey, probe::kProbeClsid));
  const auto service = host_.Get<probe::ICreationProbe>(kKey);
  ASSERT_TRUE(service);
  oru::ResultCode code = 0;
  oru::types::wstring_t name;
  EXPECT_TRUE(service->CatchPersistentStorageError(&code, &name)) << "caught by type in the module";
  EXPECT_EQ(code, oru::kResultAccessDenied);
  EXPECT_TRUE(name == u"probe97");
}

TEST_F(ModuleCreationTest, EveryAllocationOfAFirstCreationFromAModuleCanFail) {
  // Each round is a first creation in a database of its own, from a shadow copy that it makes,
  // with the round's n-th allocation failing (round 0: none); the rounds end when a creation
  // needs fewer. A failed creation and the request after it must leave the blocks that one
  // clean creation leaves (the module manager keeps its lists): anything more is a leak.
  const ComponentRecord record = ProbeRecord(kKey, probe::kProbeClsid, kCategory);
  // Counts the rounds whose request failed. It is checked at the end, because a loop in which
  // nothing ever failed would prove nothing.
  int failures = 0;
  bool reached_the_end = false;
  uint64_t clean = 0;
  // The bound only stops a loop that would never end. Reaching it leaves reached_the_end false,
  // and the test fails.
  for (uint64_t n = 0; n < 1000 && !reached_the_end; ++n) {
    SCOPED_TRACE(n);
    oru_test::CreationHost round;
    round.host.AddNamedLocks();
    round.database.SetModuleManager(oru_test::MakeModuleManager(&round.host.locator).get());
    // A folder for each round, so that no round finds a copy made earlier and skips the
    // allocations of making one.
    round.database.SetShadowFolder(
        oru::types::wstring_t(shadow_.Wide("cache" + std::to_string(n)).c_str()));
    round.AddRecord(record);
    auto& allocator = round.host.allocator;
    // Both counters are read after the setup, so the numbers cover the request alone and n counts
    // from its first allocation.
    const uint64_t live = allocator.LiveBlocks();
    const uint64_t before = allocator.TotalAllocations();
    if (n > 0) allocator.FailAllocation(n);
    oru::objptr_t<oru::IObject> instance;
    const oru::ResultCode code = round.Ask(IProbeA::kIid, kKey, &instance);
    // Must come before the checks and the second request, which need an allocator that works
    // again.
    allocator.StopFailing();
    if (n == 0) {
      ASSERT_EQ(code, 0);
      // The blocks that one successful creation keeps. Later rounds are measured against this
      // number.
      clean = allocator.LiveBlocks() - live;
      continue;
    }
    // True once the request made fewer than n allocations, so the chosen one was never reached. If
    // a creation needs 40, round 41 ends the loop because 40 < 41. A request stopped at its n-th
    // allocation counts that attempt too, and n < n is false.
    reached_the_end = allocator.TotalAllocations() - before < n;
    if (oru::Succeeded(code)) continue;  // a failure that was tolerated, or none at all
    ++failures;
    EXPECT_FALSE(reached_the_end) << "a failure without a failing allocation";
    EXPECT_EQ(code, oru::kResultOutOfMemory);
    EXPECT_FALSE(round.HasLive(kKey));
    EXPECT_EQ(Usages(*round.database.Components().Find(probe::kProbeClsid)->Module()), 0u);
    // The failed request left the pointer empty and the entry without a live record, so this is
    // again a first creation and can be compared with the clean round.
    ASSERT_EQ(round.Ask(IProbeA::kIid, kKey, &instance), 0) << "the next request succeeds";
    EXPECT_EQ(allocator.LiveBlocks() - live, clean) << "a leak";
  }
  EXPECT_TRUE(reached_the_end);
  EXPECT_GE(failures, 1);
}

}  // namespace
}  // namespace ulm::detail
