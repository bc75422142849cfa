// Initialisation of the service manager: Init2 over a temporary product folder, its parameter
// trace, its undo after each failure and a working retry, Init, the options, the transaction
// and the persistent storage.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/ipersistent_storage.h"
#include "oru/module_exports.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "service_manager/source/module_manager.h"
#include "stand_ins/key_value_storage/faulty_database.h"
#include "tarvik/service_manager/ieffective_settings_provider.h"
#include "tests/support/temp_folder.h"
#include "tests/ulmgr/src/init_support.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/ulmgr_impl.h"

// The test program answers the module manager's class as the library's own entry does, so that
// Init can make its module manager "of this module".
namespace {
// The tests drive Init2 and Init against a host set up by the fixture and judge them by return
// codes, traced texts, the manager's reference count and the database behind GetDatabase. Most
// write configuration files into a temporary folder, pass their paths to the fixture's Init2
// helper and then look for the service keys in the database. The failure cases arrange a fault,
// check that nothing stays behind, repair it and call again on the same manager. A service that a
// test registers at the host's locator by hand is taken out again at its end.
constexpr oru::ClassEntry kThisModuleClasses[] = {
    {tarvik::service_manager::module_manager::kModuleManagerClsid,
     &oru::GetStaticFactory<tarvik::service_manager::module_manager::ModuleManager>},
};
}  // namespace

// C linkage keeps the exported name unmangled, so the entry can be looked up by name at run time.
extern "C" oru::ResultCode oruGetObjectFactory(oru::IServiceLocator* /*locator*/,
                                               oru::clsid_t clsid, oru::IObjectFactory** out) {
  return oru::GetClassFactory(kThisModuleClasses, clsid, out);
}

