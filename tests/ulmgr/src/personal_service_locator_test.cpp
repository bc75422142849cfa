// The personal service locator and its proxy: the service's tracer, persistent storage and data,
// dependencies, the choice among the providers of an interface, and what the proxy answers
// itself.

#include "ulmgr/src/personal_service_locator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "helpers/common/exception.h"
#include "oru/exceptions.h"
#include "oru/program_result_codes.h"
#include "oru/result.h"
#include "oru/util/storage.h"
#include "tarvik/facade/ipersistent_data.h"
#include "tests/ulmgr/src/creation_support.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/service_locator_proxy.h"

namespace ulm::detail {
namespace {

using oru_test::CatchAs;
using oru_test::IProbeA;

// The configured services of the host: the keys that offer an interface, or a failure.
class ServiceConfig final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, tarvik::config::IServiceConfig> {
 public:
  // A set failure wins over the lists and leaves out as it was. Otherwise out is replaced, in the
  // order of offered; an interface without an entry gives success and no keys, because operator[]
  // creates an empty list for it.
  oru::ResultCode GetAvailableServices(oru::iid_t iid,
                                       oru::types::vector_t<uint32_t>* out) override {
    if (oru::Failed(failure)) return failure;
    out->clear();
    for (const uint32_t key : offered[iid]) out->push_back(key);
    return 0;
  }
  // This and the two calls below only refuse. The locator is served by the key lists alone, and a
  // path that came here would show this code instead of invented data.
  oru::ResultCode GetServiceInfo(oru::service_key_t, tarvik::config::ServiceInfo*) override {
    return oru::kResultNotImplemented;
  }
  oru::ResultCode RegisterServiceInfo(const tarvik::config::ServiceInfo&) override {
    return oru::kResultNotImplemented;
  }
  oru::ResultCode UnregisterServiceInfo(oru::service_key_t) override {
    return oru::kResultNotImplemented;
  }

  std::map<oru::iid_t, std::vector<uint32_t>> offered;
  oru::ResultCode failure = 0;
};

// The id tells which object answered: 1 and 2 are the host's providers, 7 in the dependency test
// is a row's own object.
class Provider final : public oru::SimpleObjectBase<oru::NoServiceStrategy, IProbeA> {
 public:
  explicit Provider(int id) : id_(id) {}
  int A() override { return id_; }

 private:
  int id_;
};

constexpr oru::service_key_t kConfigKey = 0x7e5c0301;
// Shows up in the expected traces as 0x0000002a.
constexpr oru::service_key_t kServiceKey = 0x2a;
constexpr oru::service_key_t kFirst = 0x101;
constexpr oru::service_key_t kSecond = 0x102;

// Registration and configuration are separate here: both providers stay registered with the host
// under their keys, while config_->offered decides which keys the locator is told about. A test
// can so configure none, one or both without touching the host.
class PersonalLocatorTest : public ::testing::Test {
 protected:
  // The configuration has to be registered before Make(), as PersonalServiceLocator::Create looks
  // it up in the host and fails without it.
  PersonalLocatorTest() {
    host_.locator.RegisterService(tarvik::config::IServiceConfig::kIid, kConfigKey, config_.get());
    host_.locator.RegisterService(IProbeA::kIid, kFirst, first_.get());
    host_.locator.RegisterService(IProbeA::kIid, kSecond, second_.get());
  }
  // Members are destroyed in reverse order, the providers and the configuration before host_.
  // Their registrations are taken out first, so the host never lists a service that is gone. The
  // configuration's key may already be unregistered by a test.
  ~PersonalLocatorTest() override {
    host_.locator.UnregisterService(kConfigKey);
    host_.locator.UnregisterService(kFirst);
    host_.locator.UnregisterService(kSecond);
  }

