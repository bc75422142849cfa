// The service manager object: its interface table, its memory label, creation and destruction,
// and the ordered, best-effort Shutdown.

#include "ulmgr/src/ulmgr_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/common/memory_label.h"
#include "stand_ins/key_value_storage/faulty_database.h"
#include "stand_ins/key_value_storage/memory_storage_factory.h"
#include "tarvik/service_manager/module_manager/igarbage_collector.h"
#include "tests/ulmgr/src/ulm_test_support.h"

namespace ulm::detail {
namespace {

using stand_in::key_value_storage::FaultyDatabase;

// Every test starts with a manager that was created but never initialised. A test that releases it
// early must set manager_ to null, or the destructor would release it a second time.
class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() { Create(); }
  ~ManagerTest() override {
    if (manager_) manager_->Release();
  }

  void Create() {
    // ASSERT_EQ returns from the enclosing function, which a constructor does not permit, so the
    // creation sits in a void method that tests can also call for a fresh manager.
    ASSERT_EQ(oru::LocatorObjectFactory::CreateObject<ULMgr_Impl>(&manager_, &host_.locator), 0);
  }
  // The texts of every record of the manager and of its database, in commit order.
  std::vector<std::string> ManagerTexts() const {
    std::vector<std::string> texts;
    for (const std::string& text : host_.AllTexts()) {
      // A text begins with its source and a tab; the tab keeps "ulm" from matching longer source
      // names.
      if (text.starts_with("ulm\t") || text.starts_with("ulm_db\t")) texts.push_back(text);
    }
    return texts;
  }
  // Compares whole texts, source included, so "ulm\tShutdown..." and "ulm\tShutdown succeeded" are
  // counted apart.
  int Count(const std::string& text) const {
    const auto texts = ManagerTexts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }
  // A key-value database of the in-memory twin, wrapped so that calls can be failed.
  oru::objptr_t<FaultyDatabase> OpenStorage() {
    // Kept in the fixture so that the factory outlasts this call; a further call replaces it.
    kvs_factory_ = stand_in::key_value_storage::MemoryStorageFactory::Create(&host_.locator);
    oru::objptr_t<kvs::KeyValueDatabase> db;
    EXPECT_EQ(kvs_factory_->OpenPrimary(oru::types::wstring_t(u"persistent"), db.put()), 0);
    return FaultyDatabase::Wrap(db.get());
  }

