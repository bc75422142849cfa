// Service creation and lookup in the database: singletons and prototypes, the sources of an
// instance in their order, the personal locator, every failure of creation, pins, the category
// lock, and a service that asks for itself while it is being made.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "helpers/common/service_key_error.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "stand_ins/service_module/named_lock/named_lock.h"
#include "tests/ulmgr/src/creation_support.h"
#include "ulmgr/src/errors.h"

namespace ulm::detail {
namespace {

using oru_test::CatchAs;
using oru_test::IProbeA;
using oru_test::MakeRecord;
using oru_test::Script;
using oru_test::ScriptedFactory;
using oru_test::ScriptedHandler;
using Events = std::vector<std::string>;

// AddHandlerService adds the key to this id, so the handled service 0x51 gets class 0x7e5c0d52,
// which has no runtime factory under it and leaves creation to the handler.
constexpr oru::clsid_t kClass = 0x7e5c0d01;
constexpr oru::service_key_t kKey = 0x51;
constexpr oru::service_key_t kOther = 0x52;

class CreationTest : public ::testing::Test {
 protected:
  CreationTest() { host_.host.AddNamedLocks(); }

  // A configured service whose component has a category and a module file that does not exist,
  // made by a handler.
  void AddHandlerService(oru::service_key_t key, const char16_t* category = u"",
                         bool prototype = false) {
    ComponentRecord record = MakeRecord(key, kClass + key, u"handled", u"/nowhere/absent.dll",
                                        {IProbeA::kIid}, category);
    record.prototype = prototype;
    host_.AddRecord(record);
    host_.database.SetHandler(key, handler_.get());
  }

