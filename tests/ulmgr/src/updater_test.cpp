// The update run with the real builds of update_service.dll: the swap into the listed entries,
// which entries an update touches, new services, the delegates' verdicts, pins, a second pass,
// the settings of a re-created instance, personal locators and the handlers.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "tests/support/test_paths.h"
#include "tests/ulmgr/src/updater_host.h"
#include "ulmgr/src/service_garbage_collector.h"
#include "updater/iupdate_delegate.h"

namespace oru_test {
namespace {

using namespace update_service;
using ulm::detail::EntryRef;

// Key of a registered service for which the pin test brings no new record.
constexpr oru::service_key_t kLateKey = 0x5a4d2000;

// Each test gets a fresh host, and nothing is registered or started until the test does so. Tests
// that loop over a table build a host of their own per row, because a finished run leaves its new
// content in the entries and would spoil the next row.
class UpdaterTest : public ::testing::Test {
 protected:
  // update.full (Full) and update.plain (Plain), both of v1, registered.
  void RegisterBoth() {
    records_ = UpdaterHost::FullAndPlain();
    host_.Register(records_);
  }
  // Derived from records_, so RegisterBoth has to come first.
  Records V2() const { return UpdaterHost::InBuild(records_, "v2"); }

  // Gives the key back when the entry holds handler_ and 0 when it does not, so a failed
  // comparison prints the key concerned. The key must be registered, as the entry is locked
  // without a null test.
  oru::service_key_t HandlerKeyOf(oru::service_key_t key) {
    const EntryRef entry = host_.database->Services().FindByKey(key);
    oru::lock_traits::ReadGuard guard(entry->Lock());
    return entry->HandlerUnlocked() == handler_.get() ? key : 0;
  }