  // The destructor's body releases the manager before members are destroyed, so the host is still
  // there while the manager shuts down.
  oru_test::UlmHost host_;
  oru::objptr_t<stand_in::key_value_storage::MemoryStorageFactory> kvs_factory_;
  ULMgr_Impl::Self* manager_ = nullptr;
};

// What QueryInterface and GetInterface (for the manager's own class) answer.
struct Row {
  // `query` is the expected success of QueryInterface, `own` that of GetOwnInterface with key 0.
  // They are separate because IOptions is answered only as an own interface, while IShutdown, for
  // one, needs QueryInterface or the manager's class id as key.
  oru::iid_t iid;
  const char* name;
  bool query;
  bool own;
};
constexpr Row kInterfaceTable[] = {
    {0x98ed8327, "ulm::IServiceManager", true, true},
    {0x46bee3cb, "ulm::IUpdater", true, true},
    {0x3c3faf4e, "ulm::IModuleLoader", true, true},
    {0xc0b104e5, "ulm::IStorageAccessor", true, true},
    {0xdf0f861f, "oru::IWeakServicePtrFactory", true, true},
    {0x84b5bc07, "oru::IServiceLocator", true, true},
    {0x0ff1d94d, "oru::IFactoryRegistry", true, true},
    {0xfe614bf3, "oru::IShutdown", true, false},
    {0xa4c43aea, "ulm::IOptions", false, true},
    {0x440dce29, "storage::IDataStorageEvents", true, false},
    {0x5078c43f, "ulm::IDataStorageHandler", true, false},
    {0x3242cf7d, "DEPRECATED_IStorageModuleLoader", true, false},
    {0x2554c8ea, "ulm::IServiceManagerInitializer", true, false},
    {0x104273f6, "tarvik::config::IServiceNameMapper", true, true},
    {0x76ef978d, "tarvik::config::IServiceConfig", true, true},
    {0x1cbfeb68, "tarvik::config::IComponentConfig", true, true},
    {0x2462f267, "IServiceSettingsApplyer", true, true},
    {0x28ad15c9, "IPersonalServiceLocatorFactory", true, true},
    {0x63e0fa6d, "IGarbageCollector", true, true},
    {0x95b3ff68, "IIssue167614AwareGarbageCollector", true, true},
    {0x81ff59d4, "IEffectiveSettingsProviderHolder", true, true},
    {0xbac23b90, "IPersistentStorageTransaction", true, true},
    {0x65b34feb, "IPersistentStorageAccessor", true, true},
    {0x8b9f9429, "module manager IGarbageCollector (no module manager yet)", false, false},
    {0xcb05a645, "module manager IModuleLoader (no module manager yet)", false, false},
    {0x7e57ffff, "an interface nobody implements", false, false},
};

TEST_F(ManagerTest, TheInterfaceTable) {
  int answered = 0;
  for (const Row& row : kInterfaceTable) {
    void* queried = nullptr;
    const oru::ResultCode query = manager_->QueryInterface(row.iid, &queried);
    EXPECT_EQ(query == 0, row.query) << row.name;
    EXPECT_EQ(queried != nullptr, row.query) << row.name;
    void* own = reinterpret_cast<void*>(0x1);
    const oru::ResultCode got = manager_->GetOwnInterface(row.iid, 0, &own);
    EXPECT_EQ(got == 0, row.own) << row.name;
    if (row.own) {
      // Where QueryInterface gave nothing, as for IOptions, `own` is compared with itself and only
      // the code above counts.
      EXPECT_EQ(own, queried ? queried : own) << row.name << ": the same part both ways";
      // Every successful answer hands out a reference; one left unreleased would keep the manager
      // alive past the test.
      static_cast<oru::IObject*>(own)->Release();
    } else {
      EXPECT_EQ(got, oru::kResultInterfaceNotSupported) << row.name;
    }
    if (queried) {
      static_cast<oru::IObject*>(queried)->Release();
      ++answered;
    }
  }
  // The table has 26 rows, and all but IOptions and the last three are answered by QueryInterface.
  EXPECT_EQ(answered, 22);

  // Interface id 0 is the first interface; with the manager's own class id as the key every
  // interface of QueryInterface is answered, with another key none.
  void* out = nullptr;
  ASSERT_EQ(manager_->QueryInterface(0, &out), 0);
  EXPECT_EQ(out, static_cast<ulm::IServiceManager*>(manager_));
  static_cast<oru::IObject*>(out)->Release();
  // The same interface that the table expects to be refused with key 0 is given once the key is
  // the manager's class id.
  ASSERT_EQ(manager_->GetOwnInterface(oru::IShutdown::kIid, ULMgr_Impl::kClsid, &out), 0);
  EXPECT_EQ(out, static_cast<oru::IShutdown*>(manager_));
  static_cast<oru::IObject*>(out)->Release();
  // Preset to a non-null value, so the null below proves that a refusal clears the pointer.
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(manager_->GetOwnInterface(0x7e57ffff, ULMgr_Impl::kClsid, &out),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(manager_->GetOwnInterface(ulm::IOptions::kIid, 0x1234, &out),
            oru::kResultInterfaceNotSupported);
  // Id 0 means the first interface only to QueryInterface; here, with key 0, it is refused.
  EXPECT_EQ(manager_->GetOwnInterface(0, 0, &out), oru::kResultInterfaceNotSupported);

  // The locator answers the own interfaces; IShutdown with key 0 is a service's.
  ASSERT_EQ(manager_->GetInterface(ulm::IOptions::kIid, 0, &out), 0);
  static_cast<oru::IObject*>(out)->Release();
  EXPECT_EQ(manager_->GetInterface(oru::IShutdown::kIid, 0, &out),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);
}

// The opening trace is written on both calls, but the second stops at kResultAlreadyDone before
// the database is touched, hence two "Shutdown..." and one of the others.
TEST_F(ManagerTest, ShutdownTwiceFinalizesOnce) {
  ASSERT_EQ(manager_->Shutdown(), 0);
  EXPECT_EQ(manager_->Shutdown(), oru::kResultAlreadyDone);
  EXPECT_EQ(Count("ulm\tCalling Shutdown() second time"), 1);
  EXPECT_EQ(Count("ulm_db\tfinalizing database"), 1);
  EXPECT_EQ(Count("ulm\tShutdown succeeded"), 1);
  EXPECT_EQ(Count("ulm\tShutdown..."), 2);
}

TEST_F(ManagerTest, CollectionIsClosedAfterShutdown) {
  EXPECT_EQ(manager_->FreeUnusedServices(), 0);
  ASSERT_EQ(manager_->Shutdown(), 0);
  EXPECT_EQ(manager_->FreeUnusedServices(), oru::kResultInvalidState);
  // Unlike the plain collection, the aggressive one still answers 0 after Shutdown.
  EXPECT_EQ(manager_->FreeUnusedServicesAggressive(), 0);
}

TEST_F(ManagerTest, AManagerNeverInitialisedShutsDownFromItsDestructorOnce) {
  // Drops the only reference, so the destructor runs and performs the Shutdown that nobody called.
  manager_->Release();
  manager_ = nullptr;
  EXPECT_EQ(Count("ulm\tShutdown..."), 1);
  // Once by Shutdown, once more (finding nothing) by the database's own end.
  EXPECT_EQ(Count("ulm_db\tfinalizing database"), 2);
  EXPECT_EQ(Count("ulm_db\tULM db destroying"), 1);
  const auto lifecycle = host_.Texts(oru::kTraceLifecycle, "ulm\t");
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"ULM destroying", "ULM destroyed"}));
  // The manager's end must give back every block taken from the host's allocator.
  EXPECT_EQ(host_.allocator.LiveBlocks(), 0u);

  // Starts the counts afresh, so the single "Shutdown..." below belongs to the second manager
  // alone.
  host_.tracer.Clear();
  Create();
  ASSERT_EQ(manager_->Shutdown(), 0);
  manager_->Release();
  manager_ = nullptr;
  EXPECT_EQ(Count("ulm\tShutdown..."), 1) << "an explicit Shutdown is not run again";
}