  // Declared first and so destroyed last: services released with the host still count and log to
  // the script in their destructors.
  Script script_;
  oru_test::CreationHost host_;
  oru::objptr_t<ScriptedFactory> factory_{new ScriptedFactory(&script_)};
  oru::objptr_t<ScriptedHandler> handler_{new ScriptedHandler(&script_, &host_.host.locator)};
};

TEST_F(CreationTest, ASingletonIsMadeOnceAndAPrototypePerRequest) {
  host_.AddFactoryService(kKey, kClass, factory_.get(), u"single");
  host_.AddFactoryService(kOther, kClass, factory_.get(), u"proto",
                          tarvik::config::ServiceInfo::kPrototype);
  const auto first = host_.Get<IProbeA>(kKey);
  const auto second = host_.Get<IProbeA>(kKey);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(host_.Count(oru::kTraceDetail, "Begin create service {service 'single'"), 1u);
  EXPECT_EQ(host_.Count(oru::kTraceDetail, "ULM returns service {service 'single'"), 2u);
  EXPECT_EQ(host_.Texts(oru::kTraceProgress).back(),
            "Service {service 'single', {servicekey:0x00000051}} created (singleton)");
  EXPECT_TRUE(host_.HasLive(kKey));

  const auto a = host_.Get<IProbeA>(kOther);
  const auto b = host_.Get<IProbeA>(kOther);
  ASSERT_TRUE(a && b);
  // The serials differ because each request ran the constructor again: the singleton took 1, the
  // prototypes take 2 and 3.
  EXPECT_NE(a->A(), b->A());
  EXPECT_EQ(host_.Count(oru::kTraceProgress,
                        "Service {service 'proto', {servicekey:0x00000052}} "
                        "created (prototype)"),
            2u);
  EXPECT_FALSE(host_.HasLive(kOther)) << "the database keeps no prototype";
  // Three instances were made from two entries, so the second prototype reused its entry's
  // locator.
  EXPECT_EQ(host_.locator.personal_locators.load(), 2) << "one per entry, kept for every instance";
}

TEST_F(CreationTest, LookupByInterfaceTakesTheFirstOfferingEntryAndMissesCleanly) {
  host_.AddFactoryService(kOther, kClass, factory_.get(), u"later");
  AddHandlerService(kKey);  // offers IProbeA through its configuration
  // Key 0 searches by interface. The factory service was registered first but declares no
  // interfaces, so the configured entry, whose record lists IProbeA, is taken and its instance is
  // serial 1.
  EXPECT_EQ(host_.Get<IProbeA>(0)->A(), 1);
  EXPECT_EQ(script_.Events().front(), "CreateService 0") << "the configured entry's handler";
  // A non-null start value proves that a miss clears the pointer. An unknown interface or key
  // returns false here, whereas LockService throws for an unknown key.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_FALSE(host_.database.GetService(oru_test::kUnknownIid, 0, &out));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(host_.database.GetService(IProbeA::kIid, 0x999, &out));
}

TEST_F(CreationTest, ARuntimeFactoryComesBeforeTheHandlerAndTheHandlerBeforeTheModule) {
  host_.AddFactoryService(kKey, kClass, factory_.get(), u"factory");
  host_.database.SetHandler(kKey, handler_.get());
  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  EXPECT_EQ(factory_->calls.load(), 1);
  // There is no "CreateService" event, so the handler wasn't asked to make anything; it is still
  // called to configure, between construction and Verify.
  EXPECT_EQ(script_.Events(), (Events{"created", "ConfigureService", "Verify", "Init"}))
      << "the handler configures what the factory made";

  // An entry whose component has no factory, no module and no handler gives none.
  host_.AddFactoryService(kOther, kClass + 1, nullptr, u"none");
  void* out = nullptr;
  EXPECT_FALSE(host_.database.GetService(IProbeA::kIid, kOther, &out));
  // Creation gives nothing without throwing, so LockService returns normally and leaves the count
  // at 0.
  host_.database.LockService(kOther);
  EXPECT_EQ(host_.Pins(kOther), 0) << "nothing to pin";
}

TEST_F(CreationTest, TheServiceGetsItsPersonalLocatorBehindTheProxy) {
  host_.AddFactoryService(kKey, kClass, factory_.get(), u"traced");
  oru::objptr_t<oru::ITracer> tracer;
  // The tracer is fetched during FinalConstruct from the locator the service was built with, and
  // is used after creation has ended, so it must stay valid beyond it.
  script_.hook = [&](const std::string& event, oru::IServiceLocator* locator) {
    if (event == "created") (void)locator->GetInterface(oru::ITracer::kIid, 0, tracer.put_void());
  };
  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  ASSERT_TRUE(tracer);
  oru::Trace(tracer, oru::kTraceProgress, "from the service");
  EXPECT_EQ(host_.host.AllTexts().back(), "traced\tfrom the service")
      << "a registered service's prefix is its name";
}

TEST_F(CreationTest, EveryCreationFailureGivesItsCodeLeavesNoRecordAndTheNextRequestRetries) {
  struct Case {
    const char* event;  // the scripted step that fails, or a source
    const char16_t* text;
    int32_t line;
  };
  // A failing factory and a failing FinalConstruct surface at the same call, which is why the
  // first two cases share text and line; Verify and Init have their own.
  const Case cases[] = {
      {"factory", u"CreateInstance call failed", 243},
      {"created", u"CreateInstance call failed", 243},
      {"Verify", u"IObjectState::Verify call failed", 193},
      {"Init", u"IObjectState::Init call failed", 194},
  };
  constexpr oru::ResultCode kCode = oru::Code(0x80000123);
  oru::service_key_t key = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // A new key for each case, 0x101 to 0x104, gives a fresh entry with no live singleton; the
    // class and its factory are shared.
    ++key;
    host_.AddFactoryService(key, kClass, factory_.get(), u"failing");
    const std::string event = c.event;
    // The factory fails before a service exists, so no script event can cause it and its own
    // failure field is set instead.
    if (event == "factory") {
      factory_->failure = kCode;
    } else {
      script_.SetAnswer(event, kCode);
    }
    // Singletons of earlier cases are still alive, so the baseline isn't 0: it is 2 when the
    // Verify case starts.
    const int alive = script_.alive.load();
    void* out = nullptr;
    const auto error = CatchAs<ServiceEntryError>(
        [&] { (void)host_.database.GetService(IProbeA::kIid, key, &out); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetResultCode(), kCode);
    EXPECT_TRUE(error->description() == c.text);
    EXPECT_STREQ(error->GetFile(), "db");
    EXPECT_EQ(error->GetLine(), c.line);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(host_.HasLive(key));
    EXPECT_EQ(script_.alive.load(), alive) << "the half-made instance is released";

    factory_->failure = 0;
    script_.SetAnswer(event, 0);
    EXPECT_TRUE(host_.Get<IProbeA>(key)) << "a later request tries again";
  }
  // Each of the four entries was asked twice, and its retry used the locator made by the failed
  // attempt.
  EXPECT_EQ(host_.locator.personal_locators.load(), 4) << "the first locator of each stays";
}

TEST_F(CreationTest, HandlerFailuresAndAMissingInterface) {
  constexpr oru::ResultCode kCode = oru::Code(0x80000124);
  AddHandlerService(kKey);
  handler_->create_failure = kCode;
  const auto error = CatchAs<ServiceEntryError>([&] { (void)host_.Get<IProbeA>(kKey); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetResultCode(), kCode);
  EXPECT_TRUE(error->description() == u"IServiceHandler::CreateService call failed");
  EXPECT_EQ(error->GetLine(), 251);

  handler_->create_failure = 0;
  handler_->configure_failure = kCode;
  const auto configure = CatchAs<ServiceEntryError>([&] { (void)host_.Get<IProbeA>(kKey); });
  ASSERT_TRUE(configure);
  EXPECT_TRUE(configure->description() == u"IServiceHandler::ConfigureService call failed");
  EXPECT_EQ(configure->GetLine(), 145);
  EXPECT_FALSE(host_.HasLive(kKey));

  handler_->configure_failure = 0;
  void* out = nullptr;
  // The singleton is created before the requested interface is looked up on it, so this error
  // comes from handing it out and the instance stays.
  const auto missing = CatchAs<InterfaceError>(
      [&] { (void)host_.database.GetService(oru_test::kUnknownIid, kKey, &out); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->GetResultCode(), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(missing->GetLine(), 336);
  EXPECT_TRUE(host_.HasLive(kKey)) << "the singleton was made all the same";
}

TEST_F(CreationTest, APersonalLocatorThatCannotBeMadeFailsTheCreation) {
  host_.AddFactoryService(kKey, kClass, factory_.get(), u"lonely");
  // The locator is needed before the factory can be called, so its failure leaves calls at 0. The
  // failure isn't remembered: after the reset the next request succeeds.
  host_.locator.personal_locator_failure = oru::kResultNotReady;
  const auto error = CatchAs<ServiceEntryError>([&] { (void)host_.Get<IProbeA>(kKey); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetResultCode(), oru::kResultNotReady);
  EXPECT_TRUE(error->description() == u"CreatePersonalLocator() failed");
  EXPECT_EQ(error->GetLine(), 216);
  EXPECT_EQ(factory_->calls.load(), 0);
  host_.locator.personal_locator_failure = 0;
  EXPECT_TRUE(host_.Get<IProbeA>(kKey));
}

TEST_F(CreationTest, PinsAndTheLiveInstance) {
  host_.AddFactoryService(kKey, kClass, factory_.get(), u"pinned");
  host_.AddFactoryService(kOther, kClass, factory_.get(), u"proto",
                          tarvik::config::ServiceInfo::kPrototype);
  oru::objptr_t<oru::IObject> live;
  // Looking for a live instance doesn't create one, so made stays 0.
  EXPECT_FALSE(host_.database.GetLiveService(kKey, &live)) << "never made here";
  EXPECT_EQ(script_.made.load(), 0);

  host_.database.LockService(kKey);  // makes it
  EXPECT_EQ(host_.Pins(kKey), 1);
  EXPECT_TRUE(host_.database.GetLiveService(kKey, &live));
  host_.database.LockService(kKey);
  EXPECT_EQ(host_.Pins(kKey), 2);
  host_.database.UnlockService(kKey);
  host_.database.UnlockService(kKey);
  // The pins go 2, 1, 0, -1: the extra unlock is accepted without an error.
  host_.database.UnlockService(kKey);
  EXPECT_EQ(host_.Pins(kKey), -1) << "not checked";
  EXPECT_EQ(script_.made.load(), 1);

  // A prototype has no shared instance to pin, so locking it is an error, unlike locking an entry
  // whose creation yields nothing, which returns normally.
  const auto prototype = CatchAs<ServiceEntryError>([&] { host_.database.LockService(kOther); });
  ASSERT_TRUE(prototype);
  EXPECT_EQ(prototype->GetResultCode(), oru::kResultNotFound);
  EXPECT_EQ(prototype->GetLine(), 379);
  EXPECT_TRUE(prototype->description().empty());
  // The three calls report an unknown key by throwing, with another exception type than for the
  // prototype, so callers can tell the cases apart.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { host_.database.LockService(0x999); }, [&] { host_.database.UnlockService(0x999); },
           [&] { (void)host_.database.GetLiveService(0x999, &live); }}) {
    const auto unknown = CatchAs<tarvik::helpers::ServiceKeyError>(call);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->GetResultCode(), oru::kResultNotFound);
  }
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking service {service 'pinned'"), 2u);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Unlocking service {service 'pinned'"), 3u);
}

TEST_F(CreationTest, TheCategoryLockIsHeldAcrossConstructionVerificationAndInitialisation) {
  AddHandlerService(kKey, u"bases");
  Events held;
  script_.hook = [&](const std::string& event, oru::IServiceLocator*) {
    // Probed inside the hook, on the creating thread, so held_by_caller tells whether this
    // creation owns the lock at that event.
    if (stand_in::service_module::ProbeNamedLock(u"bases").held_by_caller) held.push_back(event);
  };
  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  // The handler's own log entries bypass the hook, so CreateService and ConfigureService are
  // missing from the list.
  EXPECT_EQ(held, (Events{"created", "Verify", "Init"}));
  EXPECT_EQ(stand_in::service_module::ProbeNamedLock(u"bases").depth, 0u);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking category: bases"), 1u);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Unlocking category: bases"), 1u);