  UpdaterHost host_;
  Records records_;
  oru::objptr_t<LoggingHandler> handler_{new LoggingHandler};
};

TEST_F(UpdaterTest, AnUpdatedModuleReplacesTheInstancesInTheListedEntries) {
  RegisterBoth();
  host_.Start(kFullKey);
  host_.Start(kPlainKey);
  host_.database->SetHandler(kFullKey, handler_.get());
  const EntryRef listed = host_.database->Services().FindByKey(kFullKey);
  // These references keep both v1 instances alive past the swap: their serials are compared after
  // the run, and the first collection below must find them still in use.
  auto old_full = host_.Get(kFullKey);
  auto old_plain = host_.Get(kPlainKey);
  ASSERT_TRUE(old_full && old_plain);
  EXPECT_EQ(old_full->Version(), 1u);

  const RunResult run = host_.Update(V2());
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;

  const auto new_full = host_.Get(kFullKey);
  ASSERT_TRUE(new_full);
  EXPECT_EQ(new_full->Version(), 2u);
  EXPECT_EQ(host_.VersionOf(kPlainKey), 2u);
  // Clients keep the entry object; the old content waits in the garbage list.
  EXPECT_EQ(host_.database->Services().FindByKey(kFullKey).get(), listed.get());
  // One retired entry is expected for each of the two replaced services.
  const auto garbage = host_.database->CopyGarbage();
  EXPECT_EQ(garbage.size(), 2u);
  for (const auto& retired : garbage) {
    // The old content gave its component away; only its live record waits for the collector.
    oru::lock_traits::ReadGuard guard(retired->Lock());
    EXPECT_EQ(retired->ComponentUnlocked(), nullptr);
    EXPECT_NE(retired->LiveUnlocked(), nullptr);
  }
  EXPECT_EQ(host_.Pins(kFullKey), 0);
  EXPECT_EQ(host_.Pins(kPlainKey), 0);
  // The handler was set on the old content and has to be carried over to the new one.
  EXPECT_EQ(HandlerKeyOf(kFullKey), kFullKey);

  // v2 of Full was verified and initialised against v1; Plain has no object state.
  const auto verify = host_.Events(UpdatePoint::kVerify, 2);
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0].other, old_full->Serial());
  const auto init = host_.Events(UpdatePoint::kInit, 2);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].other, old_full->Serial());
  // The handler was set after Start, so its log begins with the ConfigureService of the v2
  // instance. Only the last line is the OnUpdate, which names the old serial first and the new one
  // second.
  EXPECT_EQ(handler_->Log().back(), "OnUpdate 0x5a4d0001 " + std::to_string(old_full->Serial()) +
                                        " " + std::to_string(new_full->Serial()));

  // The order matters as much as the texts. Both entries are queued and prepared first, and
  // collecting repeats until a pass finds nothing new, here the second one with 0 services. Only
  // then does the commit begin, and OnUpdate waits until every entry is committed. The module is
  // traced once because both services lie in the same file.
  const std::vector<std::string> expected = {
      "Update: Start",
      "Update: Service entry {update.full} is put to update queue",
      "Update: Service entry {update.plain} is put to update queue",
      "Update: Collecting live services",
      "Update: Collected 2 services: {update.full},{update.plain}",
      "Update: Processing service entry {update.full}",
      "Update: Module is updated: " +
          Narrow(records_[0].module).replace(Narrow(records_[0].module).find("/v1/"), 4, "/v2/"),
      "Update: Processing live service {update.full}",
      "Update: Calling Verify() for {update.full}",
      "Update: Processing service entry {update.plain}",
      "Update: Processing live service {update.plain}",
      "Update: Collecting live services",
      "Update: Collected 0 services: ",
      "Update: Commit",
      "Update: Commiting service entry {update.full}",
      "Update: Commiting live service {update.full}",
      "Update: Calling Init() for {update.full}",
      "Update: Done commiting service entry{update.full}",
      "Update: Commiting service entry {update.plain}",
      "Update: Commiting live service {update.plain}",
      "Update: Done commiting service entry{update.plain}",
      "Update: Calling OnUpdate() for {update.full}",
  };
  // The level-700 texts may include others of the database, so only those of the run itself are
  // compared.
  std::vector<std::string> run_texts;
  for (const std::string& text : run.progress) {
    if (text.starts_with("Update: ")) run_texts.push_back(text);
  }
  EXPECT_EQ(run_texts, expected);

  // A collection frees the old instances once nobody else holds them, whatever their timeout.
  ulm::detail::ServiceGarbageCollector::Run(*host_.database, false);
  // Both v1 instances survive this collection because old_full and old_plain still refer to them.
  EXPECT_EQ(host_.control().LiveInstances(1), 2);
  old_full.reset();
  old_plain.reset();
  ulm::detail::ServiceGarbageCollector::Run(*host_.database, false);
  EXPECT_EQ(host_.control().LiveInstances(1), 0);
  EXPECT_EQ(host_.control().LiveInstances(2), 1);  // new_full; Plain's idle one went too
  EXPECT_TRUE(host_.database->CopyGarbage().empty());
  // The collection took idle instances only; Full's v2 is held by new_full and is still the one
  // handed out.
  EXPECT_EQ(host_.VersionOf(kFullKey), 2u);
}

