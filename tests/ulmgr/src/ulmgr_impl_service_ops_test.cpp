// The service operations of the manager: pins, handlers, live instances, outside services in
// the host's registry and object factories, each with its argument checks, codes and traces.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "oru/iservice_registry.h"
#include "tests/ulmgr/src/creation_support.h"
#include "tests/ulmgr/src/manager_support.h"

namespace ulm::detail {
namespace {

using oru_test::IProbeA;
using oru_test::Script;
using oru_test::ScriptedFactory;

// The fixture registers a singleton and a prototype, both made by one scripted factory whose
// Script counts the instances. The tests call the manager's operations and compare codes and
// traces together, because refused arguments, plain misses and failed operations differ in what
// they record. What a call has changed is read from the database, as with pins and waiting
// handlers, or from the host's locator for outside services. The last test follows a factory from
// its registration through a refused duplicate to its removal.
constexpr oru::service_key_t kKey = 0x91;
constexpr oru::service_key_t kPrototype = 0x92;
constexpr oru::service_key_t kNobody = 0x7f;
constexpr oru::clsid_t kClass = 0x7e5c1401;

class ServiceOpsTest : public ::testing::Test {
 protected:
  ServiceOpsTest() {
    m_.AddFactoryService(kKey, kClass, factory_.get(), u"single");
    m_.AddFactoryService(kPrototype, kClass, factory_.get(), u"proto",
                         tarvik::config::ServiceInfo::kPrototype);
  }
  // The result of the lookup is used without a check, so the key must belong to a registered
  // service.
  int32_t Pins(oru::service_key_t key) {
    return m_.Db().Services().FindByKey(key)->PinCount().load();
  }
  // The manager's level-300 records, the exception's own record left out.
  std::vector<std::string> OwnErrors() const {
    std::vector<std::string> own;
    for (const std::string& text : m_.Texts(oru::kTraceError)) {
      // The exception's record is recognised by the sequence of a dash and an opening quote.
      // "Register for {clsid:0x7e5c14a0} failed" has none and is kept.
      if (text.find(" - \"") == std::string::npos) own.push_back(text);
    }
    return own;
  }