  // A running singleton takes no category lock; nor does a service without a category.
  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  host_.database.LockService(kKey);
  AddHandlerService(kOther);
  ASSERT_TRUE(host_.Get<IProbeA>(kOther));
  // The count stays at 1 over three more requests: two reach the running singleton and one creates
  // a service with an empty category. "Unlocking category" doesn't match the prefix.
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking category:"), 1u);
}

TEST_F(CreationTest, LockServiceHoldsTheCategoryLockWhileItCreates) {
  AddHandlerService(kKey, u"bases");
  bool held = false;
  script_.hook = [&](const std::string& event, oru::IServiceLocator*) {
    // The lock is sampled at Init, the last step, so a lock released right after construction
    // would be noticed.
    if (event == "Init") held = stand_in::service_module::ProbeNamedLock(u"bases").held_by_caller;
  };
  host_.database.LockService(kKey);
  EXPECT_TRUE(held);
  EXPECT_EQ(host_.Pins(kKey), 1);
  EXPECT_EQ(stand_in::service_module::ProbeNamedLock(u"bases").depth, 0u);
}

TEST_F(CreationTest, WithTheSwitchOffTheCategoryIsTracedButNotLocked) {
  host_.database.SetCategoryLockSwitch(false);
  AddHandlerService(kKey, u"bases");
  bool held = true;
  script_.hook = [&](const std::string&, oru::IServiceLocator*) {
    // held starts true and drops to false at the first event that finds the lock at depth 0, so
    // the test also fails if the hook doesn't run.
    held = held && stand_in::service_module::ProbeNamedLock(u"bases").depth != 0;
  };
  ASSERT_TRUE(host_.Get<IProbeA>(kKey));
  EXPECT_FALSE(held);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Locking category: bases"), 1u);
  EXPECT_EQ(host_.Count(oru::kTraceProgress, "Unlocking category: bases"), 1u);
}