// Which registered entries an update touches: changed interfaces or an updated module file.
TEST_F(UpdaterTest, TheAffectedEntryTable) {
  // Old and new records name the same v1 build, so a row can differ only in its interface list or
  // in the updated file. The lists are compared without regard to order but with regard to length:
  // {1, 2} against {2, 1} is no change, while {1, 2} against {1, 2, 2} is one, although no new
  // interface appears in it.
  struct Case {
    const char* name;
    std::vector<oru::iid_t> old_iids;
    std::vector<oru::iid_t> new_iids;
    std::u16string file;
    bool affected;
  };
  const Case cases[] = {
      {"updated module file", {1, 2}, {1, 2}, u"update_service.dll", true},
      {"file name without case", {1, 2}, {1, 2}, u"UPDATE_Service.DLL", true},
      {"other file", {1, 2}, {1, 2}, u"other.dll", false},
      {"interfaces in another order", {1, 2}, {2, 1}, u"other.dll", false},
      {"an interface more", {1, 2}, {1, 2, 2}, u"other.dll", true},
      {"an interface fewer", {1, 2}, {1}, u"other.dll", true},
      {"another interface", {1, 2}, {1, 3}, u"other.dll", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row uses the same key 0x10 and therefore needs a database of its own.
    UpdaterHost host;
    Records old_records;
    old_records.push_back(UpdaterHost::Record(0x10, kPlainClsid, u"s", "v1", c.old_iids));
    host.Register(old_records);
    Records new_records;
    new_records.push_back(UpdaterHost::Record(0x10, kPlainClsid, u"s", "v1", c.new_iids));
    const EntryRef entry = host.database->Services().FindByKey(0x10);
    const ulm::detail::Component* before = nullptr;
    {
      // The guard ends with this block, because the run that follows has to change the entry and
      // must not find it locked by this thread. The component's address is kept just to see
      // whether it was swapped.
      oru::lock_traits::ReadGuard guard(entry->Lock());
      before = entry->ComponentUnlocked();
    }
    const RunResult run = host.Update(new_records, UpdaterHost::FileUpdate(c.file));
    ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
    EXPECT_EQ(run.Has("Update: Service entry {s} is put to update queue"), c.affected);
    oru::lock_traits::ReadGuard guard(entry->Lock());
    EXPECT_EQ(entry->ComponentUnlocked() != before, c.affected);
    // The size tells whose interface list is in force. For the row with one interface fewer it
    // drops from 2 to 1, while an untouched entry keeps the old list.
    EXPECT_EQ(entry->ComponentUnlocked()->InterfaceIdList().size(),
              (c.affected ? c.new_iids : c.old_iids).size());
    EXPECT_EQ(entry->PinCount().load(), 0);
  }
}

TEST_F(UpdaterTest, NewRecordsAreQueuedOrIgnoredWhenTheProductHasThem) {
  // The first record is made without naming a category and so counts as part of the product, which
  // an update may not replace. The second belongs to the update category.
  Records product;
  product.push_back(MakeRecord(0x20, 0x5a4d0020, u"product", Wide(UpdateServicePath("v1")),
                               {IUpdateProbe::kIid}));
  product.push_back(UpdaterHost::Record(0x21, kPlainClsid, u"categorized", "v1"));
  host_.Register(product);
  host_.database->SetHandler(0x30, handler_.get());  // no such service yet

  Records update;
  // Each record takes a different way. 0x20 is refused because the product has that service, and
  // 0x22 has a free key but is refused because the product has its class. 0x30 and 0x31 are new in
  // both respects and are accepted, the latter without a name.
  update.push_back(UpdaterHost::Record(0x20, 0x5a4d0020, u"product", "v2"));
  update.push_back(UpdaterHost::Record(0x22, 0x5a4d0020, u"same class", "v2"));
  update.push_back(UpdaterHost::Record(0x30, kFullClsid, u"added", "v2"));
  update.push_back(UpdaterHost::Record(0x31, 0x5a4d0031, u"", "v2"));
  const RunResult run = host_.Update(update, UpdaterHost::FileUpdate(u"other.dll"));
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;

  EXPECT_TRUE(
      run.HasWarning("Update: Service {service 'product', {servicekey:0x00000020}} "
                     "resides in product folder however found in update! Ignored."));
  EXPECT_TRUE(
      run.HasWarning("Update: Component {clsid:0x5a4d0020} resides in product folder "
                     "however found in update! Ignored."));
  EXPECT_TRUE(run.Has("Update: New service entry added {clsid:0x5a4d0001} is put to update queue"));
  // The two spaces are intended: the empty name leaves nothing between them. Further on the class
  // id takes the place of the name, as in {5a4d0031}.
  EXPECT_TRUE(run.Has("Update: New service entry  {clsid:0x5a4d0031} is put to update queue"));
  EXPECT_TRUE(run.Has("Update: Processing service entry {5a4d0031}"));
  // The entry of the categorized service was not touched: no record names it (unmatched).
  EXPECT_FALSE(run.Has("Update: Service entry {categorized} is put to update queue"));
  EXPECT_EQ(host_.Pins(0x21), 0);

  // The new services are registered, without an instance until they are asked for; the handler
  // kept for the unknown key is theirs now.
  EXPECT_FALSE(host_.database->Services().FindByKey(0x22));
  ASSERT_TRUE(host_.database->Services().FindByKey(0x30));
  ASSERT_TRUE(host_.database->Services().FindByKey(0x31));
  EXPECT_TRUE(host_.database->Components().Find(0x5a4d0031));
  EXPECT_FALSE(host_.HasLive(0x30));
  EXPECT_EQ(HandlerKeyOf(0x30), 0x30u);
  // Nothing may be left in waiting, which shows that the handler was moved to the new entry and
  // not merely copied.
  EXPECT_FALSE(host_.database->TakePendingHandler(0x30));
}

// The verdicts of an untouched live service's delegate.
TEST_F(UpdaterTest, TheVerdictTable) {
  struct Case {
    oru::ResultCode verdict;
    const char* trace;
    bool handled;
    uint32_t version_after;
  };
  // The value 0 counts as Default, so HandleUpdate follows. Proceed is the one row that has the
  // service re-created, hence version 2. When two flags are set, both names are traced and
  // HandleUpdate is left out. A value that matches no named verdict is traced without a name and
  // leaves the instance as it was.
  const Case cases[] = {
      {0, "Update: delegate VerifyUpdate() returned Default", true, 1},
      {updater::kVerdictDefault, "Update: delegate VerifyUpdate() returned Default", true, 1},
      {updater::kVerdictSkipHandleUpdate,
       "Update: delegate VerifyUpdate() returned SkipHandleUpdate", false, 1},
      {updater::kVerdictSkip, "Update: delegate VerifyUpdate() returned Skip", false, 1},
      {updater::kVerdictProceed, "Update: delegate VerifyUpdate() returned Proceed", false, 2},
      {updater::kVerdictSkipHandleUpdate | updater::kVerdictSkip,
       "Update: delegate VerifyUpdate() returned SkipHandleUpdate Skip", false, 1},
      {0x210008, "Update: delegate VerifyUpdate() returned", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.verdict);
    UpdaterHost host;
    Records records;
    records.push_back(UpdaterHost::Record(kFullKey, kFullClsid, u"update.full", "v1"));
    host.RegisterAndStart(records);
    const oru::objptr_t<LoggingHandler> handler(new LoggingHandler);
    host.database->SetHandler(kFullKey, handler.get());
    const auto old_instance = host.Get(kFullKey);
    // The switch is set on version 1, since it is the running instance that answers for itself,
    // not the build that the update brings.
    host.control().SetSwitch(UpdatePoint::kVerifyUpdate, 1, 0, c.verdict);

    // The records point to v2, but other.dll is not their module and the interfaces are equal, so
    // the entry counts as untouched and its delegate is asked.
    const RunResult run =
        host.Update(UpdaterHost::InBuild(records, "v2"), UpdaterHost::FileUpdate(u"other.dll"));
    ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
    EXPECT_TRUE(run.Has("Update: Calling delegate {update.full}.VerifyUpdate()"));
    EXPECT_TRUE(run.Has(c.trace));
    // The delegate is asked once for the whole run, not once per collecting pass.
    EXPECT_EQ(host.Events(UpdatePoint::kVerifyUpdate).size(), 1u);
    const auto handled = host.Events(UpdatePoint::kHandleUpdate);
    EXPECT_EQ(handled.size(), c.handled ? 1u : 0u);
    if (c.handled) {
      EXPECT_EQ(handled[0].text, oru::types::wstring_t(kUpdateCategory));
      EXPECT_TRUE(run.Has("Update: Delegate {update.full}.HandleUpdate() succeeded"));
      const std::string serial = std::to_string(old_instance->Serial());
      // The instance stays, so old and new serial are the same. No ConfigureService comes before,
      // because nothing was created after the handler was set.
      EXPECT_EQ(handler->Log(),
                std::vector<std::string>{"OnUpdate 0x5a4d0001 " + serial + " " + serial});
    }
    EXPECT_EQ(host.VersionOf(kFullKey), c.version_after);
    EXPECT_EQ(host.Pins(kFullKey), 0);
  }
}

TEST_F(UpdaterTest, AHandleUpdateFailureIsTracedAndTheCommitGoesOn) {
  RegisterBoth();
  host_.Start(kFullKey);
  // Full is untouched by this update, so its delegate is asked, and HandleUpdate then fails. That
  // step belongs to the commit, where a failure is reported as an error text and no longer stops
  // the run.
  host_.control().SetSwitch(UpdatePoint::kHandleUpdate, 1, 0, oru::kResultAccessDenied);
  Records update = V2();
  update[1].interfaces.push_back(update[0].interfaces[0]);  // Plain is touched by its interfaces
  const RunResult run = host_.Update(update, UpdaterHost::FileUpdate(u"other.dll"));
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  EXPECT_TRUE(run.HasError("Update: Delegate {update.full}.HandleUpdate() failed: "));
  EXPECT_TRUE(host_.database->Services().FindByKey(kPlainKey));
  EXPECT_EQ(host_.VersionOf(kFullKey), 1u);
}

TEST_F(UpdaterTest, AServiceCreatedDuringTheFirstPassIsProcessedInTheSecond) {
  RegisterBoth();
  host_.Start(kFullKey);
  // Another thread would make update.plain while the run prepares; here Full's handler does it.
  handler_->configure_hook = [&](oru::service_key_t) { host_.Start(kPlainKey); };
  // The handler is set after Full was started, so the hook first runs when the update configures
  // Full's v2 instance. Plain has no handler, and starting it from the hook therefore does not
  // call the hook again.
  host_.database->SetHandler(kFullKey, handler_.get());

  const RunResult run = host_.Update(V2());
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  // The first pass knows only Full. Plain came to life during that pass, so the next one has to
  // pick it up, or it would go on running as v1 beside an updated Full.
  EXPECT_TRUE(run.Has("Update: Collected 1 services: {update.full}"));
  EXPECT_TRUE(run.Has("Update: Collected 1 services: {update.plain}"));
  EXPECT_TRUE(run.Has("Update: Processing live service {update.plain}"));
  EXPECT_EQ(host_.VersionOf(kFullKey), 2u);
  EXPECT_EQ(host_.VersionOf(kPlainKey), 2u);
  EXPECT_EQ(host_.Pins(kFullKey), 0);
  EXPECT_EQ(host_.Pins(kPlainKey), 0);
}

TEST_F(UpdaterTest, PinsOfOthersAreKeptAndTheRunsOwnAreGivenBack) {
  RegisterBoth();
  Records other;
  other.push_back(UpdaterHost::Record(kLateKey, kPlainClsid, u"unmatched", "v1"));
  host_.Register(other);
  host_.Start(kFullKey);
  // This pin belongs to the test. The run adds its own and must take back exactly those, so the
  // count has to end at 1 again and not at 0.
  host_.database->LockService(kFullKey);
  ASSERT_EQ(host_.Pins(kFullKey), 1);
  const RunResult run = host_.Update(V2());  // no record for kLateKey
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  EXPECT_EQ(host_.Pins(kFullKey), 1);
  EXPECT_EQ(host_.Pins(kPlainKey), 0);
  // An entry that no new record matches must not keep a pin of the run either.
  EXPECT_EQ(host_.Pins(kLateKey), 0);
  host_.database->UnlockService(kFullKey);
}

// The new instance is configured as the listed service (its name, its handler) with the new
// component's settings type and construct interface.
TEST_F(UpdaterTest, AChangedSettingsTypeReachesTheNewInstanceThroughItsOwnInterface) {
  const oru::objptr_t<UpdateSettingsProvider> provider(
      new UpdateSettingsProvider(&host_.host.allocator));
  // The provider must be known to the locator before the run, which asks it for settings while it
  // makes the new instance.
  host_.host.locator.RegisterService(tarvik::service_manager::IEffectiveSettingsProvider::kIid,
                                     0x7e5d0d10, provider.get());
  Records records;
  records.push_back(UpdaterHost::Record(kConfiguredKey, kFullClsid, u"update.configured", "v1"));
  host_.Register(records);
  host_.Start(kConfiguredKey);

  // Three fields change at once. The settings type and the construct interface must take effect,
  // while the new name must not: the service stays listed as update.configured.
  Records update = UpdaterHost::InBuild(records, "v2");
  update[0].name = oru::types::wstring_t(u"update.renamed");
  update[0].settings_type_id = kUpdateSettingsSerid;
  update[0].construct_iface_id = kConstructIid;
  const RunResult run = host_.Update(update);
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  const auto constructed = host_.Events(UpdatePoint::kConstruct);
  // The events are not filtered by version, so a single one also shows that v1, whose record
  // lacked these two fields, was not constructed this way.
  ASSERT_EQ(constructed.size(), 1u);
  EXPECT_EQ(constructed[0].version, 2u);
  EXPECT_EQ(constructed[0].value, provider->level);
  // The provider returns the name it was asked for as the label, so this text reveals which name
  // the run used for the settings.
  EXPECT_EQ(constructed[0].text, oru::types::wstring_t(u"update.configured"));
  EXPECT_EQ(host_.VersionOf(kConfiguredKey), 2u);
}

TEST_F(UpdaterTest, EveryReCreatedInstanceGetsItsOwnPersonalLocator) {
  RegisterBoth();
  host_.Start(kFullKey);
  host_.Start(kPlainKey);
  // Takes a counted reference while the entry is locked, so the locator stays valid after the
  // guard is gone.
  auto locator_of = [&](oru::service_key_t key) {
    const EntryRef entry = host_.database->Services().FindByKey(key);
    oru::lock_traits::ReadGuard guard(entry->Lock());
    return oru::objptr_t<ulm::detail::PersonalLocatorProxy>(entry->PersonalLocatorUnlocked());
  };
  // Holding the old locators through the run makes the comparison by address sound: a new one
  // cannot be placed at the address of an old one that is still alive.
  const auto old_full = locator_of(kFullKey);
  const auto old_plain = locator_of(kPlainKey);
  ASSERT_TRUE(old_full && old_plain);
  // Read after both services were started, so that only locators made by the run are counted, one
  // for each re-created instance.
  const int before = host_.locator.personal_locators.load();
  const RunResult run = host_.Update(V2());
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  EXPECT_EQ(host_.locator.personal_locators.load(), before + 2);
  const auto full = locator_of(kFullKey);
  const auto plain = locator_of(kPlainKey);
  ASSERT_TRUE(full && plain);
  EXPECT_NE(full.get(), old_full.get());
  EXPECT_NE(plain.get(), old_plain.get());
  EXPECT_NE(full.get(), plain.get());
  // The v2 instances reached the control through them.
  EXPECT_EQ(host_.control().LiveInstances(2), 2);
}

// The run holds the old and the new instance until it ends: a collection while OnUpdate runs
// does not free the swapped-out instance under it.
TEST_F(UpdaterTest, ACollectionDuringOnUpdateLeavesItsInstancesAlive) {
  RegisterBoth();
  host_.Start(kFullKey);
  // Starts at -1 so that a hook that never ran is not mistaken for a count of 0.
  int alive_during = -1;
  // The test itself holds no reference to the v1 instance. When the hook runs, the swap is done
  // and the old content is open to collection, so only the run can be keeping the instance alive.
  handler_->on_update_hook = [&] {
    ulm::detail::ServiceGarbageCollector::Run(*host_.database, false);
    alive_during = host_.control().LiveInstances(1);
  };
  host_.database->SetHandler(kFullKey, handler_.get());
  const RunResult run = host_.Update(V2());
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  EXPECT_EQ(alive_during, 1);
  ASSERT_EQ(handler_->Log().size(), 2u);
  EXPECT_TRUE(handler_->Log()[1].starts_with("OnUpdate 0x5a4d0001 "));
  // Once the run has let go, the next collection frees it.
  ulm::detail::ServiceGarbageCollector::Run(*host_.database, false);
  EXPECT_EQ(host_.control().LiveInstances(1), 0);
}

TEST_F(UpdaterTest, OnUpdateAnswers) {
  struct Case {
    oru::ResultCode answer;
    bool traced;
  };
  // A handler that does not implement OnUpdate is treated like one that succeeded. Any other
  // failure here, such as access denied, becomes a warning, and in no row does the run itself
  // fail.
  for (const Case& c : {Case{0, false}, Case{oru::kResultNotImplemented, false},
                        Case{oru::kResultAccessDenied, true}}) {
    UpdaterHost host;
    Records records;
    records.push_back(UpdaterHost::Record(kPlainKey, kPlainClsid, u"update.plain", "v1"));
    host.RegisterAndStart(records);
    const oru::objptr_t<LoggingHandler> handler(new LoggingHandler);
    handler->on_update_answer = c.answer;
    host.database->SetHandler(kPlainKey, handler.get());
    const RunResult run = host.Update(UpdaterHost::InBuild(records, "v2"));
    ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
    // Configured by the listed entry's handler, then told.
    ASSERT_EQ(handler->Log().size(), 2u);
    EXPECT_TRUE(handler->Log()[0].starts_with("ConfigureService 0x5a4d1002 "));
    EXPECT_TRUE(handler->Log()[1].starts_with("OnUpdate 0x5a4d1002 "));
    bool traced = false;
    for (const std::string& text : run.warnings) {
      traced |= text.starts_with("IServiceHandler::OnUpdate for {update.plain} returned error: ");
    }
    EXPECT_EQ(traced, c.traced) << std::hex << c.answer;
  }
}

// Once the run has committed, a handler that throws is traced and the next one is still told:
// the run does not turn into a failure after its swap.
TEST_F(UpdaterTest, AThrowingHandlerAfterTheCommitFailsNothing) {
  UpdaterHost host;
  Records records;
  records.push_back(UpdaterHost::Record(0x40, kPlainClsid, u"a", "v1"));
  records.push_back(UpdaterHost::Record(0x41, kPlainClsid, u"b", "v1"));
  host.RegisterAndStart(records);
  // Declared before the handlers, whose hooks refer to it, so it outlives them.
  int told = 0;
  std::vector<oru::objptr_t<LoggingHandler>> handlers;
  for (const oru::service_key_t key : {0x40u, 0x41u}) {
    handlers.emplace_back(new LoggingHandler);
    handlers.back()->on_update_hook = [&told] {
      ++told;
      throw std::runtime_error("handler fault");
    };
    host.database->SetHandler(key, handlers.back().get());
  }
  const RunResult run = host.Update(UpdaterHost::InBuild(records, "v2"));
  EXPECT_FALSE(run.thrown.thrown) << run.thrown.what;
  // The count is raised before the throw. Were the first exception to end the round of handlers,
  // it would stop at 1.
  EXPECT_EQ(told, 2);
  EXPECT_EQ(host.VersionOf(0x40), 2u);
  EXPECT_EQ(host.VersionOf(0x41), 2u);
}

TEST_F(UpdaterTest, ServicesOfOneModuleShareANewModuleEntryAndTheDigestNeeds32Characters) {
  Records records;
  records.push_back(UpdaterHost::Record(0x40, kPlainClsid, u"a", "v1"));
  records.push_back(UpdaterHost::Record(0x41, kFullClsid, u"b", "v1"));
  host_.Register(records);
  Records update = UpdaterHost::InBuild(records, "v2");
  // Only the first record carries a digest, and the module entry shared by both services takes it.
  update[0].md5 = oru::types::wstring_t(u"0123456789abcdef0123456789abcdef");
  const RunResult run = host_.Update(update);
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  // The prefix counts each report about a module; two services in one file must cause a single
  // one.
  size_t module_traces = 0;
  for (const std::string& text : run.progress)
    module_traces += text.starts_with("Update: Module is");
  EXPECT_EQ(module_traces, 1u);

  auto module_of = [&](oru::service_key_t key) {
    const EntryRef entry = host_.database->Services().FindByKey(key);
    oru::lock_traits::ReadGuard guard(entry->Lock());
    return oru::objptr_t<ulm::detail::ModuleEntry>(entry->ComponentUnlocked()->Module());
  };
  // Kept until the end, so that the module entry of the later run cannot reuse its address and
  // pass for the same one.
  const auto module = module_of(0x40);
  EXPECT_EQ(module.get(), module_of(0x41).get());
  {
    // The digest text is read under the shadow lock, in a block that ends before the next run
    // starts.
    oru::ScopedCriticalSection lock(module->ShadowLock());
    EXPECT_EQ(Narrow(module->DigestTextUnlocked()), "0123456789abcdef0123456789abcdef");
  }

  // In a later run the module entry is a new one; 31 characters leave the digest empty.
  Records again = update;
  again[0].md5 = oru::types::wstring_t(u"0123456789abcdef0123456789abcde");
  // Both records get the short digest, as a full one in either of them could still reach the
  // shared module entry.
  again[1].md5 = again[0].md5;
  ASSERT_FALSE(host_.Update(again).thrown.thrown);
  const auto later = module_of(0x40);
  EXPECT_NE(later.get(), module.get());
  oru::ScopedCriticalSection lock(later->ShadowLock());
  EXPECT_EQ(Narrow(later->DigestTextUnlocked()), "");
}

TEST_F(UpdaterTest, AnIncompleteRequestIsRefused) {
  const Records none;
  const Categories categories;
  // The request first lacks its database and then, with the database given, its new records.
  // Either gap is answered with a thrown invalid-argument error.
  ulm::detail::UpdateRequest request;
  request.new_records = &none;
  request.categories = &categories;
  const Thrown thrown = Catch([&] { ulm::detail::Updater::DoUpdate(request); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, oru::kResultInvalidArgument);
  request.database = host_.database.get();
  request.new_records = nullptr;
  EXPECT_EQ(Catch([&] { ulm::detail::Updater::DoUpdate(request); }).code,
            oru::kResultInvalidArgument);
}

}  // namespace
}  // namespace oru_test