  // The defaults give the barest locator: no tracer prefix, no persistent manager, no dependency
  // rows and no declared keys. A failed Create is recorded as a test failure and the returned
  // pointer is what Create left.
  oru::objptr_t<oru::IServiceLocator> Make(
      const char* prefix = "", IPersistentManager* manager = nullptr,
      const PersonalServiceLocator::DependencyTable& table = {},
      const std::vector<uint32_t>& keys = {}) {
    tarvik::service_manager::ServiceId id{kServiceKey, oru::types::wstring_t(u"svc")};
    PersonalServiceLocator::KeyList declared;
    for (const uint32_t key : keys) declared.push_back(key);
    oru::objptr_t<oru::IServiceLocator> locator;
    EXPECT_EQ(
        PersonalServiceLocator::Create(&host_.locator, &host_.tracer, oru::types::string_t(prefix),
                                       id, manager, table, declared, locator.put()),
        oru::kResultNoError);
    return locator;
  }

  // The answer of A() for the interface that the locator gives, or the failure code.
  static int AnswerOf(oru::IServiceLocator* locator, oru::service_key_t key) {
    oru::objptr_t<IProbeA> probe;
    const oru::ResultCode code = locator->GetInterface(IProbeA::kIid, key, probe.put_void());
    // Ids and failure codes share one return value, which works because the ids 1, 2 and 7 are not
    // failure codes. probe is used only after a success.
    return oru::Failed(code) ? code : probe->A();
  }