TEST_F(CreationTest, AServiceThatAsksForItselfWhileItIsMadeFailsCleanly) {
  host_.AddFactoryService(kKey, kClass, factory_.get(), u"narcissus");
  oru::ResultCode inner = 0;
  script_.hook = [&](const std::string& event, oru::IServiceLocator* locator) {
    if (event != "created") return;
    oru::objptr_t<IProbeA> self;
    // The inner request comes back as a code rather than an exception, because the locator
    // converts it. The hook keeps the code and Step still answers 0, so the outer creation is not
    // disturbed.
    inner = locator->GetInterface(IProbeA::kIid, kKey, self.put_void());
  };
  EXPECT_TRUE(host_.Get<IProbeA>(kKey)) << "the outer creation goes on";
  EXPECT_EQ(inner, oru::kResultLocked);
  EXPECT_EQ(script_.made.load(), 1);
  const Events errors = host_.Texts(oru::kTraceError);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(),
            "Service {service 'narcissus', {servicekey:0x00000051}} is requested again while it "
            "is being created on this thread: {narcissus} -> {narcissus}");
}

TEST_F(CreationTest, ACycleOfDependenciesFailsWithTheChainOfServices) {
  host_.AddFactoryService(kKey, kClass, factory_.get(), u"first");
  host_.AddFactoryService(kOther, kClass, factory_.get(), u"second");
  std::vector<oru::ResultCode> answers;
  script_.hook = [&](const std::string& event, oru::IServiceLocator* locator) {
    if (event != "created") return;
    // The first asks for the second, the second for the first.
    const oru::service_key_t wanted = script_.made.load() == 1 ? kOther : kKey;
    oru::objptr_t<IProbeA> other;
    // The constructor counts before the hook runs, so made is 1 for the first service and 2 for
    // the second. The nested call returns before the outer one, so the second service's answer is
    // pushed first.
    answers.push_back(locator->GetInterface(IProbeA::kIid, wanted, other.put_void()));
  };
  EXPECT_TRUE(host_.Get<IProbeA>(kKey));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], oru::kResultLocked) << "the second could not have the first";
  EXPECT_EQ(answers[1], oru::kResultNoError) << "the first had the second";
  const Events errors = host_.Texts(oru::kTraceError);
  ASSERT_FALSE(errors.empty());
  // The chain runs from the outermost creation to the repeated request, so it starts and ends with
  // the same service.
  EXPECT_NE(errors.front().find("{first} -> {second} -> {first}"), std::string::npos)
      << errors.front();
}

