// The manager as a service locator: which requests it answers itself, which go to the database,
// the traces of a miss and of a failed creation, and the caller's impersonation during creation.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "oru/ipersistent_storage.h"
#include "oru/ishutdown.h"
#include "platform/thread_token.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "tests/ulmgr/src/creation_support.h"
#include "tests/ulmgr/src/manager_support.h"

namespace ulm::detail {
namespace {

using oru_test::IProbeA;
using oru_test::Script;
using oru_test::ScriptedFactory;

// Requests enter through GetInterface and are judged by their code, the out pointer and the traced
// records. Services come from a scripted factory or handler, and the Script behind it sets the
// answers and reports events, so a test can make a creation fail or look at the thread while it
// runs. The tests go from the interfaces the manager gives out itself, through services found by
// key or by interface, to failed creations and misses. The last one sends its requests to a
// personal locator that the manager has made.
constexpr oru::clsid_t kClass = 0x7e5c1001;
constexpr oru::service_key_t kKey = 0x61;
constexpr oru::service_key_t kOther = 0x62;
// The manager's class id doubles as the service key by which a caller addresses the manager
// itself.
constexpr oru::service_key_t kManagerKey = ULMgr_Impl::kClsid;
constexpr oru::service_key_t kModuleManagerKey = 0x7391fddd;
constexpr char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

class LookupTest : public ::testing::Test {
 protected:
  // The answer and the out pointer of one request; the reference is dropped at once.
  struct Answer {
    oru::ResultCode code;
    void* out;
  };
  // The reference is released before returning, so the pointer in the answer is good for comparing
  // but must not be used to call anything.
  Answer Ask(oru::iid_t iid, oru::service_key_t key) {
    // Starts as neither null nor a real object, so a null afterwards proves that the manager wrote
    // it.
    void* out = reinterpret_cast<void*>(0x1);
    const oru::ResultCode code = m_.manager->GetInterface(iid, key, &out);
    // An untouched start value must be skipped, because releasing it would be a call through an
    // invalid address.
    if (out && out != reinterpret_cast<void*>(0x1)) static_cast<oru::IObject*>(out)->Release();
    return {code, out};
  }
  size_t Count(uint32_t level, const std::string& text) const {
    size_t count = 0;
    for (const std::string& t : m_.Texts(level)) count += t == text;
    return count;
  }