namespace ulm::detail {
namespace {

using oru::types::vector_t;
using oru::types::wstring_t;
using oru_test::Config;
using oru_test::InitFixture;
using oru_test::kServiceModule;

// The fixture's paths are UTF-16 while traces are compared as std::string. The qualified inner
// call goes to the support library's Narrow and not back into this function.
std::string Narrow(const std::u16string& text) {
  return oru_test::Narrow(oru_test::W(text));
}

class Init2Test : public InitFixture {};

// Looks only in the database's table of services, so it tells whether a configuration was
// registered without requesting the service itself.
bool HasService(ULMgr_Impl& manager, oru::service_key_t key) {
  return static_cast<bool>(manager.GetDatabase().Services().FindByKey(key));
}

TEST_F(Init2Test, ReadsTheFilesAndTheBasesFolderAndSetsTheFolders) {
  // Each file gets a key of its own, so a key found later tells which file was read.
  product_.WriteFile("a.ulm", Config(0x100, "svc.a"));
  product_.WriteFile("b.ulm", Config(0x200, "svc.b"));
  MakeFolder("bases");
  product_.WriteFile("bases/c.ulm", Config(0x300, "svc.c"));

  // The empty path between the two files is deliberate input. It must not fail the call and gives
  // no "Parsing" record, yet it still shows up in the parameter trace.
  ASSERT_EQ(Init2({Path("a.ulm"), u"", Path("b.ulm")}, Path("bases"), Path("cache")), 0);

  for (oru::service_key_t key : {0x100u, 0x200u, 0x300u}) EXPECT_TRUE(HasService(*manager_, key));
  EXPECT_EQ(manager_->GetDatabase().ShadowFolder(), wstring_t(Path("cache").c_str()));
  // The configuration paths are traced in their order: the files, then the bases folder.
  EXPECT_EQ(host_.Texts(oru::kTraceProgress, "ulm\tParsing: "),
            (std::vector<std::string>{Narrow(Path("a.ulm")), Narrow(Path("b.ulm")),
                                      Narrow(Path("bases\\c.ulm"))}));
  // Texts gives back what follows the prefix, so the expected text below starts right after the
  // opening bracket.
  const auto parameters = host_.Texts(oru::kTraceParameter, "ulm\tULMgr_Impl::Init2(");
  ASSERT_EQ(parameters.size(), 1u);
  // The two line breaks after a.ulm are the empty path, printed as an empty line. The storage is
  // null because this call does not ask the helper for one.
  EXPECT_EQ(parameters[0],
            "\n\tservice module path: " + Narrow(kServiceModule) + "\n\tconfig files:\n" +
                Narrow(Path("a.ulm")) + "\n\n" + Narrow(Path("b.ulm")) +
                "\n\tbases folder: " + Narrow(Path("bases")) +
                "\n\tcache folder: " + Narrow(Path("cache")) + "\n\tkey value storage: 0x0)");
}

TEST_F(Init2Test, EdgeCasesOfTheConfigurationPaths) {
  struct Case {
    const char* name;
    bool bases_is_folder;
    bool with_a;
    bool expect_a;
    bool expect_bases;
  };
  const Case cases[] = {
      {"the bases folder alone", true, false, false, true},
      {"a bases 'folder' that is a file is not read", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A manager that was initialised once answers kResultAlreadyDone, so each case needs a new
    // one.
    Recreate();
    // The name "bases" is a folder in one case and a file in the other, so the cases cannot share
    // one product folder.
    oru_test::TempFolder product;
    // Written in both cases but passed only when with_a is set. In the first case the missing key
    // 0x100 therefore shows that a file that is merely present in the product folder is not read.
    product.WriteFile("a.ulm", Config(0x100, "svc.a"));
    if (c.bases_is_folder) {
      std::filesystem::create_directory(product.native() + "/bases");
      product.WriteFile("bases/c.ulm", Config(0x300, "svc.c"));
    } else {
      // The content is a valid configuration, so key 0x300 would appear if the file were read
      // after all. Init2 succeeds all the same.
      product.WriteFile("bases", Config(0x300, "svc.c"));
    }
    std::vector<std::u16string> files;
    if (c.with_a) files.push_back(product.Wide("a.ulm"));
    ASSERT_EQ(Init2(files, product.Wide("bases"), product.Wide("cache")), 0);
    EXPECT_EQ(HasService(*manager_, 0x100), c.expect_a);
    EXPECT_EQ(HasService(*manager_, 0x300), c.expect_bases);
  }
}

TEST_F(Init2Test, ASecondCallAnswersAlreadyDoneWithoutATrace) {
  product_.WriteFile("a.ulm", Config(0x100, "svc.a"));
  ASSERT_EQ(Init2({Path("a.ulm")}, u"", Path("cache")), 0);
  // Counted after the first call, so that a record of any level added by the second call would
  // change the number.
  const size_t records = host_.AllTexts().size();
  EXPECT_EQ(Init2({Path("a.ulm")}, u"", Path("cache")), oru::kResultAlreadyDone);
  EXPECT_EQ(host_.AllTexts().size(), records);
}

TEST_F(Init2Test, AfterShutdownInit2IsRefusedAndHoldsNothing) {
  // Shutdown succeeds on a manager that was never initialised, and it is final: Init2 answers
  // kResultInvalidState afterwards and not kResultAlreadyDone.
  ASSERT_EQ(manager_->Shutdown(), 0);
  EXPECT_EQ(Init2({}, u"", Path("cache")), oru::kResultInvalidState);
  // The one reference is the test's own. After a successful Init2 the count would be 2.
  EXPECT_EQ(RefCount(), 1u);
  EXPECT_FALSE(manager_->GetDatabase().PersonalLocatorFactory());
}

TEST_F(Init2Test, HoldsTheManagerUntilShutdown) {
  product_.WriteFile("a.ulm", Config(0x100, "svc.a"));
  ASSERT_EQ(Init2({Path("a.ulm")}, u"", Path("cache")), 0);
  EXPECT_EQ(RefCount(), 2u);  // ours and the database's
  // While the database holds its reference, releasing ours cannot bring the count to zero.
  // Shutdown is what gives the database's reference back.
  ASSERT_EQ(manager_->Shutdown(), 0);
  EXPECT_EQ(RefCount(), 1u);
}

TEST_F(Init2Test, EachFailureIsUndoneAndARetrySucceeds) {
  using stand_in::key_value_storage::FaultyDatabase;
  // Both functions work on the running fixture. A repair has to take back exactly what its
  // arrangement did, because the retry uses the same manager.
  struct Case {
    const char* name;
    std::function<void(InitFixture&)> arrange;  // makes the next Init2 fail
    std::function<void(InitFixture&)> repair;
  };
  const Case cases[] = {
      {"a configuration file that is not XML",
       [](InitFixture& f) { f.product_.WriteFile("a.ulm", "<ulm><component"); },
       [](InitFixture& f) { f.product_.WriteFile("a.ulm", Config(0x100, "svc.a")); }},
      {"a component without a class id",
       [](InitFixture& f) { f.product_.WriteFile("a.ulm", "<ulm><component name='x'/></ulm>"); },
       [](InitFixture& f) { f.product_.WriteFile("a.ulm", Config(0x100, "svc.a")); }},
      {"a key-value storage without transactions",
       [](InitFixture& f) {
         // The wrapper has no database behind it, which makes it the storage without transactions.
         // Going through get() turns the pointer into one to the KeyValueDatabase base, and the
         // override keeps the object alive after this statement.
         f.storage_override_ =
             oru::objptr_t<kvs::KeyValueDatabase>(FaultyDatabase::Wrap(nullptr).get());
       },
       [](InitFixture& f) { f.storage_override_.reset(); }},
      {"no allocator for the persistent manager",
       [](InitFixture& f) { f.host_.locator.SetAllocator(nullptr); },
       [](InitFixture& f) { f.host_.locator.SetAllocator(&f.host_.allocator); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recreate();
    // Comes before the arrangement, which may put another storage in place or take the allocator
    // away.
    OpenPersistentStorage();
    // A valid file is the starting point. The first two cases overwrite it, and the other two
    // leave it alone, so that their failure comes from the storage or the allocator.
    product_.WriteFile("a.ulm", Config(0x100, "svc.a"));
    c.arrange(*this);
    // Cleared after the arrangement, so that the error looked at below comes from the failing
    // Init2.
    host_.tracer.Clear();
    // The last argument has the helper pass the key-value storage. Without it the last two cases
    // would have nothing to fail on.
    const oru::ResultCode failed = Init2({Path("a.ulm")}, u"", Path("cache"), true);
    EXPECT_TRUE(oru::Failed(failed));
    // The general record is the last one at error level, after whatever the cause itself has
    // traced.
    EXPECT_EQ(host_.Texts(oru::kTraceError, "ulm\t").back(), "Init2 failed");
    // Undone: no module manager, no self-reference, no persistent storage.
    EXPECT_FALSE(manager_->GetDatabase().ModuleManager());
    EXPECT_FALSE(manager_->GetDatabase().PersonalLocatorFactory());
    EXPECT_EQ(RefCount(), 1u);
    oru::objptr_t<oru::IPersistentStorage> storage;
    // The same code as from a manager initialised without a key-value storage, so the half-built
    // persistent manager is gone as well.
    EXPECT_EQ(manager_->GetPersistentStorage(wstring_t(u"svc.a"), storage.put()),
              oru::kResultNotSupported);

    c.repair(*this);
    // The failed call has marked the manager neither as done nor as shut down, otherwise this one
    // would answer kResultAlreadyDone or kResultInvalidState.
    ASSERT_EQ(Init2({Path("a.ulm")}, u"", Path("cache"), true), 0);
    EXPECT_TRUE(HasService(*manager_, 0x100));
    EXPECT_TRUE(manager_->GetDatabase().ModuleManager());
    EXPECT_EQ(manager_->GetPersistentStorage(wstring_t(u"svc.a"), storage.put()), 0);
    // The test lets go of the storage first, so that it holds no part of it while the manager
    // shuts down.
    storage.reset();
    // The successful retry has made the manager hold itself again, and this ends that before the
    // next case recreates it.
    EXPECT_EQ(manager_->Shutdown(), 0);
  }
}

TEST_F(Init2Test, ANullXmlStorageFactoryIsRefused) {
  // Calls the manager directly because the XML storage factory has to be null. The key-value
  // storage is null too, but other tests show that Init2 accepts that, so the refusal is due to
  // the factory.
  EXPECT_EQ(manager_->Init2(wstring_t(u"m"), {}, wstring_t(), wstring_t(), module_manager_.get(),
                            nullptr, nullptr),
            oru::kResultInvalidArgument);
}

TEST_F(Init2Test, AFailingUpdateEventsSubscriptionIsTracedAndTolerated) {
  events_->FailSubscribe(oru::kResultAccessDenied);
  ASSERT_EQ(Init2({}, u"", Path("cache")), 0);
  // The whole list is compared, so the failed subscription is the only error record and no "Init2
  // failed" follows it.
  EXPECT_EQ(host_.Texts(oru::kTraceError, "ulm\t"),
            std::vector<std::string>{"Failed to subscribe to updater::IUpdateEvents"});
  EXPECT_EQ(events_->SinkCount(), 0u);
}

TEST_F(Init2Test, SubscribesToTheHostsUpdateEventsUntilShutdown) {
  ASSERT_EQ(Init2({}, u"", Path("cache")), 0);
  EXPECT_EQ(events_->SinkCount(), 1u);
  ASSERT_EQ(manager_->Shutdown(), 0);
  // A sink left subscribed would let the host go on sending events to a manager that has shut
  // down.
  EXPECT_EQ(events_->SinkCount(), 0u);
}

TEST_F(Init2Test, InitNeedsAConfigurationFileAndTheHostsXmlStorageFactory) {
  // The host offers no XML storage factory at this point either, so this code shows that the path
  // is checked first.
  EXPECT_EQ(manager_->Init(nullptr, nullptr, nullptr), oru::kResultInvalidArgument);
  // The root locator gives no XML storage factory.
  product_.WriteFile("a.ulm", Config(0x100, "svc.a"));
  EXPECT_EQ(manager_->Init(Path("a.ulm").c_str(), nullptr, nullptr),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(host_.Texts(oru::kTraceError, "ulm\t").back(), "Init failed");

  // From here on the request for the factory succeeds, and the same manager can be initialised
  // although its Init has failed before.
  host_.locator.RegisterService(oru::IXmlStorageFactory::kIid, 0x7e5c0301, xml_.get());
  MakeFolder("bases");
  ASSERT_EQ(manager_->Init(Path("a.ulm").c_str(), Path("bases").c_str(), nullptr), 0);
  EXPECT_TRUE(HasService(*manager_, 0x100));
  // Init makes its own module manager of this module.
  EXPECT_TRUE(manager_->GetDatabase().ModuleManager());
  const auto parameters = host_.Texts(oru::kTraceParameter, "ulm\tULMgr_Impl::Init2(");
  // The two failed calls above have left no such record, so they ended before the parameters of
  // Init2 were traced.
  ASSERT_EQ(parameters.size(), 1u);
  // Init passes both of its paths on as configuration files: the folder is listed under "config
  // files", ahead of the "bases folder" entry. The search leaves open what stands before
  // zt_service.dll.
  EXPECT_NE(parameters[0].find("zt_service.dll\n\tconfig files:\n" + Narrow(Path("a.ulm")) + "\n" +
                               Narrow(Path("bases")) + "\n\tbases folder: "),
            std::string::npos);
  // The manager goes before the factory it was given is withdrawn from the host.
  ASSERT_EQ(manager_->Shutdown(), 0);
  host_.locator.UnregisterService(0x7e5c0301);
}

TEST_F(Init2Test, OptionsSetTheDatabasesSwitches) {
  Database& db = manager_->GetDatabase();
  // SetOption changes the shadow copy switch alone, and the category lock keeps its initial true.
  // SetOptions below sets both switches to the same value.
  EXPECT_EQ(manager_->SetOption(false), 0);
  EXPECT_FALSE(db.ShadowCopySwitch());
  EXPECT_TRUE(db.CategoryLockSwitch());
  EXPECT_EQ(manager_->SetOptions(false), 0);
  EXPECT_FALSE(db.ShadowCopySwitch());
  EXPECT_FALSE(db.CategoryLockSwitch());
  EXPECT_EQ(manager_->SetOptions(true), 0);
  EXPECT_TRUE(db.ShadowCopySwitch());
  EXPECT_TRUE(db.CategoryLockSwitch());
}

TEST_F(Init2Test, WithoutAKeyValueStorageThereIsNoPersistentStorageOrTransaction) {
  ASSERT_EQ(Init2({}, u"", Path("cache")), 0);
  // Without a storage this is a success that does nothing, and the missing "[perf]" record
  // confirms that no transaction was begun.
  EXPECT_EQ(manager_->BeginTransaction(), 0);
  EXPECT_TRUE(host_.Texts(oru::kTraceParameter, "ulm\t[perf]").empty());
  oru::objptr_t<oru::IPersistentStorage> storage;
  EXPECT_EQ(manager_->GetPersistentStorage(wstring_t(u"x"), storage.put()),
            oru::kResultNotSupported);
  // The null out pointer is checked before the storage, otherwise the answer would be
  // kResultNotSupported as in the line above.
  EXPECT_EQ(manager_->GetPersistentStorage(wstring_t(u"x"), nullptr), oru::kResultInvalidArgument);
}

TEST_F(Init2Test, TheTransactionIsBegunOnceAndCommittedAtShutdown) {
  OpenPersistentStorage();
  ASSERT_EQ(Init2({}, u"", Path("cache"), true), 0);
  EXPECT_EQ(manager_->BeginTransaction(), 0);
  // The repeated call also succeeds, but it leaves only a detail record and does not reach the
  // storage: the count of begin calls below stays at 1.
  EXPECT_EQ(manager_->BeginTransaction(), 0);
  EXPECT_EQ(host_.Texts(oru::kTraceParameter, "ulm\t[perf] "),
            std::vector<std::string>{"Begin persistent storage transaction"});
  EXPECT_EQ(host_.Texts(oru::kTraceDetail, "ulm\t[perf] "),
            std::vector<std::string>{"Persistent storage transaction already started"});
  EXPECT_EQ(faulty_->Calls(stand_in::key_value_storage::kKvBegin), 1u);
  ASSERT_EQ(manager_->Shutdown(), 0);
  // Nothing in the test commits, so the one commit comes from Shutdown.
  EXPECT_EQ(faulty_->Calls(stand_in::key_value_storage::kKvCommit), 1u);
}

TEST_F(Init2Test, AFailingBeginIsItsCode) {
  OpenPersistentStorage();
  ASSERT_EQ(Init2({}, u"", Path("cache"), true), 0);
  // Makes one begin fail. The storage's code must come out of BeginTransaction unchanged.
  faulty_->FailCall(1, oru::kResultMediaError, false, stand_in::key_value_storage::kKvBegin);
  EXPECT_EQ(manager_->BeginTransaction(), oru::kResultMediaError);
  EXPECT_EQ(manager_->BeginTransaction(), 0);  // not marked begun, so it is asked again
}

// A provider that answers nothing; only its identity matters here.
class NullProvider final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy,
                                   tarvik::service_manager::IEffectiveSettingsProvider> {
 public:
  oru::ResultCode GetEffectiveSettings(const wstring_t&, oru::anydescrptr_holder_t<>&) override {
    return oru::kResultNoError;
  }
};

TEST_F(Init2Test, TheProviderIsTheOneSetOrElseTheHostsOwn) {
  using tarvik::service_manager::IEffectiveSettingsProvider;
  // Two objects of the same class that do nothing, so that comparing pointers tells which of them
  // was handed out.
  oru::objptr_t<IEffectiveSettingsProvider> hosts(new NullProvider);
  oru::objptr_t<IEffectiveSettingsProvider> set(new NullProvider);
  oru::objptr_t<IEffectiveSettingsProvider> got;
  // Having no provider is a success with a null pointer, so callers must check the pointer as well
  // as the code. The manager answers this without Init2.
  EXPECT_EQ(manager_->GetEffectiveSettingsProvider(got.put()), 0);
  EXPECT_FALSE(got);  // neither set nor offered by the host
  EXPECT_EQ(manager_->GetEffectiveSettingsProvider(nullptr), oru::kResultInvalidArgument);

  EXPECT_EQ(manager_->SetEffectiveSettingsProvider(set.get()), 0);
  EXPECT_EQ(manager_->GetEffectiveSettingsProvider(got.put()), 0);
  EXPECT_EQ(got.get(), set.get());
  // Emptied, the holder resolves from the host's locator, which it still holds.
  host_.locator.RegisterService(IEffectiveSettingsProvider::kIid, 0x7e5c0321, hosts.get());
  EXPECT_EQ(manager_->SetEffectiveSettingsProvider(nullptr), 0);
  EXPECT_EQ(manager_->GetEffectiveSettingsProvider(got.put()), 0);
  EXPECT_EQ(got.get(), hosts.get());
  got.reset();
  host_.locator.UnregisterService(0x7e5c0321);
}

}  // namespace
}  // namespace ulm::detail
