// The data storages of the update categories: opened through the host's storage factory,
// subscribed, read for their configuration, and unsubscribed again.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "oru/result.h"
#include "stand_ins/host/data_storage.h"
#include "stand_ins/host/data_storage_subscription.h"
#include "stand_ins/host/storage_factory.h"
#include "stand_ins/host/updateable_categories_provider.h"
#include "tests/ulmgr/src/init_support.h"

namespace ulm::detail {
namespace {

using oru_test::Config;
using stand_in::host::MemoryDataStorage;

// Runs the manager's Initialize and Deinitialize against categories whose configurations lie in
// in-memory storages. A provider names the categories and their paths, a factory turns each path
// into a storage, and a subscription counts the sinks per path. Initialize opens and subscribes
// the storages first and reads their configurations afterwards; Deinitialize unsubscribes them.
// The tests let single steps fail and check the code, the traces, the services found and the sinks
// left.
constexpr oru::service_key_t kProviderKey = 0x7e5c0311;
constexpr oru::service_key_t kFactoryKey = 0x7e5c0312;

// The storage factory is registered from the start, but the categories provider only when a test
// calls OfferProvider, so that a manager without a provider can be tested too. Init2 has already
// run when a test begins; Initialize is left to the test.
class DataStoragesTest : public oru_test::InitFixture {
 public:
  DataStoragesTest()
      : provider_(stand_in::host::UpdateableCategoriesProvider::Create()),
        factory_(stand_in::host::StorageFactory::Create()),
        subscription_(stand_in::host::DataStorageSubscription::Create()) {
    host_.locator.RegisterService(stand_in::host::StorageFactory::kIid, kFactoryKey,
                                  factory_.get());
    EXPECT_EQ(Init2({}, u"", Path("cache")), 0);
  }
  ~DataStoragesTest() override {
    // The provider's key is unregistered even in a test that never offered it.
    host_.locator.UnregisterService(kProviderKey);
    host_.locator.UnregisterService(kFactoryKey);
  }

  void OfferProvider() {
    host_.locator.RegisterService(updater::IUpdateableCategoriesProvider::kIid, kProviderKey,
                                  provider_.get());
  }
  // A category whose storage holds the files (name, content).
  oru::objptr_t<MemoryDataStorage> AddCategory(
      const std::u16string& name,
      const std::vector<std::pair<std::u16string, std::string>>& files) {
    auto storage = MemoryDataStorage::Create();
    for (const auto& [file, bytes] : files) storage->AddFile(file, bytes);
    provider_->AddCategory(name, u"store:" + name);
    factory_->AddStorage(u"store:" + name, storage.get());
    return storage;
  }
  bool HasService(oru::service_key_t key) {
    // Looks the key up in the manager's own database, so it shows whether a configuration was
    // really read and registered.
    return static_cast<bool>(manager_->GetDatabase().Services().FindByKey(key));
  }
  // The prefix is cut off, so the tests compare the bare message texts.
  std::vector<std::string> Errors() const { return host_.Texts(oru::kTraceError, "ulm\t"); }