  // The script is declared first and so outlives the factory that points to it, and the manager,
  // declared last, goes before both.
  Script script_;
  oru::objptr_t<ScriptedFactory> factory_{new ScriptedFactory(&script_)};
  oru_test::ManagerHost m_;
};

TEST_F(ServiceOpsTest, ZeroKeysAndNullPointersAreRefusedWithoutATrace) {
  oru::IObject* live = nullptr;
  EXPECT_EQ(m_.manager->LockService(0), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->UnlockService(0), oru::kResultInvalidArgument);
  // A null handler is allowed for a valid key, where it clears the handler, so the zero key is
  // what is refused here.
  EXPECT_EQ(m_.manager->SetHandler(0, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->GetLiveService(0, &live), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->GetLiveService(kKey, nullptr), oru::kResultInvalidArgument);
  oru::IObjectFactory* factory = nullptr;
  EXPECT_EQ(m_.manager->Register(0, factory_.get()), oru::kResultInvalidArgument);
  // The class id has no factory yet, so the refusal is due to the null pointer and not to a
  // duplicate.
  EXPECT_EQ(m_.manager->Register(kClass + 1, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->Unregister(0), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->GetClassFactory(0, &factory), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->GetClassFactory(kClass, nullptr), oru::kResultInvalidArgument);
  EXPECT_TRUE(m_.AllTexts().empty());
  // The checks come before any creation, so no instance was made on the way to a refusal.
  EXPECT_EQ(script_.made.load(), 0);
}

TEST_F(ServiceOpsTest, LockingCreatesAndPinsAndTheLiveInstanceIsHandedOut) {
  oru::IObject* live = reinterpret_cast<oru::IObject*>(0x1);
  // A registered service without an instance is an ordinary answer and leaves no error record. A
  // key without a service gives the same code but is traced as a failure, as the next test shows.
  EXPECT_EQ(m_.manager->GetLiveService(kKey, &live), oru::kResultNotFound)
      << "registered, never created";
  EXPECT_TRUE(m_.Texts(oru::kTraceError).empty());

  // The first lock has to create the instance, which takes the pins from 0 to 1. The second only
  // adds a pin: 2 pins, still 1 instance made.
  ASSERT_EQ(m_.manager->LockService(kKey), 0);
  EXPECT_EQ(Pins(kKey), 1);
  EXPECT_EQ(script_.made.load(), 1);
  ASSERT_EQ(m_.manager->LockService(kKey), 0);
  EXPECT_EQ(Pins(kKey), 2);
  EXPECT_EQ(script_.made.load(), 1) << "the running instance is pinned again";

  oru::objptr_t<oru::IObject> instance;
  ASSERT_EQ(m_.manager->GetLiveService(kKey, instance.put()), 0);
  oru::objptr_t<IProbeA> probe;
  ASSERT_EQ(m_.manager->GetInterface(IProbeA::kIid, kKey, probe.put_void()), 0);
  oru::objptr_t<IProbeA> from_live;
  // The two pointers are of different interface types and may differ even for one object, so both
  // are brought to IProbeA before they are compared.
  ASSERT_EQ(instance->QueryInterface(IProbeA::kIid, from_live.put_void()), 0);
  EXPECT_EQ(from_live.get(), probe.get());

  // Pins are counted, so two locks need two unlocks to get back to 0.
  ASSERT_EQ(m_.manager->UnlockService(kKey), 0);
  ASSERT_EQ(m_.manager->UnlockService(kKey), 0);
  EXPECT_EQ(Pins(kKey), 0);
}

TEST_F(ServiceOpsTest, FailuresAreTracedWithTheKeyThenByTheConvention) {
  oru::IObject* live = nullptr;
  struct Case {
    const char* what;
    // The call is stored and runs inside the loop, after the tracer has been cleared. Called while
    // the table is built, it would have its records wiped.
    std::function<oru::ResultCode()> call;
    oru::ResultCode code;
    const char* own_record;
  };
  const Case cases[] = {
      {"locking a key without a service", [&] { return m_.manager->LockService(kNobody); },
       oru::kResultNotFound, "LockService failed for {servicekey:0x0000007f}"},
      {"locking a prototype", [&] { return m_.manager->LockService(kPrototype); },
       oru::kResultNotFound, "LockService failed for {servicekey:0x00000092}"},
      {"unlocking a key without a service", [&] { return m_.manager->UnlockService(kNobody); },
       oru::kResultNotFound, "UnlockService failed for {servicekey:0x0000007f}"},
      {"the live instance of a key without a service",
       [&] { return m_.manager->GetLiveService(kNobody, &live); }, oru::kResultNotFound,
       "GetLiveService failed for {servicekey:0x0000007f}"},
  };
  for (const Case& c : cases) {
    m_.host.tracer.Clear();
    EXPECT_EQ(c.call(), c.code) << c.what;
    const auto errors = m_.Texts(oru::kTraceError);
    // Exactly two records in a fixed order: first the operation with its key, then the exception.
    ASSERT_EQ(errors.size(), 2u) << c.what;
    EXPECT_EQ(errors[0], c.own_record) << c.what;
    EXPECT_NE(errors[1].find(" - \""), std::string::npos) << c.what << ": " << errors[1];
  }
  EXPECT_EQ(live, nullptr);
  // The refused lock of the prototype must not have made an instance either.
  EXPECT_EQ(script_.made.load(), 0);
}

TEST_F(ServiceOpsTest, AHandlerForAKeyWithoutAServiceWaitsForIt) {
  // The handler gets a script of its own, so its events can be told from those of the factory.
  Script other;
  const oru::objptr_t<oru_test::ScriptedHandler> handler(
      new oru_test::ScriptedHandler(&other, &m_.host.locator));
  // Key 0x95 has no service, yet the call succeeds. The handler is kept in the database until it
  // is asked for.
  ASSERT_EQ(m_.manager->SetHandler(0x95, handler.get()), 0);
  EXPECT_EQ(m_.Db().TakePendingHandler(0x95).get(), handler.get());
  ASSERT_EQ(m_.manager->SetHandler(kKey, handler.get()), 0);
  ASSERT_EQ(m_.manager->SetHandler(kKey, nullptr), 0) << "a null handler clears it";
  oru::objptr_t<IProbeA> probe;
  ASSERT_EQ(m_.manager->GetInterface(IProbeA::kIid, kKey, probe.put_void()), 0);
  EXPECT_TRUE(other.Events().empty()) << "the factory made it, not the cleared handler";
}

TEST_F(ServiceOpsTest, OutsideServicesGoToTheHostsRegistry) {
  const oru::objptr_t<oru_test::ShutdownProbe> outside(new oru_test::ShutdownProbe(5, nullptr));
  const oru::iid_t ids[] = {IProbeA::kIid, oru::IShutdown::kIid};
  ASSERT_EQ(m_.manager->RegisterService(0x99, ids, 2, outside->AsShutdown()), 0);
  oru::objptr_t<IProbeA> found;
  // Asks the host's locator and not the manager, to show where the registration ended up.
  ASSERT_EQ(m_.host.locator.GetInterface(IProbeA::kIid, 0x99, found.put_void()), 0);
  EXPECT_EQ(found->A(), 5);
  found.reset();
  ASSERT_EQ(m_.manager->UnregisterService(0x99), 0);
  EXPECT_NE(m_.host.locator.GetInterface(IProbeA::kIid, 0x99, found.put_void()), 0);
  // The last request failed and found was reset, so the one remaining reference is the test's own.
  EXPECT_EQ(outside->Count(), 1u) << "the registry let it go";
}

TEST_F(ServiceOpsTest, FactoriesRegisteredAtRunTime) {
  constexpr oru::clsid_t kAdded = 0x7e5c14a0;
  Script other;
  const oru::objptr_t<ScriptedFactory> added(new ScriptedFactory(&other));
  ASSERT_EQ(m_.manager->Register(kAdded, added.get()), 0);
  EXPECT_EQ(m_.Texts(oru::kTraceParameter),
            std::vector<std::string>{"Factory registered for {clsid:0x7e5c14a0}"});
  oru::objptr_t<oru::IObjectFactory> factory;
  ASSERT_EQ(m_.manager->GetClassFactory(kAdded, factory.put()), 0);
  EXPECT_EQ(factory.get(), added.get());

  m_.host.tracer.Clear();
  // Even the same factory under the same class id is a duplicate and is refused, not accepted as
  // already in place.
  EXPECT_EQ(m_.manager->Register(kAdded, added.get()), oru::kResultAlreadyExists);
  EXPECT_EQ(OwnErrors(), std::vector<std::string>{"Register for {clsid:0x7e5c14a0} failed"});

  m_.host.tracer.Clear();
  ASSERT_EQ(m_.manager->Unregister(kAdded), 0);
  EXPECT_EQ(m_.Texts(oru::kTraceParameter),
            std::vector<std::string>{"Factory unregistered for {clsid:0x7e5c14a0}"});
  // The class id is free after the first removal, so a second one finds nothing. Each of these two
  // failures adds one record of the manager's own, in the order of the calls.
  EXPECT_EQ(m_.manager->Unregister(kAdded), oru::kResultNotFound);
  EXPECT_EQ(m_.manager->GetClassFactory(kAdded, factory.put()), oru::kResultNotFound);
  EXPECT_EQ(OwnErrors(),
            (std::vector<std::string>{"Unregister for {clsid:0x7e5c14a0} failed",
                                      "GetClassFactory for {clsid:0x7e5c14a0} failed"}));

  // A configured component stays.
  oru::types::vector_t<ComponentRecord> records;
  // The class id 0x7e5c14a1 becomes known through a configuration record and not through Register.
  // Unregister finds it but answers kResultNotSupported, where an unknown id would give
  // kResultNotFound.
  records.push_back(oru_test::MakeRecord(0x96, kAdded + 1, u"configured"));
  m_.Db().RegisterComponents(records, nullptr);
  EXPECT_EQ(m_.manager->Unregister(kAdded + 1), oru::kResultNotSupported);
}

}  // namespace
}  // namespace ulm::detail