TEST_F(CreationTest, EveryAllocationOfAFirstCreationCanFail) {
  // The instance and its settings come from the host's allocator; each failure leaves no live
  // record and no block, and the request after it succeeds.
  host_.AddFactoryService(kKey, kClass, factory_.get(), u"tight");
  auto& allocator = host_.host.allocator;
  int failures = 0;
  // Round n makes allocation n fail, and the loop ends at the first n that creation doesn't reach.
  // If 99 rounds were not enough, the HasLive check after the loop would fail.
  for (uint64_t n = 1; n < 100; ++n) {
    const uint64_t live = allocator.LiveBlocks();
    allocator.FailAllocation(n);
    oru::objptr_t<oru::IObject> instance;
    const oru::ResultCode code = host_.Ask(IProbeA::kIid, kKey, &instance);
    allocator.StopFailing();
    if (oru::Succeeded(code)) break;
    ++failures;
    EXPECT_EQ(code, oru::kResultOutOfMemory) << n;
    EXPECT_FALSE(host_.HasLive(kKey)) << n;
    EXPECT_EQ(allocator.LiveBlocks(), live) << "leak when allocation " << n << " failed";
  }
  // Guards against a loop that proves nothing because creation made no allocation through this
  // allocator.
  EXPECT_GE(failures, 1);
  EXPECT_TRUE(host_.HasLive(kKey));
}