TEST_F(ManagerTest, TheStepsOfShutdownInTheirOrder) {
  const auto storage = OpenStorage();
  manager_->AttachStorageTransaction(storage.get());
  // The whole list is compared, so traces from creation and from attaching the storage have to go
  // first.
  host_.tracer.Clear();
  ASSERT_EQ(manager_->Shutdown(), 0);
  // All of the database's finalizing lies between the begin and the commit, so whatever the
  // services store while shutting down falls within the transaction.
  EXPECT_EQ(ManagerTexts(), (std::vector<std::string>{
                                "ulm\tShutdown...",
                                "ulm\t[perf] Begin persistent storage transaction",
                                "ulm_db\tfinalizing database",
                                "ulm_db\tmove all services to garbage (0)",
                                "ulm_db\tclear component list",
                                "ulm_db\tcall Shutdown() for services",
                                "ulm_db\tbegin garbaging",
                                "ulm_db\tend garbaging",
                                "ulm\t[perf] Commit persistent storage transaction",
                                "ulm\tShutdown succeeded",
                            }));
  EXPECT_EQ(storage->Calls(stand_in::key_value_storage::kKvBegin), 1u);
  EXPECT_EQ(storage->Calls(stand_in::key_value_storage::kKvCommit), 1u);
}

TEST_F(ManagerTest, AFailingStepStopsNoOtherAndItsCodeIsTheAnswer) {
  struct Case {
    stand_in::key_value_storage::KvOperation failing;
    uint64_t commits;  // a transaction that never began is not committed
  };
  for (const Case& c : {Case{stand_in::key_value_storage::kKvBegin, 0},
                        Case{stand_in::key_value_storage::kKvCommit, 1}}) {
    const auto storage = OpenStorage();
    // Fails the first call of the chosen operation only; the other operations of the storage work
    // as usual.
    storage->FailCall(1, oru::kResultMediaError, false, c.failing);
    manager_->AttachStorageTransaction(storage.get());
    oru_test::ShutdownProbe::Log log;
    const oru::objptr_t<oru_test::ShutdownProbe> service(new oru_test::ShutdownProbe(1, &log));
    oru::types::vector_t<ComponentRecord> records;
    records.push_back(oru_test::MakeRecord(1, 0x100, u"s"));
    manager_->GetDatabase().RegisterComponents(records, nullptr);
    // Gives Shutdown a live service to call, so that its log can show whether the failing
    // transaction kept that step from running.
    oru_test::MakeLive(*manager_->GetDatabase().Services().FindByKey(1).get(),
                       service->AsShutdown());
    host_.tracer.Clear();

    EXPECT_EQ(manager_->Shutdown(), oru::kResultMediaError) << c.failing;
    EXPECT_EQ(log.calls.size(), 1u) << "the services were shut down all the same";
    EXPECT_EQ(Count("ulm_db\tend garbaging"), 1);
    EXPECT_EQ(storage->Calls(stand_in::key_value_storage::kKvCommit), c.commits);
    EXPECT_EQ(Count("ulm\tShutdown failed"), 1);
    EXPECT_EQ(Count("ulm\tShutdown succeeded"), 0);
    // Collection closes even when Shutdown reports a failure.
    EXPECT_EQ(manager_->FreeUnusedServices(), oru::kResultInvalidState);

    // A manager that was shut down would answer kResultAlreadyDone, so the next case needs a new
    // one. It is released here, while this case's storage and probe still exist.
    manager_->Release();
    manager_ = nullptr;
    Create();
  }
}