  oru::objptr_t<stand_in::host::UpdateableCategoriesProvider> provider_;
  oru::objptr_t<stand_in::host::StorageFactory> factory_;
  oru::objptr_t<stand_in::host::DataStorageSubscription> subscription_;
};

TEST_F(DataStoragesTest, ReadsAndSubscribesEveryCategoryInOrder) {
  OfferProvider();
  AddCategory(u"first", {{u"a.ulm", Config(0x100, "svc.a")}});
  // A storage without a component is kept subscribed but adds nothing.
  AddCategory(u"empty", {{u"readme.txt", "nothing"}});
  AddCategory(u"second", {{u"b.ulm", Config(0x200, "svc.b")}});
  // Only the provider knows this category; the factory has no storage for it. Its path lookup
  // fails, which skips the category without failing Initialize.
  provider_->AddCategory(u"pathless", u"store:pathless");
  provider_->FailPath(u"pathless", oru::kResultNotFound);  // skipped without a trace

  ASSERT_EQ(manager_->Initialize(subscription_.get()), 0);
  EXPECT_TRUE(HasService(0x100));
  EXPECT_TRUE(HasService(0x200));
  for (const char16_t* path : {u"store:first", u"store:empty", u"store:second"}) {
    // One sink for each path, including the storage without a component: subscribing does not
    // depend on what a storage holds.
    EXPECT_EQ(subscription_->SinkCount(path), 1u);
  }
  EXPECT_EQ(subscription_->SinkCount(u"store:pathless"), 0u);
  EXPECT_TRUE(Errors().empty());

  ASSERT_EQ(manager_->Deinitialize(subscription_.get()), 0);
  for (const char16_t* path : {u"store:first", u"store:empty", u"store:second"}) {
    EXPECT_EQ(subscription_->SinkCount(path), 0u);
  }
}

TEST_F(DataStoragesTest, WithoutACategoriesProviderThereAreNoDataStorages) {
  // A missing provider is no failure: Initialize still answers 0, leaves one error trace and never
  // asks the factory for a storage.
  EXPECT_EQ(manager_->Initialize(subscription_.get()), 0);
  EXPECT_EQ(Errors(),
            std::vector<std::string>{"Failed to get updater::IUpdateableCategoriesProvider"});
  EXPECT_EQ(factory_->Creations(), 0u);
  EXPECT_EQ(manager_->Initialize(nullptr), oru::kResultInvalidArgument);
}

TEST_F(DataStoragesTest, AFailingStepFailsInitializeWithItsCode) {
  struct Case {
    const char* name;
    // Receives the fixture as a parameter, because the table's lambdas capture nothing. It runs
    // once both good categories are in place, so each case spoils one thing in a setup that would
    // otherwise work.
    std::function<void(DataStoragesTest&)> arrange;
    std::optional<oru::ResultCode> code;  // none: the reader's own failure, whichever it is
  };
  const Case cases[] = {
      {"the categories cannot be listed",
       [](DataStoragesTest& t) { t.provider_->FailListing(oru::kResultAccessDenied); },
       oru::kResultAccessDenied},
      {"a storage cannot be created",
       [](DataStoragesTest& t) { t.factory_->FailCreate(u"store:second", oru::kResultMediaError); },
       oru::kResultMediaError},
      {"a storage cannot be subscribed",
       [](DataStoragesTest& t) {
         t.subscription_->FailSubscribe(u"store:second", oru::kResultLocked);
       },
       oru::kResultLocked},
      {"a configuration in a storage is broken",
       [](DataStoragesTest& t) {
         // Adds "second" again under the same path, now with a configuration that breaks off
         // inside its component tag.
         t.AddCategory(u"second", {{u"b.ulm", "<ulm><component"}});
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a manager that has not been initialized yet, together with a new provider and
    // a new subscription, so that no category, planned failure or sink carries over from the case
    // before.
    Recreate();
    ASSERT_EQ(Init2({}, u"", Path("cache")), 0);
    provider_ = stand_in::host::UpdateableCategoriesProvider::Create();
    subscription_ = stand_in::host::DataStorageSubscription::Create();
    // The key still belongs to the previous provider, or to none in the first round; it is freed
    // before the new provider is registered under it.
    host_.locator.UnregisterService(kProviderKey);
    OfferProvider();
    AddCategory(u"first", {{u"a.ulm", Config(0x100, "svc.a")}});
    AddCategory(u"second", {{u"b.ulm", Config(0x200, "svc.b")}});
    // The factory is the one object kept between the cases. Code 0 takes back the failure planned
    // by the second case, which would otherwise make the later cases end with kResultMediaError.
    factory_->FailCreate(u"store:second", 0);
    c.arrange(*this);
    // Cleared after the setup, so that the errors checked below come from Initialize alone.
    host_.tracer.Clear();
    const oru::ResultCode code = manager_->Initialize(subscription_.get());
    if (c.code) {
      EXPECT_EQ(code, *c.code);
    } else {
      EXPECT_TRUE(oru::Failed(code)) << std::hex << code;
    }
    ASSERT_FALSE(Errors().empty());
    // Only the last error is compared, since the failing step may have traced errors of its own
    // before this one.
    EXPECT_EQ(Errors().back(), "IDataStorageHandler::Initialize failed");
  }
}

TEST_F(DataStoragesTest, AFailedStorageLeavesTheCategoriesBeforeItSubscribed) {
  OfferProvider();
  AddCategory(u"first", {{u"a.ulm", Config(0x100, "svc.a")}});
  AddCategory(u"second", {{u"b.ulm", Config(0x200, "svc.b")}});
  factory_->FailCreate(u"store:second", oru::kResultMediaError);
  // "first" is opened and subscribed before "second" fails, and the failure does not undo it: its
  // sink stays until Deinitialize.
  EXPECT_EQ(manager_->Initialize(subscription_.get()), oru::kResultMediaError);
  EXPECT_EQ(subscription_->SinkCount(u"store:first"), 1u);
  EXPECT_FALSE(HasService(0x100));  // configurations are read only after every storage opened
  // Deinitialize also works after a failed Initialize, and it is what removes the sink left
  // behind.
  ASSERT_EQ(manager_->Deinitialize(subscription_.get()), 0);
  EXPECT_EQ(subscription_->SinkCount(u"store:first"), 0u);
}

TEST_F(DataStoragesTest, AFailingUnsubscribeIsTracedAndTheOthersGoOn) {
  OfferProvider();
  AddCategory(u"first", {{u"a.ulm", Config(0x100, "svc.a")}});
  AddCategory(u"second", {{u"b.ulm", Config(0x200, "svc.b")}});
  ASSERT_EQ(manager_->Initialize(subscription_.get()), 0);
  // Another subscription knows none of the manager's sinks.
  auto other = stand_in::host::DataStorageSubscription::Create();
  host_.tracer.Clear();
  // Deinitialize answers 0 although no sink could be removed; the failures show only in the
  // traces.
  ASSERT_EQ(manager_->Deinitialize(other.get()), 0);
  const auto errors = Errors();
  // One error for each of the two storages: the second is still tried after the first has failed.
  ASSERT_EQ(errors.size(), 2u);
  // Only the start of the code is compared, so the test does not depend on which failure the
  // subscription reports.
  EXPECT_TRUE(errors[0].starts_with("storage::IDataStorageSubscription::Unsubscribe failed: 0x8"))
      << errors[0];
  // The failed round did not make the manager forget its subscriptions, so a second call with the
  // right object still removes them.
  ASSERT_EQ(manager_->Deinitialize(subscription_.get()), 0);
  EXPECT_EQ(subscription_->SinkCount(u"store:second"), 0u);
  EXPECT_EQ(manager_->Deinitialize(nullptr), oru::kResultInvalidArgument);
}

}  // namespace
}  // namespace ulm::detail
