// What the manager tells about its configuration: names and keys both ways, services and
// components by interface, their descriptions, services registered and removed at run time,
// with the codes and failure texts of each.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ulmgr/src/manager_support.h"

namespace ulm::detail {
namespace {

using Keys = oru::types::vector_t<uint32_t>;

// Asks a manager about two registered services and checks the result codes, the out values and the
// error traces. The fixture puts two component records straight into the manager's database, and
// the tests then work through the manager's public calls. Lookups go from key to name and back,
// and from an interface to services and classes. Other tests register and remove services at run
// time, or provoke failures and compare their texts.
constexpr oru::service_key_t kKey = 0x81;
constexpr oru::service_key_t kOther = 0x82;
constexpr oru::clsid_t kClass = 0x7e5c1301;
constexpr oru::iid_t kOffered = 0x7e5c1302;

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    oru::types::vector_t<ComponentRecord> records;
    records.push_back(oru_test::MakeRecord(kKey, kClass, u"first", u"m.dll", {kOffered}));
    // Both records offer kOffered, so a lookup by interface has to find two results. The second
    // class id, kClass + 1, is 0x7e5c1302, the same number as kOffered; one is passed as a class
    // id and the other as an interface id, so they do not clash.
    records.push_back(oru_test::MakeRecord(kOther, kClass + 1, u"second", u"m.dll", {kOffered}));
    // back() is the second record, so only the second component carries settings ids; the
    // description test reads them back through its class id.
    records.back().settings_type_id = 0x7e5c1303;
    records.back().settings_iface_id = 0x7e5c1304;
    m_.Db().RegisterComponents(records, nullptr);
  }
  std::string LastError() const {
    const auto errors = m_.Texts(oru::kTraceError);
    return errors.empty() ? std::string() : errors.back();
  }

  oru_test::ManagerHost m_;
};

TEST_F(ConfigTest, NamesAndKeysBothWays) {
  oru::types::wstring_t name;
  ASSERT_EQ(m_.manager->GetServiceName(kOther, &name), 0);
  EXPECT_EQ(name, oru::types::wstring_t(u"second"));
  EXPECT_EQ(m_.manager->GetServiceName(0x7f, &name), oru::kResultNotFound);
  // kKey does have a service, so the null out pointer is the only reason for this call to fail.
  EXPECT_EQ(m_.manager->GetServiceName(kKey, nullptr), oru::kResultInvalidArgument);

  oru::service_key_t key = 0;
  ASSERT_EQ(m_.manager->GetServiceKey(oru::types::wstring_t(u"second"), &key), 0);
  EXPECT_EQ(key, kOther);
  // A value that no service here uses, so that any write to the out value by the failing lookup
  // would show.
  key = 0x1234;
  EXPECT_EQ(m_.manager->GetServiceKey(oru::types::wstring_t(u"nobody"), &key),
            oru::kResultNotFound);
  EXPECT_EQ(key, 0x1234u) << "the out value is untouched";
  EXPECT_EQ(m_.manager->GetServiceKey(oru::types::wstring_t(u"Second"), &key), oru::kResultNotFound)
      << "names are compared case-sensitively";
  // Unlike the failures of the description and registration calls, a name or key that is not found
  // leaves no error trace, and neither does a null out pointer.
  EXPECT_TRUE(m_.Texts(oru::kTraceError).empty());
}