  oru_test::UlmHost host_;
  oru::objptr_t<ServiceConfig> config_{new ServiceConfig};
  oru::objptr_t<Provider> first_{new Provider(1)};
  oru::objptr_t<Provider> second_{new Provider(2)};
};

TEST_F(PersonalLocatorTest, ItsTracerCarriesTheServicesPrefixAndARequestIsTraced) {
  const auto plain = Make();
  oru::objptr_t<oru::ITracer> tracer;
  ASSERT_EQ(plain->GetInterface(oru::ITracer::kIid, 77, tracer.put_void()), 0) << "any key";
  // The same pointer, not an equal one: without a prefix no wrapping tracer is made.
  EXPECT_EQ(tracer.get(), static_cast<oru::ITracer*>(&host_.tracer)) << "no prefix: the host's";

  const auto prefixed = Make("svc_prefix");
  ASSERT_EQ(prefixed->GetInterface(oru::ITracer::kIid, 0, tracer.put_void()), 0);
  oru::Trace(tracer, oru::kTraceProgress, "hello");
  EXPECT_EQ(host_.AllTexts().back(), "svc_prefix\thello");
  // The request itself is traced with the service's own tracer, so the prefix filter leaves out
  // the request made through plain. What remains is the single request for the tracer, with key 0
  // as it was asked.
  EXPECT_EQ(
      host_.Texts(oru::kTraceVerbose, "svc_prefix\t"),
      (std::vector<std::string>{"Service {service 'svc', {servicekey:0x0000002a}} is trying "
                                "to get interface {iid:0x6ef3329b}, {servicekey:0x00000000}"}));
}

TEST_F(PersonalLocatorTest, WithoutTheServiceConfigurationNoLocatorIsMade) {
  host_.locator.UnregisterService(kConfigKey);
  // Sets what the host answers for a service it does not have. Getting this code back from Create
  // shows that the host's answer is passed on and not replaced.
  host_.locator.SetMissingCode(oru::kResultNotFound);
  oru::objptr_t<oru::IServiceLocator> locator;
  EXPECT_EQ(PersonalServiceLocator::Create(&host_.locator, &host_.tracer, {}, {}, nullptr, {}, {},
                                           locator.put()),
            oru::kResultNotFound);
  EXPECT_FALSE(locator);
}

TEST_F(PersonalLocatorTest, KeyZeroChoosesAmongTheConfiguredProviders) {
  // First a declared dependency, in the configuration's order; then the one provider; two
  // providers without a declared one are ambiguous; an explicit key goes to the host as asked.
  config_->offered[IProbeA::kIid] = {kFirst, kSecond};
  // Both providers are offered and only the second is declared, so the declaration decides and 2
  // answers.
  EXPECT_EQ(AnswerOf(Make("", nullptr, {}, {kSecond}).get(), 0), 2);
  // Both are declared, the second one first. Provider 1 still answers, because the configuration's
  // list is walked and the order of the declarations does not count.
  EXPECT_EQ(AnswerOf(Make("", nullptr, {}, {kSecond, kFirst}).get(), 0), 1);
  const auto undeclared = Make();
  // The caller gets a code and no arbitrary choice. The trace names the service, the interface and
  // both candidate keys, so that the configuration can be corrected from it.
  EXPECT_EQ(AnswerOf(undeclared.get(), 0), tarvik::helpers::ServiceManagerAmbiguousRequest);
  EXPECT_EQ(host_.Texts(oru::kTraceError, ""),
            (std::vector<std::string>{
                "ambiguous request detected: service {service 'svc', {servicekey:0x0000002a}} "
                "calls GetInterface() with {iid:0x7e570001} and there are 2 matching services: "
                "{servicekey:0x00000101}, {servicekey:0x00000102}"}));
  // An explicit key is not ambiguous: the same locator now reaches the second provider with both
  // still offered.
  EXPECT_EQ(AnswerOf(undeclared.get(), kSecond), 2);
  config_->offered[IProbeA::kIid] = {kSecond};
  // The locator was made before the list changed, so the configuration is asked on each such
  // request and not once at creation.
  EXPECT_EQ(AnswerOf(undeclared.get(), 0), 2) << "the one provider's key";
  config_->offered[IProbeA::kIid] = {};
  EXPECT_EQ(AnswerOf(undeclared.get(), 0), 1) << "none configured: the host with key 0";
}

// Checks the exemption twice: the predicate by itself for listed interfaces, then a real request
// that would be ambiguous under the rule of the previous test.
TEST_F(PersonalLocatorTest, TheHostsBaseServicesAreNeverAmbiguous) {
  const oru::iid_t tolerated[] = {0x9cca5603, 0x8e3f07a2, 0xfe7da4e6,
                                  0xa53230cb, 0x9f0effd8, 0xd7afc705};
  for (const oru::iid_t iid : tolerated)
    EXPECT_TRUE(PersonalServiceLocator::IsAmbiguityTolerated(iid));
  EXPECT_FALSE(PersonalServiceLocator::IsAmbiguityTolerated(IProbeA::kIid));

  // Two allocators configured: the host is asked with key 0 and gives its own.
  config_->offered[oru::IAllocator::kIid] = {kSecond, kFirst};
  oru::objptr_t<oru::IAllocator> allocator;
  EXPECT_EQ(Make()->GetInterface(oru::IAllocator::kIid, 0, allocator.put_void()), 0);
  EXPECT_EQ(allocator.get(), static_cast<oru::IAllocator*>(&host_.allocator));
  // No error trace: the request did not run into the ambiguity check at all, instead of being
  // rescued after it.
  EXPECT_TRUE(host_.Texts(oru::kTraceError, "").empty());
}

TEST_F(PersonalLocatorTest, AFailingConfigurationIsTracedAndAnswersNoInterface) {
  config_->failure = oru::kResultNotReady;
  // The configuration's own code goes to the trace only; the caller sees an interface that is not
  // supported.
  EXPECT_EQ(AnswerOf(Make().get(), 0), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(AnswerOf(Make().get(), kSecond), 2) << "an explicit key needs no configuration";
  // Two requests were made but one error is traced, which confirms that the request with an
  // explicit key did not ask the configuration.
  EXPECT_EQ(host_.Texts(oru::kTraceError, ""),
            (std::vector<std::string>{
                "PersonalServiceLocator: IServiceConfig->GetAvailableServices failed, Not ready "
                "(0x80000063)"}));
}

// A row holds an interface, a key and an object. A request matches a row by interface, and by key
// unless it asks with key 0; everything else falls through to the host.
TEST_F(PersonalLocatorTest, DependencyRowsAnswerBeforeTheHost) {
  oru::objptr_t<Provider> own(new Provider(7));
  PersonalServiceLocator::DependencyTable table;
  table.push_back({IProbeA::kIid, kSecond, oru::objptr_t<oru::IObject>(own.get())});
  // This row promises IProbeB, but a Provider implements only IProbeA, so the query on the object
  // must fail.
  table.push_back({oru_test::IProbeB::kIid, kFirst, oru::objptr_t<oru::IObject>(own.get())});
  const auto locator = Make("", nullptr, table);
  EXPECT_EQ(AnswerOf(locator.get(), 0), 7) << "key 0 takes any row of the interface";
  EXPECT_EQ(AnswerOf(locator.get(), kSecond), 7);
  EXPECT_EQ(AnswerOf(locator.get(), kFirst), 1) << "no row of that key: the host";
  // A row whose object lacks the interface gives way to the host.
  oru::objptr_t<oru::IObject> b;
  // Nothing is registered for IProbeB, so the host cannot help either and its refusal is the final
  // answer.
  EXPECT_EQ(locator->GetInterface(oru_test::IProbeB::kIid, kFirst, b.put_void()),
            oru::kResultInterfaceNotSupported);
}

TEST_F(PersonalLocatorTest, WithoutAPersistentManagerStorageAndDataAreNotSupported) {
  const auto locator = Make();
  void* out = nullptr;
  EXPECT_EQ(locator->GetInterface(oru::IPersistentStorage::kIid, 0, &out),
            oru::kResultNotSupported);
  // Key 5 here and key 0 above: the key plays no part for these two interfaces.
  EXPECT_EQ(locator->GetInterface(tarvik::facade::IPersistentData::kIid, 5, &out),
            oru::kResultNotSupported);
  EXPECT_EQ(out, nullptr);
}

// A persistent manager that is there but fails is treated differently from a missing one: the
// request throws instead of returning a code, and the exception carries the service's name.
TEST_F(PersonalLocatorTest, AFailingPersistentManagerLetsANamedObjectErrorOut) {
  const oru::objptr_t<oru_test::FailingManager> manager(new oru_test::FailingManager);
  const auto locator = Make("", manager.get());
  void* out = nullptr;
  const auto storage = CatchAs<tarvik::helpers::NamedObjectError>(
      [&] { (void)locator->GetInterface(oru::IPersistentStorage::kIid, 0, &out); });
  // CatchAs gives nothing when no exception of that class came out, so this must stop the test
  // before the pointer is used.
  ASSERT_TRUE(storage);
  EXPECT_TRUE(storage->description() == u"Can't get IPersistentStorage");
  EXPECT_TRUE(storage->GetObjectName() == u"svc");
  EXPECT_EQ(storage->GetResultCode(), oru::kResultAccessDenied);
  EXPECT_STREQ(storage->GetFile(), "personal_service_locator");
  EXPECT_EQ(storage->GetLine(), 161);
  const auto data = CatchAs<tarvik::helpers::NamedObjectError>(
      [&] { (void)locator->GetInterface(tarvik::facade::IPersistentData::kIid, 0, &out); });
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->description() == u"Can't get IPersistentData");
  // The manager fails with different codes for storage and data, which shows that each exception
  // keeps the code of its own call.
  EXPECT_EQ(data->GetResultCode(), oru::kResultMediaError);
  EXPECT_EQ(data->GetLine(), 175);
}

TEST_F(PersonalLocatorTest, TheStorageIsCachedWhileTheServiceHoldsItAndOpenedAgainAfter) {
  oru_test::PersistentFixture persistent(host_);
  const auto locator = Make("", persistent.manager.get());
  oru::objptr_t<oru::IPersistentStorage> first;
  oru::objptr_t<oru::IPersistentStorage> second;
  // The first request uses key 9 and the second key 0; both give the one cached storage, so the
  // key is not part of the cache.
  ASSERT_EQ(locator->GetInterface(oru::IPersistentStorage::kIid, 9, first.put_void()), 0);
  ASSERT_EQ(locator->GetInterface(oru::IPersistentStorage::kIid, 0, second.put_void()), 0);
  EXPECT_EQ(first.get(), second.get());
  // Written through the first adapter and read back through a later one. The value shows that the
  // data belongs to the node in the database and not to the adapter object.
  oru::util::helpers::WriteValue<uint32_t>(first.get(), "counter", 5);
  first.reset();
  second.reset();  // the last outside reference: the locator lets its cache go

  oru::objptr_t<oru::IPersistentStorage> again;
  ASSERT_EQ(locator->GetInterface(oru::IPersistentStorage::kIid, 0, again.put_void()), 0);
  EXPECT_EQ(oru::util::helpers::ReadValue<uint32_t>(again.get(), "counter"), 5u)
      << "a new adapter on the same node";
  // The node is the service's own, named after it.
  oru::objptr_t<oru::IStorage> node;
  EXPECT_TRUE(oru::util::helpers::OpenChildIfExists(persistent.adapter.get(), "svc", node));
}

// Unlike the storage, persistent data is not cached. Both objects are held at the same time, so
// different addresses cannot come from memory being used again.
TEST_F(PersonalLocatorTest, EveryDataRequestGivesANewObject) {
  oru_test::PersistentFixture persistent(host_);
  const auto locator = Make("", persistent.manager.get());
  oru::objptr_t<tarvik::facade::IPersistentData> first;
  oru::objptr_t<tarvik::facade::IPersistentData> second;
  ASSERT_EQ(locator->GetInterface(tarvik::facade::IPersistentData::kIid, 0, first.put_void()), 0);
  ASSERT_EQ(locator->GetInterface(tarvik::facade::IPersistentData::kIid, 0, second.put_void()), 0);
  EXPECT_NE(first.get(), second.get());
}

TEST_F(PersonalLocatorTest, TheProxyAnswersAllocatorAndTracerItselfAndNothingOnceCut) {
  const auto locator = Make("px");
  const oru::objptr_t<tarvik::helpers::ServiceLocatorProxy> proxy(
      new tarvik::helpers::ServiceLocatorProxy(locator.get()));
  // The personal locator traces every request that reaches it. An unchanged number of "px" traces
  // after the two requests below is therefore the proof that the proxy answered them alone.
  const size_t before = host_.Texts(oru::kTraceVerbose, "px\t").size();
  oru::objptr_t<oru::IAllocator> allocator;
  ASSERT_EQ(proxy->GetInterface(oru::IAllocator::kIid, 0, allocator.put_void()), 0);
  EXPECT_EQ(allocator.get(), static_cast<oru::IAllocator*>(&host_.allocator));
  oru::objptr_t<oru::ITracer> tracer;
  ASSERT_EQ(proxy->GetInterface(oru::ITracer::kIid, 0, tracer.put_void()), 0);
  EXPECT_EQ(host_.Texts(oru::kTraceVerbose, "px\t").size(), before)
      << "the personal locator was not asked";
  oru::Trace(tracer, oru::kTraceProgress, "via proxy");
  EXPECT_EQ(host_.AllTexts().back(), "px\tvia proxy") << "the service's tracer";

  config_->offered[IProbeA::kIid] = {kFirst};
  // Any other interface is passed to the personal locator, which applies its usual choice among
  // the configured providers.
  EXPECT_EQ(AnswerOf(proxy.get(), 0), 1);
  proxy->ClearTarget();
  EXPECT_EQ(AnswerOf(proxy.get(), 0), oru::kResultInvalidState);
  // The allocator is still answered after the cut because the proxy holds it itself. Only requests
  // that need the target fail.
  EXPECT_EQ(proxy->GetInterface(oru::IAllocator::kIid, 0, allocator.put_void()), 0);
  oru::objptr_t<oru::IServiceLocator> same;
  // Asking the proxy for IServiceLocator must give the proxy and not its target; otherwise a
  // service could keep a way around ClearTarget().
  EXPECT_EQ(proxy->QueryInterface(oru::IServiceLocator::kIid, same.put_void()), 0);
  EXPECT_EQ(same.get(), static_cast<oru::IServiceLocator*>(proxy.get()));
}

// The proxy fetches allocator and tracer from its target when it is constructed, so it can answer
// them later without it. The personal locator can be made without an allocator, and the failure
// comes only with the proxy.
TEST_F(PersonalLocatorTest, AProxyNeedsItsTargetsAllocatorAndTracer) {
  host_.locator.SetAllocator(nullptr);
  const auto locator = Make();
  const auto error = CatchAs<oru::SystemException>(
      [&] { (void)new tarvik::helpers::ServiceLocatorProxy(locator.get()); });
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->description() == u"Can't get interface");
}

}  // namespace
}  // namespace ulm::detail