TEST_F(ManagerTest, TheLabelWordsAreFlippedWhenTheManagerIsFreed) {
  const auto* label = static_cast<tarvik::helpers::MemoryLabel2<0x554c4d>*>(manager_);
  // Measured from the manager's address, because the free hook gets the address of the block and
  // has to find the words from there.
  const auto offset =
      reinterpret_cast<const char*>(label->LabelWords()) - reinterpret_cast<const char*>(manager_);
  uint32_t words[2] = {label->LabelWords()[0], label->LabelWords()[1]};
  EXPECT_EQ(words[0], 0x554c4du);
  EXPECT_EQ(words[1], 0x554c4d5fu);
  const void* block = manager_;
  bool seen = false;
  // The hook sees each block that is freed and picks out the manager's by address. It copies raw
  // bytes, as the object is already destroyed and its accessor may no longer be called.
  host_.allocator.SetFreeHook([&](const void* freed, uint32_t) {
    if (freed != block) return;
    std::memcpy(words, static_cast<const char*>(freed) + offset, sizeof words);
    seen = true;
  });
  manager_->Release();
  manager_ = nullptr;
  // The hook refers to local variables of this test, so it must be removed before they go and the
  // fixture frees more blocks.
  host_.allocator.SetFreeHook({});
  ASSERT_TRUE(seen);
  // Each byte is combined with 0xFE: 0x00554c4d becomes 0xfeabb2b3, and 0x554c4d5f becomes
  // 0xabb2b3a1.
  EXPECT_EQ(words[0], 0x554c4du ^ 0xFEFEFEFEu);
  EXPECT_EQ(words[1], 0x554c4d5fu ^ 0xFEFEFEFEu);
}

// Stands outside the fixture, whose constructor would already have made a manager and used up
// allocations. After the failure the pointer is null and the manager's own block is freed again.
TEST(ManagerCreation, AZombieThatCannotBeMadeFailsTheCreationWithItsCode) {
  oru_test::UlmHost host;
  // The manager's block is the first allocation through the locator's allocator, the zombie's
  // the second.
  host.allocator.FailAllocation(2);
  ULMgr_Impl::Self* manager = nullptr;
  EXPECT_EQ(oru::LocatorObjectFactory::CreateObject<ULMgr_Impl>(&manager, &host.locator),
            oru::kResultOutOfMemory);
  EXPECT_EQ(manager, nullptr);
  EXPECT_EQ(host.allocator.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace ulm::detail