TEST_F(CreationTest, ConfigurationThroughTheEffectiveSettings) {
  ComponentRecord record = MakeRecord(kKey, kClass, u"configured", u"/nowhere/c.dll");
  // The settings type and construct interface named in the record decide what ConfigureService
  // accepts and which interface it calls.
  record.settings_type_id = oru::DescriptorOf<oru_test::ProbeSettings>()->serid;
  record.construct_iface_id = oru_test::IProbeConstruct::kIid;
  host_.AddRecord(record);
  const EntryRef entry = host_.database.Services().FindByKey(kKey);
  // The instance is made by hand, outside the database, so configuration can be run on it again
  // and again; no factory sets the script here, so the test does.
  oru_test::ScriptedService::SetNextScript(&script_);
  oru::objptr_t<IProbeA> instance;
  ASSERT_EQ(oru::LocatorObjectFactory::CreateInstance<oru_test::ScriptedService>(
                &host_.host.locator, instance.put()),
            0);
  // As the database does it: under the entry's lock, with the entry's component.
  auto configure_with = [&](oru::IObject* object) {
    // The guard must span the whole call: the component is read through an unlocked accessor and
    // passed by reference.
    oru::lock_traits::ReadGuard guard(entry->Lock());
    host_.database.ConfigureService(*entry.get(), *entry->ComponentUnlocked(), object);
  };
  auto configure = [&] { configure_with(instance.get()); };

  // No provider yet.
  const auto unsupported = CatchAs<ServiceEntryError>(configure);
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(unsupported->GetResultCode(), oru::kResultNotSupported);
  EXPECT_TRUE(unsupported->description() ==
              u"Services with settings are not supported (SettingsProvider is not initialized)");
  EXPECT_EQ(unsupported->GetLine(), 153);

  const oru::objptr_t<oru_test::ScriptedProvider> provider(
      new oru_test::ScriptedProvider(&host_.host.allocator));
  // The earlier call found no provider and the next one does, with the same database and entry, so
  // a missing provider isn't remembered.
  host_.host.locator.RegisterService(tarvik::service_manager::IEffectiveSettingsProvider::kIid,
                                     0x7e5c0d10, provider.get());
  configure();
  EXPECT_EQ(script_.Events().back(), "Construct 7");
  EXPECT_EQ(provider->names, (std::vector<std::u16string>{u"configured"}));

  provider->failure = oru::kResultNotReady;
  const auto failed = CatchAs<ServiceEntryError>(configure);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->GetResultCode(), oru::kResultNotReady);
  EXPECT_TRUE(failed->description() == u"GetEffectiveSettings failed");
  EXPECT_EQ(failed->GetLine(), 157);

  provider->failure = 0;
  provider->wrong_type = true;
  const auto wrong = CatchAs<ComponentError2>(configure);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->GetResultCode(), oru::kResultInvalidType);
  EXPECT_TRUE(wrong->description() == u"Wrong settings type");
  EXPECT_EQ(wrong->GetLine(), 160);

  provider->wrong_type = false;
  script_.SetAnswer("Construct 7", oru::kResultAccessDenied);
  const auto refused = CatchAs<ComponentError2>(configure);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->GetResultCode(), oru::kResultAccessDenied);
  EXPECT_TRUE(refused->description() == u"Construct() failed");
  EXPECT_EQ(refused->GetLine(), 168);

  // An instance without the construct interface.
  const oru::objptr_t<oru_test::ShutdownProbe> bare(new oru_test::ShutdownProbe(1, nullptr));
  // The settings are fetched and accepted first, so this fails at the interface lookup, before the
  // refusal still set for "Construct 7" could matter.
  const auto no_construct = CatchAs<InterfaceError>([&] { configure_with(bare->AsShutdown()); });
  ASSERT_TRUE(no_construct);
  EXPECT_EQ(no_construct->GetInterfaceId(), oru_test::IProbeConstruct::kIid);
  EXPECT_EQ(no_construct->GetLine(), 167);
  // The settings copies come from this allocator, and the throwing paths have to release them as
  // well as the successful one.
  EXPECT_EQ(host_.host.allocator.LiveBlocks(), 1u) << "only the instance: each copy went";
  // The provider is a local that goes away before the host, so its registration is withdrawn
  // first.
  host_.host.locator.UnregisterService(0x7e5c0d10);
}

}  // namespace
}  // namespace ulm::detail