  // Members are destroyed in reverse order: the manager goes first, then the factory, and last the
  // script that the factory points to.
  Script script_;
  oru::objptr_t<ScriptedFactory> factory_{new ScriptedFactory(&script_)};
  oru_test::ManagerHost m_;
};

TEST_F(LookupTest, WhatTheManagerAnswersItselfAndWhatGoesToTheDatabase) {
  ULMgr_Impl* manager = m_.manager;
  struct Case {
    const char* what;
    oru::iid_t iid;
    oru::service_key_t key;
    void* own;  // the manager's interface, or null when the request reaches the database
  };
  // The manager answers for IOptions with key 0 or its own class id, but for IShutdown only with
  // its class id. The casts matter because each base interface may lie at its own address inside
  // the manager, and the pointers are compared as void pointers.
  const Case cases[] = {
      {"IOptions with key 0", ulm::IOptions::kIid, 0, static_cast<ulm::IOptions*>(manager)},
      {"IOptions with the manager's class id", ulm::IOptions::kIid, kManagerKey,
       static_cast<ulm::IOptions*>(manager)},
      {"IOptions with another key", ulm::IOptions::kIid, kKey, nullptr},
      {"IShutdown with the manager's class id", oru::IShutdown::kIid, kManagerKey,
       static_cast<oru::IShutdown*>(manager)},
      {"IShutdown with key 0", oru::IShutdown::kIid, 0, nullptr},
      {"the module manager's loader before Init2",
       tarvik::service_manager::module_manager::IModuleLoader::kIid, kModuleManagerKey, nullptr},
      {"an interface the manager lacks, with its class id", oru_test::kUnknownIid, kManagerKey,
       nullptr},
  };
  for (const Case& c : cases) {
    m_.host.tracer.Clear();
    const Answer answer = Ask(c.iid, c.key);
    if (c.own) {
      EXPECT_EQ(answer.code, 0) << c.what;
      EXPECT_EQ(answer.out, c.own) << c.what;
      // Answering for itself leaves no miss record, which shows that the database was not asked
      // first.
      EXPECT_TRUE(m_.Texts(oru::kTraceDetail).empty()) << c.what;
      continue;
    }
    EXPECT_EQ(answer.code, oru::kResultInterfaceNotSupported) << c.what;
    EXPECT_EQ(answer.out, nullptr) << c.what;
    char iid[32];
    char key[32];
    std::snprintf(iid, sizeof iid, "{iid:0x%08x}", c.iid);
    std::snprintf(key, sizeof key, "{servicekey:0x%08x}", c.key);
    // The whole list is compared, so there is exactly one miss record. For the case with key 0 it
    // must end in 0x00000000, which shows that the key was not replaced on the way.
    EXPECT_EQ(m_.Texts(oru::kTraceDetail),
              std::vector<std::string>{std::string("GetInterface: No service found for ") + iid +
                                       " and " + key})
        << c.what << ": the database was asked with the key as given";
  }
  EXPECT_EQ(m_.manager->GetInterface(IProbeA::kIid, 0, nullptr), oru::kResultInvalidArgument);
}

TEST_F(LookupTest, ServicesByKeyAndByInterface) {
  m_.AddFactoryService(kKey, kClass, factory_.get(), u"by key");
  // A configured service that offers the interface, made by its handler.
  oru::types::vector_t<ComponentRecord> records;
  // The module path leads nowhere, so the service cannot come from a library and depends on the
  // handler set below.
  records.push_back(
      oru_test::MakeRecord(kOther, kClass + 1, u"offers", u"/nowhere/absent.dll", {IProbeA::kIid}));
  m_.Db().RegisterComponents(records, nullptr);
  const oru::objptr_t<oru_test::ScriptedHandler> handler(
      new oru_test::ScriptedHandler(&script_, &m_.host.locator));
  ASSERT_EQ(m_.manager->SetHandler(kOther, handler.get()), 0);

  oru::objptr_t<IProbeA> by_key;
  ASSERT_EQ(m_.manager->GetInterface(IProbeA::kIid, kKey, by_key.put_void()), 0);
  EXPECT_EQ(by_key->A(), 1);
  oru::objptr_t<IProbeA> again;
  ASSERT_EQ(m_.manager->GetInterface(IProbeA::kIid, kKey, again.put_void()), 0);
  EXPECT_EQ(again.get(), by_key.get()) << "a singleton";
  oru::objptr_t<IProbeA> by_interface;
  // Key 0 leaves the choice to the interface. The 2 differs from the 1 of the service found by
  // key, so another object has answered.
  ASSERT_EQ(m_.manager->GetInterface(IProbeA::kIid, 0, by_interface.put_void()), 0);
  EXPECT_EQ(by_interface->A(), 2) << "the configured offer of the interface";
  EXPECT_TRUE(m_.Texts(oru::kTraceError).empty());
}

TEST_F(LookupTest, AServiceThatFailsToBeCreatedGivesItsCodeAndTheTraces) {
  m_.AddFactoryService(kKey, kClass, factory_.get(), u"failing");
  // The factory is found and creation starts, but the scripted "Init" step fails. Its code must
  // reach the caller unchanged.
  script_.SetAnswer("Init", oru::kResultMediaError);
  const Answer answer = Ask(IProbeA::kIid, kKey);
  EXPECT_EQ(answer.code, oru::kResultMediaError);
  EXPECT_EQ(answer.out, nullptr);
  EXPECT_FALSE(m_.Texts(oru::kTraceError).empty()) << "the exception, traced by the convention";
  EXPECT_EQ(Count(oru::kTraceProgress,
                  "GetInterface: ULM can't provide service with {iid:0x7e570001} and "
                  "{servicekey:0x00000061}"),
            1u);
  // A service that exists but cannot be made is no miss: it gets the progress record above, and
  // the "No service found" record must be absent.
  EXPECT_EQ(
      Count(oru::kTraceDetail,
            "GetInterface: No service found for {iid:0x7e570001} and {servicekey:0x00000061}"),
      0u);
}

TEST_F(LookupTest, ServicesAreMadeAsTheProcessAndTheCallersIdentityComesBack) {
  m_.AddFactoryService(kKey, kClass, factory_.get(), u"made");
  std::optional<platform::ThreadIdentity> during;
  // An empty identity is the expected result, and it is also what the variable starts with.
  // Without this flag the test would pass even if the hook never ran.
  bool seen = false;
  script_.hook = [&](const std::string& event, oru::IServiceLocator*) {
    if (event != "created") return;
    seen = true;
    during = platform::CurrentImpersonation();
  };
  // Taken before the impersonation begins and compared after it has ended, so a token opened to
  // save the caller's identity must have been closed by then.
  const int64_t open_before = platform::OpenTokenCount();
  platform::BeginImpersonation({kUser, true});
  const Answer answer = Ask(IProbeA::kIid, kKey);
  const auto after = platform::CurrentImpersonation();
  // The identity is read before this call, which ends it. The checks wait until after it, because
  // a failing ASSERT returns at once and would leave the thread impersonating for later tests.
  platform::EndImpersonation();
  EXPECT_EQ(answer.code, 0);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(during.has_value()) << "the service was made under the caller's identity";
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->user_sid, kUser);
  EXPECT_EQ(platform::OpenTokenCount(), open_before);

  // Also when the request fails.
  platform::BeginImpersonation({kUser, false});
  // No service has the key kOther in this test, so the request takes the path of a miss, and the
  // identity has to come back there too.
  EXPECT_EQ(Ask(IProbeA::kIid, kOther).code, oru::kResultInterfaceNotSupported);
  EXPECT_TRUE(platform::CurrentImpersonation().has_value());
  platform::EndImpersonation();
}

TEST_F(LookupTest, APersonalLocatorOverTheHostWithoutPersistentDataBeforeInit2) {
  oru::types::vector_t<tarvik::service_manager::DependencyEntry> objects;
  oru::types::vector_t<uint32_t> keys;
  const tarvik::service_manager::ServiceId id{kKey, oru::types::wstring_t(u"personal")};
  oru::objptr_t<oru::IServiceLocator> locator;
  ASSERT_EQ(m_.manager->CreatePersonalLocator(id, oru::types::string_t("pfx"), objects, keys,
                                              locator.put()),
            0);
  oru::objptr_t<oru::ITracer> tracer;
  // The host's tracer is reached through the personal locator, which shows that it passes requests
  // on to the host.
  EXPECT_EQ(locator->GetInterface(oru::ITracer::kIid, 0, tracer.put_void()), 0);
  void* storage = nullptr;
  // The code differs from the kResultInterfaceNotSupported of an ordinary miss, so the interface
  // is known but has nothing behind it.
  EXPECT_EQ(locator->GetInterface(oru::IPersistentStorage::kIid, 0, &storage),
            oru::kResultNotSupported)
      << "no persistent manager without a key-value storage";
  EXPECT_EQ(m_.manager->CreatePersonalLocator(id, oru::types::string_t(), objects, keys, nullptr),
            oru::kResultInvalidArgument);
}

}  // namespace
}  // namespace ulm::detail