TEST_F(ConfigTest, ServicesAndComponentsAndTheirDescriptions) {
  Keys keys;
  ASSERT_EQ(m_.manager->GetAvailableServices(kOffered, &keys), 0);
  // The vectors are compared position by position, so the order counts too: 0x81 before 0x82,
  // which is both the order of registration and ascending order.
  EXPECT_EQ(std::vector<uint32_t>(keys.begin(), keys.end()), (std::vector<uint32_t>{kKey, kOther}));
  Keys classes;
  ASSERT_EQ(m_.manager->GetAvailableComponents(kOffered, &classes), 0);
  EXPECT_EQ(std::vector<uint32_t>(classes.begin(), classes.end()),
            (std::vector<uint32_t>{kClass, kClass + 1}));

  tarvik::config::ServiceInfo service;
  ASSERT_EQ(m_.manager->GetServiceInfo(kOther, &service), 0);
  EXPECT_EQ(service.key, kOther);
  EXPECT_EQ(service.clsid, kClass + 1);
  EXPECT_EQ(service.name, oru::types::wstring_t(u"second"));
  tarvik::config::ComponentInfo component;
  ASSERT_EQ(m_.manager->GetComponentInfo(kClass + 1, &component), 0);
  EXPECT_EQ(component.settings_type_id, 0x7e5c1303u);
  EXPECT_EQ(component.settings_iface_id, 0x7e5c1304u);
  ASSERT_EQ(component.interfaces.size(), 1u);
  EXPECT_EQ(component.interfaces[0].iid, kOffered);

  // The ids in these four calls are all registered, so each call is rejected for its null out
  // pointer alone.
  EXPECT_EQ(m_.manager->GetAvailableServices(kOffered, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->GetAvailableComponents(kOffered, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->GetServiceInfo(kKey, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->GetComponentInfo(kClass, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(m_.manager->NotImplemented5(), oru::kResultNotImplemented);
  EXPECT_EQ(m_.manager->NotImplemented6(), oru::kResultNotImplemented);
}

TEST_F(ConfigTest, FailuresGiveTheDatabasesCodeAndTheFailureText) {
  tarvik::config::ServiceInfo taken;
  // Key 0x81 is in use while the class is known, so the key is the only conflict in this
  // description.
  taken.key = kKey;
  taken.clsid = kClass;
  taken.name = oru::types::wstring_t(u"again");
  tarvik::config::ServiceInfo no_class = taken;
  // The copy gets a free key and a class that is not registered, so now the class is the only
  // thing wrong.
  no_class.key = 0x90;
  no_class.clsid = 0x7e5c13ff;
  tarvik::config::ServiceInfo service;
  tarvik::config::ComponentInfo component;
  struct Case {
    const char* what;
    // The calls capture the locals above by reference and run later in the loop, so those locals
    // must be declared before the table and outlive it.
    std::function<oru::ResultCode()> call;
    oru::ResultCode code;
    const char* failure_text;
  };
  const Case cases[] = {
      {"a description of a key without a service",
       [&] { return m_.manager->GetServiceInfo(0x7f, &service); }, oru::kResultNotFound,
       "GetServiceInfo failed"},
      {"a description of an unknown class",
       [&] { return m_.manager->GetComponentInfo(0x7e5c13ff, &component); }, oru::kResultNotFound,
       "GetComponentInfo failed"},
      {"a registration under a taken key", [&] { return m_.manager->RegisterServiceInfo(taken); },
       oru::kResultAlreadyExists, "RegisterServiceInfo failed"},
      {"a registration of an unknown class",
       [&] { return m_.manager->RegisterServiceInfo(no_class); }, oru::kResultNotFound,
       "RegisterServiceInfo failed"},
      {"removing a key without a service", [&] { return m_.manager->UnregisterServiceInfo(0x7f); },
       oru::kResultNotFound, "UnregisterServiceInfo failed"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, because the traces of earlier cases would otherwise add to the count
    // of two expected below.
    m_.host.tracer.Clear();
    EXPECT_EQ(c.call(), c.code) << c.what;
    const auto errors = m_.Texts(oru::kTraceError);
    ASSERT_EQ(errors.size(), 2u) << c.what << ": the exception, then the failure text";
    // Index 0 holds the exception's own trace; the text of the failed manager call follows it at
    // index 1.
    EXPECT_EQ(errors[1], c.failure_text) << c.what;
  }
  oru::types::wstring_t name;
  // The rejected registration used the name "again" for this key; reading "first" shows that it
  // changed nothing.
  ASSERT_EQ(m_.manager->GetServiceName(kKey, &name), 0);
  EXPECT_EQ(name, oru::types::wstring_t(u"first")) << "the first registration stays";
}

TEST_F(ConfigTest, ServicesRegisteredAndRemovedAtRunTime) {
  tarvik::config::ServiceInfo info;
  info.key = 0x90;
  // kClass already serves key 0x81, so this gives one class a second service, with its own key and
  // name.
  info.clsid = kClass;
  info.name = oru::types::wstring_t(u"added");
  ASSERT_EQ(m_.manager->RegisterServiceInfo(info), 0);
  oru::service_key_t key = 0;
  ASSERT_EQ(m_.manager->GetServiceKey(oru::types::wstring_t(u"added"), &key), 0);
  EXPECT_EQ(key, 0x90u);
  ASSERT_EQ(m_.manager->UnregisterServiceInfo(0x90), 0);
  // Once the key is unregistered, the name can no longer be found either.
  EXPECT_EQ(m_.manager->GetServiceKey(oru::types::wstring_t(u"added"), &key), oru::kResultNotFound);
}

}  // namespace
}  // namespace ulm::detail
